#pragma once
// The folder commands' answers read as the page reads them (ui/src/opened-folder.ts): the
// short tree made into the long form's records, for tests that compare with the long form.

#include <string>

#include <nlohmann/json.hpp>

namespace tessoly::testing {

// The long form's records of short-form `nodes` below the folder `parent`.
nlohmann::ordered_json long_form_tree(const nlohmann::ordered_json& nodes, const std::string& parent);
// {folder, nodes} as {folder, tree}; null stays null.
nlohmann::ordered_json long_form_opened_folder(const nlohmann::ordered_json& answer);

}  // namespace tessoly::testing
