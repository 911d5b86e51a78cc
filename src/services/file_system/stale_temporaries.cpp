/*
 * Lists a folder, picks the regular files whose name and age mark them as leftovers, and unlinks
 * them; the workspace variant repeats this down the tree. Each folder is read once into memory,
 * and both the removal and the descent work from that list. The caller's `now` and `age` stay the
 * same for the whole walk.
 */
#include "services/file_system/stale_temporaries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "core/log.hpp"
#include "services/file_system/file_save.hpp"
#include "services/file_system/file_tree.hpp"
#include "services/file_system/path_text.hpp"

namespace tessoly {
namespace {

// Lets a unique_ptr close the listing on every way out of list_entries.
struct CloseFolder {
  void operator()(DIR* folder) const { ::closedir(folder); }
};

// `info` describes the entry itself, for a link the link and not its target, so neither the
// removal nor the descent takes a link for a file or folder.
struct FolderEntry {
  std::string name;
  struct stat info;
};

// The entries of `folder`, links not followed; none when it cannot be listed.
std::vector<FolderEntry> list_entries(const std::string& folder) {
  std::vector<FolderEntry> entries;
  std::unique_ptr<DIR, CloseFolder> listing(::opendir(folder.c_str()));
  if (!listing) return entries;
  // The descriptor belongs to the listing and closes with it; it must not be closed separately.
  const int fd = ::dirfd(listing.get());
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    // An entry that vanished since readdir is left out instead of ending the listing.
    if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.push_back({std::string(name), info});
  }
  return entries;
}

// The comparison is strict: with an age of 60 seconds, a file modified exactly 60 seconds ago
// stays. A modification time after `now` gives a negative difference, which no age of zero or more
// lets through.
bool is_stale(const struct stat& info, std::chrono::system_clock::time_point now, std::chrono::seconds age) {
  const auto modified = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
  return now - modified > age;
}

std::size_t remove_from(const std::string& folder, const std::vector<FolderEntry>& entries,
                        const std::function<bool(std::string_view)>& is_temporary,
                        std::chrono::system_clock::time_point now, std::chrono::seconds age) {
  std::size_t removed = 0;
  for (const FolderEntry& entry : entries) {
    if (!S_ISREG(entry.info.st_mode) || !is_temporary(entry.name) || !is_stale(entry.info, now, age)) continue;
    const std::string path = join_path(folder, entry.name);
    if (::unlink(path.c_str()) == 0) {
      ++removed;
      log::target("tessoly::services::file_system").info("Removed the temporary of an unfinished save: {}", path);
    }
  }
  return removed;
}

bool lists_folder(const std::string& name, const std::optional<std::set<std::string>>& excluded) {
  return !name.starts_with('.') && !(excluded && excluded->count(name) > 0);
}

// Level 0 is the workspace itself, whose own name is not put to lists_folder. A folder at
// kMaxTreeLevel still loses its temporaries, but nothing below it is visited.
std::size_t remove_below(const std::string& folder, unsigned level, const std::optional<std::set<std::string>>& excluded,
                         std::chrono::system_clock::time_point now, std::chrono::seconds age) {
  const auto entries = list_entries(folder);
  std::size_t removed = remove_from(folder, entries, is_save_temporary_name, now, age);
  if (level >= kMaxTreeLevel) return removed;
  for (const FolderEntry& entry : entries) {
    if (!S_ISDIR(entry.info.st_mode) || !lists_folder(entry.name, excluded)) continue;
    removed += remove_below(join_path(folder, entry.name), level + 1, excluded, now, age);
  }
  return removed;
}

}  // namespace

std::size_t remove_stale_temporaries(const std::string& folder, const std::function<bool(std::string_view)>& is_temporary,
                                     std::chrono::system_clock::time_point now, std::chrono::seconds age) {
  return remove_from(folder, list_entries(folder), is_temporary, now, age);
}

std::size_t remove_stale_workspace_temporaries(const std::string& folder,
                                               const std::optional<std::set<std::string>>& excluded,
                                               std::chrono::system_clock::time_point now, std::chrono::seconds age) {
  return remove_below(folder, 0, excluded, now, age);
}

}  // namespace tessoly
