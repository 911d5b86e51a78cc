#include "services/file_system/workspace_guard.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "services/file_system/path_text.hpp"
#include "services/file_system/workspace_errors.hpp"

namespace tessoly {
namespace {

// As many links as the system itself follows before it gives up with ELOOP.
constexpr int kMaxLinkHops = 40;

std::optional<std::string> read_link(const std::string& path) {
  std::string target(PATH_MAX, '\0');
  ssize_t length = readlink(path.c_str(), target.data(), target.size());
  if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(length));
  return target;
}

// The last component exactly as written, when it is a plain name (no trailing "/" or "/.").
bool ends_in_plain_name(const std::string& path) {
  auto slash = path.rfind('/');
  std::string_view last = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  return !last.empty() && last != "." && last != "..";
}

}  // namespace

WorkspaceGuard::WorkspaceGuard(const std::string& root) : base_(canonical_path(root).value_or(root)) {}

const std::optional<std::string>& WorkspaceGuard::canonical_folder(const std::string& folder) {
  auto found = folders_.find(folder);
  if (found != folders_.end()) return found->second;
  std::optional<std::string> canonical = canonical_below_parent(folder);
  if (!canonical) canonical = canonical_path(folder);
  return folders_.emplace(folder, std::move(canonical)).first->second;
}

// A folder that is no link is its parent's canonical form and its own name: one metadata read,
// where canonicalising the whole path reads every component of it again, folder after folder.
std::optional<std::string> WorkspaceGuard::canonical_below_parent(const std::string& folder) {
  auto parent = parent_text(folder);
  auto name = final_name(folder);
  if (!parent || !name || parent->empty() || !ends_in_plain_name(folder)) return std::nullopt;
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  const auto& canonical_parent = canonical_folder(*parent);
  if (!canonical_parent) return std::nullopt;
  return join_path(*canonical_parent, *name);
}

std::optional<std::string> WorkspaceGuard::resolve(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat info {};
    const bool exists = lstat(current.c_str(), &info) == 0;
    auto parent = parent_text(current);
    auto name = final_name(current);
    if (exists && !S_ISLNK(info.st_mode)) {
      // An existing entry that is no link is its canonical folder plus its own name.
      if (parent && name && !parent->empty() && ends_in_plain_name(current)) {
        const auto& folder = canonical_folder(*parent);
        if (folder) return join_path(*folder, *name);
      }
      return canonical_path(current);
    }
    if (exists) {
      if (auto resolved = canonical_path(current)) return resolved;
      // A dangling link: a write would create its target, so the target is what counts.
      auto target = read_link(current);
      if (!target) return std::nullopt;
      current = is_absolute_path(*target) || !parent ? *target : join_path(*parent, *target);
      continue;
    }
    if (!parent || !name || parent->empty()) return std::nullopt;
    const auto& folder = canonical_folder(*parent);
    if (!folder) return std::nullopt;
    return join_path(*folder, *name);
  }
  return std::nullopt;
}

bool WorkspaceGuard::contains_existing_non_link(const std::string& path) {
  auto parent = parent_text(path);
  auto name = final_name(path);
  if (!parent || !name || parent->empty() || !ends_in_plain_name(path)) return contains(path);
  const auto& folder = canonical_folder(*parent);
  return folder && starts_with_components(join_path(*folder, *name), base_);
}

bool WorkspaceGuard::contains(const std::string& path) {
  auto candidate = resolve(path);
  return candidate && starts_with_components(*candidate, base_);
}

AppResult<RegularFile> open_in_workspace(WorkspaceGuard& guard, const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return fail(last_os_error());
  if (S_ISLNK(info.st_mode)) {
    if (!guard.contains(path)) return fail(AppError::path_outside_workspace());
    return open_regular_file(path);
  }
  if (!S_ISREG(info.st_mode)) return fail(workspace_errors::not_regular_file());
  if (!guard.contains_existing_non_link(path)) return fail(AppError::path_outside_workspace());
  return open_checked_regular_file(path, info.st_dev, info.st_ino);
}

std::optional<std::string> resolve_path_target(const std::string& path) {
  return WorkspaceGuard("/").resolve(path);
}

bool ensure_in_workspace(const std::string& path, const std::string& root) {
  return WorkspaceGuard(root).contains(path);
}

AppStatus validate_workspace_path(const std::string& path, const std::optional<std::string>& folder) {
  if (!folder) return fail(AppError::no_folder_open());
  if (contains_nul(path)) return fail(workspace_errors::invalid_path());
  if (!is_absolute_path(path)) return fail(AppError::path_not_absolute());
  if (!ensure_in_workspace(path, *folder)) return fail(AppError::path_outside_workspace());
  return done;
}

}  // namespace tessoly
