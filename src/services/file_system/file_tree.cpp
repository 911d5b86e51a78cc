#include "services/file_system/file_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <system_error>
#include <thread>

#include "core/app_error.hpp"
#include "core/emit.hpp"
#include "services/file_system/path_text.hpp"
#include "services/file_system/utf8_text.hpp"

namespace tessoly {
namespace {

constexpr std::array<std::string_view, 5> kMarkdownExtensions{"md", "markdown", "mdown", "mkd", "mdx"};
constexpr std::array<std::string_view, 2> kPlainTextExtensions{"txt", "text"};
constexpr std::array<const char*, 13> kSkippedDirectoryNames{
    "node_modules", "bower_components", "vendor", "dist",     "build", "out", "__pycache__",
    "target",       "venv",             "env",    "coverage", "_site", "pkg"};

// "." and the longest extension, "markdown".
constexpr std::size_t kLongestSuffixCharacters = 9;

// The last `count` characters of `text`. Each character lower-cases to one or more, so the
// lower-cased text ends with the lower-cased form of these.
std::string_view last_characters(std::string_view text, std::size_t count) {
  std::size_t start = text.size();
  while (start > 0 && count > 0) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) --count;
  }
  return text.substr(start);
}

template <std::size_t N>
bool has_extension(std::string_view name, const std::array<std::string_view, N>& extensions) {
  const std::string lowered = lower_case(last_characters(name, kLongestSuffixCharacters));
  const std::string_view text(lowered);
  for (std::string_view extension : extensions) {
    if (text.size() > extension.size() && text.ends_with(extension) &&
        text[text.size() - extension.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

std::string os_error_text(int error) {
  return AppError::io(std::error_code(error, std::system_category())).message_text();
}

// The listing buffer of one thread; one system call fills it with many entries.
constexpr std::size_t kListingBufferBytes = 32 * 1024;
// Folders whose subtrees are built on helper threads once a workspace has this many of them:
// reading every file's time is what a large tree's build waits for.
constexpr std::size_t kParallelSubtreesFrom = 16;

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// The linux_dirent64 records that getdents64 fills in.
struct RawEntry {
  ino64_t inode;
  off64_t offset;
  unsigned short length;
  unsigned char type;
  char name[1];
};

bool is_real_directory(int folder_fd, const char* name, unsigned char type) {
  if (type == DT_DIR) return true;
  if (type != DT_UNKNOWN) return false;
  // Some file systems do not report the type in the listing.
  struct stat info {};
  return fstatat(folder_fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

// The entries of an open folder, sorted; false when it cannot be listed at all. A read error
// part way ends the listing; what was read so far stands. The dot-named folders, never listed,
// go to `dot_folders` when it is given.
bool list_directory(int folder_fd, std::vector<TreeEntry>& entries, std::vector<std::string>* dot_folders) {
  thread_local std::vector<char> buffer(kListingBufferBytes);
  bool read_any = false;
  for (;;) {
    const ssize_t got = getdents64(folder_fd, buffer.data(), buffer.size());
    if (got <= 0) {
      if (got < 0 && !read_any) return false;
      break;
    }
    read_any = true;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const RawEntry*>(buffer.data() + at);
      at += entry->length;
      std::string_view name(entry->name);
      // Dot-named entries are never listed; skipping them before the sort changes no order.
      if (name.starts_with('.')) {
        if (dot_folders && name != "." && name != ".." && is_real_directory(folder_fd, entry->name, entry->type)) {
          dot_folders->emplace_back(name);
        }
        continue;
      }
      entries.push_back({std::string(name), is_real_directory(folder_fd, entry->name, entry->type),
                         entry->type == DT_LNK || entry->type == DT_UNKNOWN});
    }
  }
  std::sort(entries.begin(), entries.end(), compare_tree_entries);
  return true;
}

std::optional<double> modified_millis(const struct stat& info) {
  if (info.st_mtim.tv_sec < 0) return std::nullopt;
  const long long millis = static_cast<long long>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
  return static_cast<double>(millis);
}

// A folder two levels below the start whose subtree is built later, maybe on a helper thread.
struct DeferredSubtree {
  std::size_t top_index = 0;  // of its parent in the start's list
  std::size_t child_index;    // in that parent's children
  std::string path;
  std::optional<std::vector<FileNode>> children;  // none: the folder could not be listed
};

class TreeWalk {
 public:
  TreeWalk(const std::optional<std::set<std::string>>& excluded, bool allow_plain_text, unsigned start_level,
           const TreeWalkObserver* observer)
      : excluded_(excluded), allow_plain_text_(allow_plain_text), start_level_(start_level), observer_(observer) {}

  // Lists the start folder and its folders; the folders below those are only noted.
  std::optional<std::vector<FileNode>> walk_start(int folder_fd, const std::string& path,
                                                  std::vector<DeferredSubtree>& deferred) const {
    return list_folder(folder_fd, path, [&](std::vector<FileNode>& nodes, TreeEntry& entry, std::string& child_path) {
      std::vector<DeferredSubtree> below;
      auto children = subtree(folder_fd, entry.name, child_path, start_level_ + 1, &below);
      if (!children) return;  // an unreadable subfolder is left out; the rest is listed
      for (DeferredSubtree& subtree : below) {
        subtree.top_index = nodes.size();
        deferred.push_back(std::move(subtree));
      }
      nodes.push_back(FileNode{std::move(entry.name), std::move(child_path), true, std::move(*children), {}});
    });
  }

  // The observer has heard of the subtree's folder already (see build_all).
  void build_deferred(DeferredSubtree& subtree) const {
    FdCloser folder{::open(subtree.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (folder.fd >= 0) subtree.children = walk(folder.fd, subtree.path, start_level_ + 2, nullptr);
  }

 private:
  bool is_excluded(const std::string& name) const {
    return excluded_ && !excluded_->empty() && excluded_->count(name) > 0;
  }

  void add_file(std::vector<FileNode>& nodes, int folder_fd, TreeEntry& entry, std::string path) const {
    if (!is_listed_file_name(entry.name, allow_plain_text_)) return;
    struct stat info {};
    // Follows a link, so a link to a file shows its target's time.
    const bool known = fstatat(folder_fd, entry.name.c_str(), &info, 0) == 0;
    if (observer_ && observer_->untracked_file && (entry.maybe_link || (known && info.st_nlink > 1))) {
      observer_->untracked_file(path);
    }
    nodes.push_back(
        FileNode{std::move(entry.name), std::move(path), false, {}, known ? modified_millis(info) : std::nullopt});
  }

  // The subtree of folder `name` in `parent_fd`, whose entries are on `level`.
  std::optional<std::vector<FileNode>> subtree(int parent_fd, const std::string& name, const std::string& path,
                                               unsigned level, std::vector<DeferredSubtree>* defer) const {
    if (level > kMaxTreeLevel) {
      if (observer_) observer_->not_listed(path);
      return std::vector<FileNode>{};
    }
    if (observer_) observer_->before_listing(path);
    FdCloser folder{openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (folder.fd < 0) return std::nullopt;
    return walk(folder.fd, path, level, defer);
  }

  // Lists one folder whose entries are on `level`. With `defer`, its folders are noted there
  // instead of being descended.
  std::optional<std::vector<FileNode>> walk(int folder_fd, const std::string& path, unsigned level,
                                            std::vector<DeferredSubtree>* defer) const {
    return list_folder(folder_fd, path, [&](std::vector<FileNode>& nodes, TreeEntry& entry, std::string& child_path) {
      if (defer && level + 1 <= kMaxTreeLevel) {
        defer->push_back({0, nodes.size(), child_path, std::nullopt});
        nodes.push_back(FileNode{std::move(entry.name), std::move(child_path), true, {}, {}});
        return;
      }
      auto children = subtree(folder_fd, entry.name, child_path, level + 1, nullptr);
      if (!children) return;
      nodes.push_back(FileNode{std::move(entry.name), std::move(child_path), true, std::move(*children), {}});
    });
  }

  // Lists one folder: its files go into the result here, each folder that is not excluded is
  // handed to `add_folder(nodes, entry, path)`, which decides how it is descended.
  template <class AddFolder>
  std::optional<std::vector<FileNode>> list_folder(int folder_fd, const std::string& path,
                                                   AddFolder&& add_folder) const {
    std::vector<TreeEntry> entries;
    std::vector<std::string> dot_folders;
    if (!list_directory(folder_fd, entries, observer_ ? &dot_folders : nullptr)) return std::nullopt;
    for (const std::string& name : dot_folders) observer_->not_listed(join_path(path, name));
    std::vector<FileNode> nodes;
    for (TreeEntry& entry : entries) {
      std::string child_path = join_path(path, entry.name);
      if (!entry.is_directory) {
        add_file(nodes, folder_fd, entry, std::move(child_path));
      } else if (!is_excluded(entry.name)) {
        add_folder(nodes, entry, child_path);
      } else if (observer_) {
        observer_->not_listed(child_path);
      }
    }
    return nodes;
  }

  const std::optional<std::set<std::string>>& excluded_;
  bool allow_plain_text_;
  unsigned start_level_;
  const TreeWalkObserver* observer_;
};

// Tells the observer of each deferred folder once, before the folder is listed: a thread of
// its own goes ahead of the builders in the order they take the folders (a folder watch added
// there runs beside them instead of making them queue for the system's watch lock), and a
// builder that overtakes it tells of its folder itself.
class DeferredAnnouncer {
 public:
  DeferredAnnouncer(const TreeWalkObserver* observer, const std::vector<DeferredSubtree>& deferred)
      : observer_(observer), deferred_(deferred), states_(observer ? deferred.size() : 0) {
    if (!observer_ || deferred_.empty()) return;
    try {
      ahead_ = std::thread([this] {
        for (std::size_t i = 0; i < deferred_.size(); ++i) announce(i);
      });
    } catch (const std::system_error&) {
      // The builders tell of every folder themselves.
    }
  }
  ~DeferredAnnouncer() {
    if (ahead_.joinable()) ahead_.join();
  }

  // Returns once the observer has heard of deferred folder `i`.
  void announce(std::size_t i) {
    if (!observer_) return;
    State expected = State::Untold;
    if (states_[i].compare_exchange_strong(expected, State::Telling, std::memory_order_acq_rel)) {
      observer_->before_listing(deferred_[i].path);
      states_[i].store(State::Told, std::memory_order_release);
      states_[i].notify_all();
      return;
    }
    for (State seen = expected; seen != State::Told; seen = states_[i].load(std::memory_order_acquire)) {
      states_[i].wait(seen, std::memory_order_acquire);
    }
  }

 private:
  enum class State : unsigned char { Untold, Telling, Told };

  const TreeWalkObserver* observer_;
  const std::vector<DeferredSubtree>& deferred_;
  std::vector<std::atomic<State>> states_;
  std::thread ahead_;
};

// Builds every deferred subtree, on helper threads when there are many. Each thread takes the
// next one not yet taken; the results do not depend on which thread built what.
void build_all(const TreeWalk& walk, std::vector<DeferredSubtree>& deferred, const TreeWalkObserver* observer,
               unsigned max_threads) {
  DeferredAnnouncer announcer(observer, deferred);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < deferred.size(); i = next++) {
      announcer.announce(i);
      walk.build_deferred(deferred[i]);
    }
  };
  std::vector<std::thread> helpers;
  if (deferred.size() >= kParallelSubtreesFrom) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned wanted = std::max(1u, std::min(max_threads, cores)) - 1;
    try {
      for (unsigned i = 0; i < wanted; ++i) helpers.emplace_back(work);
    } catch (const std::system_error&) {
      // Fewer helpers; the calling thread builds the rest.
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
}

// Puts the deferred subtrees in place and leaves out those that could not be listed.
void attach(std::vector<FileNode>& nodes, std::vector<DeferredSubtree>& deferred) {
  for (auto it = deferred.rbegin(); it != deferred.rend(); ++it) {
    auto& siblings = nodes[it->top_index].children;
    if (it->children) {
      siblings[it->child_index].children = std::move(*it->children);
    } else {
      siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(it->child_index));
    }
  }
}

}  // namespace

// Built in place, member by member: a 20,000-file tree is 22,000 of these, and an
// initialiser list would make and copy a temporary value for every member.
nlohmann::ordered_json to_json(const FileNode& node) {
  nlohmann::ordered_json json(nlohmann::ordered_json::value_t::object);
  auto& members = *json.get_ptr<nlohmann::ordered_json::object_t*>();
  members.reserve(3);
  members.emplace("name", node.name);
  members.emplace("type", node.is_directory ? "directory" : "file");
  if (node.is_directory) {
    members.emplace("children", to_json(node.children));
  } else if (node.modified_at) {
    members.emplace("modifiedAt", *node.modified_at);
  }
  return json;
}

nlohmann::ordered_json to_json(const std::vector<FileNode>& tree) {
  nlohmann::ordered_json list(nlohmann::ordered_json::value_t::array);
  auto& items = *list.get_ptr<nlohmann::ordered_json::array_t*>();
  items.reserve(tree.size());
  for (const FileNode& node : tree) items.push_back(to_json(node));
  return list;
}

namespace {

void append_time(std::string& out, double millis) {
  // The writer's form of a whole number below 1e15: its digits and ".0".
  if (millis >= 0 && millis < 1e15 && millis == std::floor(millis)) {
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), static_cast<long long>(millis)).ptr;
    out.append(digits.data(), end);
    out += ".0";
    return;
  }
  out += to_json_text(nlohmann::ordered_json(millis));
}

}  // namespace

std::size_t tree_json_size_estimate(const std::vector<FileNode>& tree) {
  std::size_t size = 2;
  for (const FileNode& node : tree) {
    size += node.name.size() + 48;
    if (node.is_directory) size += tree_json_size_estimate(node.children);
  }
  return size;
}

void append_json_string(std::string& out, std::string_view text) {
  if (!is_valid_utf8(text)) {
    out += to_json_text(nlohmann::ordered_json(std::string(text)));
    return;
  }
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    out.append(text.substr(run, at - run));
    run = at + 1;
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        constexpr std::string_view kHex = "0123456789abcdef";
        out += "\\u00";
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xF]);
      }
    }
  }
  out.append(text.substr(run));
  out.push_back('"');
}

