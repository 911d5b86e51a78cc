#pragma once
// Reading and saving the stored files ("settings.json", "session.json", "gists-cache.json").

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace tessoly::stored_record {

// The whole file as text; nothing when it is missing, cannot be read or is not valid UTF-8.
std::optional<std::string> read_text_file(const std::filesystem::path& path);

// "settings.json" → "settings.json.tmp" beside it.
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// Who may read a stored file: anyone the umask allows, or its owner alone (a record holding
// secrets; its folder, when the save creates it, is then the owner's alone too).
enum class FileAccess { Shared, OwnerOnly };

// The stored-record save: creates the folder and saves the indented record with save_file
// through the temporary file (through a link, into the file it leads to). The first step that
// fails ends the save with the system's own error text; `target` then keeps its previous
// content, and a temporary whose record was written stays beside it.
Status<std::string> save_json_record(const std::filesystem::path& target, const nlohmann::ordered_json& record,
                                     FileAccess access = FileAccess::Shared);

}  // namespace tessoly::stored_record
