#pragma once
// The workspace as a nested list of its Markdown (and plain-text) files and their folders.

#include <optional>
#include <set>
#include <string>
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

// The tree's JSON form: name, path, type, then children (directories) or modifiedAt (files,
// when known).
nlohmann::json to_json(const FileNode& node);
nlohmann::json to_json(const std::vector<FileNode>& tree);

// The 13 package and build folder names left out while excludePackageDirs is on.
std::set<std::string> skipped_directory_names();

bool is_markdown_ext(std::string_view name);
bool is_plain_text_ext(std::string_view name);

// Builds the tree below `folder` (level 0 for the workspace itself).
Result<std::vector<FileNode>, std::string> build_file_tree(
    const std::string& folder, unsigned level, const std::optional<std::set<std::string>>& excluded,
    bool allow_plain_text);

}  // namespace tessoly
