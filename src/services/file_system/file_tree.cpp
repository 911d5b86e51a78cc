#include "services/file_system/file_tree.hpp"

namespace tessoly {

// Placeholders until the tree builder is built.
nlohmann::json to_json(const FileNode& node) { return nlohmann::json::object(); }
nlohmann::json to_json(const std::vector<FileNode>& tree) { return nlohmann::json::array(); }
std::set<std::string> skipped_directory_names() { return {}; }
bool is_markdown_ext(std::string_view) { return false; }
bool is_plain_text_ext(std::string_view) { return false; }
Result<std::vector<FileNode>, std::string> build_file_tree(const std::string&, unsigned,
                                                           const std::optional<std::set<std::string>>&, bool) {
  return std::vector<FileNode>{};
}

}  // namespace tessoly