void append_tree_json(std::string& out, const std::vector<FileNode>& tree) {
  out.push_back('[');
  for (const FileNode& node : tree) {
    if (&node != tree.data()) out.push_back(',');
    out += "{\"name\":";
    append_json_string(out, node.name);
    if (node.is_directory) {
      out += ",\"type\":\"directory\",\"children\":";
      append_tree_json(out, node.children);
    } else {
      out += ",\"type\":\"file\"";
      if (node.modified_at) {
        out += ",\"modifiedAt\":";
        append_time(out, *node.modified_at);
      }
    }
    out.push_back('}');
  }
  out.push_back(']');
}

std::string tree_json_text(const std::vector<FileNode>& tree) {
  std::string out;
  out.reserve(tree_json_size_estimate(tree));
  append_tree_json(out, tree);
  return out;
}

std::set<std::string> skipped_directory_names() {
  return std::set<std::string>(kSkippedDirectoryNames.begin(), kSkippedDirectoryNames.end());
}

bool is_markdown_ext(std::string_view name) { return has_extension(name, kMarkdownExtensions); }
bool is_plain_text_ext(std::string_view name) { return has_extension(name, kPlainTextExtensions); }

bool is_listed_file_name(std::string_view name, bool allow_plain_text) {
  return is_markdown_ext(name) || (allow_plain_text && is_plain_text_ext(name));
}

bool compare_tree_entries(const TreeEntry& a, const TreeEntry& b) {
  if (a.is_directory != b.is_directory) return a.is_directory;
  return a.name < b.name;  // char_traits<char> compares as unsigned bytes
}

Result<std::vector<FileNode>, std::string> build_file_tree(const std::string& folder, unsigned level,
                                                           const std::optional<std::set<std::string>>& excluded,
                                                           bool allow_plain_text, const TreeWalkObserver* observer,
                                                           unsigned max_threads) {
  if (level > kMaxTreeLevel) return std::vector<FileNode>{};
  FdCloser root{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (root.fd < 0) return fail(os_error_text(errno));
  const TreeWalk walk(excluded, allow_plain_text, level, observer);
  std::vector<DeferredSubtree> deferred;
  auto nodes = walk.walk_start(root.fd, folder, deferred);
  if (!nodes) return fail(os_error_text(errno));
  build_all(walk, deferred, observer, max_threads);
  attach(*nodes, deferred);
  return std::move(*nodes);
}

}  // namespace tessoly
