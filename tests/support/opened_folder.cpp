/*
 * Expands the compact folder answer into named records by walking the node arrays recursively,
 * each folder's path serving as the parent of its children.
 */
#include "support/opened_folder.hpp"

#include "services/file_system/path_text.hpp"

namespace tessoly::testing {

nlohmann::ordered_json long_form_tree(const nlohmann::ordered_json& nodes, const std::string& parent) {
  auto records = nlohmann::ordered_json::array();
  for (const auto& node : nodes) {
    const std::string name = node.at(0).get<std::string>();
    // A third element overrides the path; otherwise it is built from the parent, so ["a.txt", 5]
    // below /w is expected at /w/a.txt.
    const std::string path = node.size() > 2 ? node.at(2).get<std::string>() : join_path(parent, name);
    nlohmann::ordered_json record;
    record["name"] = name;
    record["path"] = path;
    if (node.size() > 1 && node.at(1).is_array()) {
      record["type"] = "directory";
      record["children"] = long_form_tree(node.at(1), path);
    } else {
      record["type"] = "file";
      // A node with neither an array nor a number second is still a file, just without modifiedAt.
      if (node.size() > 1 && node.at(1).is_number()) record["modifiedAt"] = node.at(1);
    }
    records.push_back(std::move(record));
  }
  return records;
}

nlohmann::ordered_json long_form_opened_folder(const nlohmann::ordered_json& answer) {
  if (answer.is_null()) return answer;
  const std::string folder = answer.at("folder").get<std::string>();
  return {{"folder", folder}, {"tree", long_form_tree(answer.at("nodes"), folder)}};
}

}  // namespace tessoly::testing
