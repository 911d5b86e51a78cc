#pragma once
// Text the page holds that is not on disk yet. The page hands it over while the user types
// and when the window closes, so that it outlives the page's process (which can be killed or
// run out of memory) and the program itself when the session ends without a way to ask. It is
// kept in memory and, when the program ends with some left, in a file of the application data
// folder that only the user can read; the next start offers it back.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace tessoly {

struct UnsavedText {
  std::string file_path;  // the document's path as the page names it (a workspace or gist path)
  std::string content;
};

// The file of the application data folder that holds unsaved texts between two runs.
inline constexpr const char* kUnsavedTextsFile = "unsaved.json";

// Why texts are offered back: the page's process stopped while the program ran on, or a
// previous run ended with them.
enum class RecoveredFrom { PageStopped, PreviousRun };

// The list as the page sends it: [{filePath, content}]; the error names what is wrong.
Result<std::vector<UnsavedText>, std::string> read_unsaved_texts(const nlohmann::json& value);

nlohmann::ordered_json unsaved_texts_json(const std::vector<UnsavedText>& texts);

// Writes the texts to `file`, readable by the user alone.
Status<std::string> save_unsaved_texts(const std::filesystem::path& file, const std::vector<UnsavedText>& texts);

// The texts of `file`; none when it is missing or does not hold such a list.
std::optional<std::vector<UnsavedText>> load_unsaved_texts(const std::filesystem::path& file);

}  // namespace tessoly
