#pragma once
// The workspace as a nested list of its Markdown (and plain-text) files and their folders.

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

// The tree's JSON form: name, path, type, then children (directories) or modifiedAt (files,
// when known).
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
};
// Directories first, then names in byte order (code-point order, case-sensitive).
bool compare_tree_entries(const TreeEntry& a, const TreeEntry& b);

// Builds the tree below `folder` (level 0 for the workspace itself). Fails with the system
// error's text only when `folder` itself cannot be listed; a subfolder that cannot be listed
// is left out.
Result<std::vector<FileNode>, std::string> build_file_tree(
    const std::string& folder, unsigned level, const std::optional<std::set<std::string>>& excluded,
    bool allow_plain_text);

}  // namespace tessoly
