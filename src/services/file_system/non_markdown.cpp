/*
 * Walks a folder depth first and gathers the paths of its non-Markdown files, from which the error
 * is then made. The set of visited folders lives for one search and is shared by its whole
 * recursion.
 */
#include "services/file_system/non_markdown.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <set>
#include <utility>

#include "services/file_system/file_tree.hpp"
#include "services/file_system/path_text.hpp"
#include "services/file_system/workspace_errors.hpp"

namespace tessoly {
namespace {

using FolderIdentity = std::pair<dev_t, ino_t>;

void scan(const std::string& folder, std::vector<std::string>& found, std::set<FolderIdentity>& seen) {
  struct stat info {};
  // Device and inode name a folder whatever path led to it, so a link back to an ancestor fails to
  // insert and ends that branch.
  if (::stat(folder.c_str(), &info) != 0 || !seen.insert({info.st_dev, info.st_ino}).second) return;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = readdir(dir)) {
    std::string name(entry->d_name);
    if (name.starts_with('.')) continue;
    std::string path = join_path(folder, name);
    struct stat target {};
    // stat follows links, so a link to a folder is entered, while a dangling one fails here and is
    // judged by its name.
    const bool is_folder = ::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    if (is_folder) {
      scan(path, found, seen);
    } else if (!is_markdown_ext(name)) {
      found.push_back(std::move(path));
    }
  }
  closedir(dir);
}

}  // namespace

void find_non_markdown_files(const std::string& folder, std::vector<std::string>& found) {
  std::set<FolderIdentity> seen;
  scan(folder, found, seen);
}

std::optional<std::vector<std::string>> non_markdown_files(const std::string& folder) {
  std::vector<std::string> found;
  find_non_markdown_files(folder, found);
  if (found.empty()) return std::nullopt;
  return found;
}

AppError non_markdown_error(const std::vector<std::string>& paths) {
  return workspace_errors::non_markdown_files(paths);
}

}  // namespace tessoly
