#pragma once
// The workspace path guard: every path a command touches must lie inside the open folder.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/app_error.hpp"
#include "services/file_system/file_io.hpp"

namespace tessoly {

// Where a path really leads: its canonical form when it exists; for a path that does not
// exist yet, its canonical parent joined with its name; a dangling symbolic link is followed
// to where a write through it would land. None when nothing can be canonicalised.
std::optional<std::string> resolve_path_target(const std::string& path);

// Whether `path` lies inside `root` (the root itself counts) once both are canonicalised.
bool ensure_in_workspace(const std::string& path, const std::string& root);

// Ok, or the first failing check: no folder open, a NUL in the path, not absolute, outside
// the folder.
AppStatus validate_workspace_path(const std::string& path, const std::optional<std::string>& folder);

// The same containment test for many paths at once (search, link repair): the root is
// canonicalised once and each folder's canonical form is remembered.
class WorkspaceGuard {
 public:
  explicit WorkspaceGuard(const std::string& root);
  bool contains(const std::string& path);
  // The same for an entry already known to exist and not to be a symbolic link: only its
  // folder needs canonicalising (remembered from entry to entry).
  bool contains_existing_non_link(const std::string& path);
  // Like resolve_path_target, using the remembered folders.
  std::optional<std::string> resolve(const std::string& path);

 private:
  const std::optional<std::string>& canonical_folder(const std::string& folder);
  std::optional<std::string> canonical_below_parent(const std::string& folder);

  std::string base_;
  std::unordered_map<std::string, std::optional<std::string>> folders_;
};

// Opens a regular file of many a command reads in a row (search, link repair) when it lies
// inside the guard's folder, links followed; a folder, FIFO or device is refused before it is
// opened. A file that is no link takes one metadata read for the guard and the open alike.
AppResult<RegularFile> open_in_workspace(WorkspaceGuard& guard, const std::string& path);

}  // namespace tessoly
