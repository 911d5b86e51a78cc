#pragma once
// A recursive watch on a folder: every change below it, reported on the watch's own thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tessoly::platform {

enum class ChangeKind {
  Creation,
  Removal,
  // Content changed; an entry whose name changed is reported as two of these, one for the
  // old path and one for the new path.
  Modification,
  // Changes were lost (the system's queue overflowed): anything may have changed.
  Rescan,
  Other,
};

struct DirectoryChange {
  ChangeKind kind = ChangeKind::Other;
  // The watched folder's path as given, joined with "/" and the entry's relative path.
  std::vector<std::string> paths;
};

struct DirectoryWatchHandlers {
  // Called on the watch's thread for every change.
  std::function<void(DirectoryChange)> on_change;
  // Called on the watch's thread when the watch ends by itself (never when it is dropped).
  std::function<void()> on_end;
};

// Dropping the watch stops its thread; no handler runs after the destructor returns.
class DirectoryWatch {
 public:
  virtual ~DirectoryWatch() = default;
};

using DirectoryWatchResult = Result<std::unique_ptr<DirectoryWatch>, std::string>;

// Watches `folder` and every folder below it, following new folders as they appear and
// forgetting removed or moved ones; links to folders are not followed. Fails with a text
// when the folder cannot be watched or the system's watch limit is reached.
DirectoryWatchResult watch_directory_tree(const std::string& folder, DirectoryWatchHandlers handlers);

using DirectoryWatchFactory = std::function<DirectoryWatchResult(const std::string&, DirectoryWatchHandlers)>;

}  // namespace tessoly::platform
