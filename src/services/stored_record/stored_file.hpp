#pragma once
// Reading and saving the stored files ("settings.json", "session.json", "gists-cache.json").

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/log.hpp"
#include "core/result.hpp"

namespace tessoly::stored_record {

// The whole file as text; nothing when it is missing, cannot be read or is not valid UTF-8.
std::optional<std::string> read_text_file(const std::filesystem::path& path);

// The debug lines of a load that falls back to the default record.
struct FallbackLines {
  std::string_view missing;   // no file to read (see load_or_default)
  std::string_view rejected;  // a file the reader refused: "{}" for its path, then for the reason
};

// The record stored at `path` as `parse` reads its text (a Result with a text error), or the
// record's defaults when there is none to read (no data folder, no file, unreadable, not UTF-8)
// or `parse` refuses it; either fallback is told in a debug line of `log`. A refused file stays
// as it is until the next save.
template <class Record, class Parse>
Record load_or_default(const Result<std::filesystem::path, std::string>& path, Parse parse, spdlog::logger& log,
                       const FallbackLines& lines) {
  const auto text = path ? read_text_file(*path) : std::nullopt;
  if (!text) {
    log.debug(lines.missing);
    return Record{};
  }
  auto record = parse(*text);
  if (!record) {
    log.debug(fmt::runtime(lines.rejected), path->string(), record.error());
    return Record{};
  }
  return std::move(record.value());
}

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
