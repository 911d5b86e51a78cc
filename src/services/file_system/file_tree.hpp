#pragma once
// The workspace as a nested list of its Markdown (and plain-text) files and their folders.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace tessoly {

struct FileNode {
  std::string name;
  std::string path;
  bool is_directory = false;
  std::vector<FileNode> children;      // directories only
  std::optional<double> modified_at;   // files only
};

// The deepest level that is listed: the workspace's own entries are on level 0, and a
// directory on this level is listed with no children. Bounds the walk in very deep trees.
inline constexpr unsigned kMaxTreeLevel = 10;

// The tree's JSON form: name, type, then children (directories) or modifiedAt (files, when
// known). A node's path is left out: it is always its parent's path (the tree's folder for the
// top level) joined with its name (join_path), and the page puts it back; a 20,000-file tree
// is less than half as long without them.
nlohmann::ordered_json to_json(const FileNode& node);
nlohmann::ordered_json to_json(const std::vector<FileNode>& tree);

// The 13 package and build folder names left out while excludePackageDirs is on.
std::set<std::string> skipped_directory_names();

// Suffix tests on the full-Unicode lower-cased text (a bare name or a whole path).
bool is_markdown_ext(std::string_view name);
bool is_plain_text_ext(std::string_view name);
// The file test of the tree, the watcher and read_file: Markdown, or plain text when allowed.
bool is_listed_file_name(std::string_view name, bool allow_plain_text);

// One entry of a listed directory, as the sort sees it.
struct TreeEntry {
  std::string name;
  bool is_directory = false;  // a real directory; a link to one is not
  bool maybe_link = false;    // a link, or the listing did not say
};
// Directories first, then names in byte order (code-point order, case-sensitive).
bool compare_tree_entries(const TreeEntry& a, const TreeEntry& b);

// Told of the folders a build meets below its start, from the build's own threads (so both
// must be safe to call from several threads at once). A folder watch set up along the build
// uses it: each folder is watched before it is listed, so nothing made in it after the listing
// goes unseen, and the folders the tree leaves out are watched afterwards.
struct TreeWalkObserver {
  // Just before the folder is opened and listed.
  std::function<void(const std::string& path)> before_listing;
  // A folder the build does not list: dot-named, excluded, or on the deepest level.
  std::function<void(const std::string& path)> not_listed;
  // Optional: a listed file whose time can change with no change seen in its folder (a link,
  // whose target may lie anywhere, or a file with more than one name).
  std::function<void(const std::string& path)> untracked_file;
};

// The most threads one build uses (a large tree's subtrees are built side by side).
inline constexpr unsigned kMaxTreeThreads = 8;

// Builds the tree below `folder` (level 0 for the workspace itself) on at most `max_threads`
// threads (as many as the machine has cores, up to that). Fails with the system error's text
// only when `folder` itself cannot be listed; a subfolder that cannot be listed is left out.
Result<std::vector<FileNode>, std::string> build_file_tree(
    const std::string& folder, unsigned level, const std::optional<std::set<std::string>>& excluded,
    bool allow_plain_text, const TreeWalkObserver* observer = nullptr, unsigned max_threads = kMaxTreeThreads);

// The tree's JSON text, written straight from the nodes: the same bytes as
// to_json_text(to_json(tree)), without the JSON value in between (a 20,000-file tree's value
// takes longer to make than the walk that found the files).
void append_tree_json(std::string& out, const std::vector<FileNode>& tree);
std::string tree_json_text(const std::vector<FileNode>& tree);
// Room enough for most trees' text, to reserve before appending it.
std::size_t tree_json_size_estimate(const std::vector<FileNode>& tree);
// One JSON string, as to_json_text writes it (invalid UTF-8 replaced by U+FFFD).
void append_json_string(std::string& out, std::string_view text);

}  // namespace tessoly
