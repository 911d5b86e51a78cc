/*
 * Converts unsaved texts to and from JSON and keeps them in a file as an object with one list.
 * Saving builds the list and passes it to save_json_record; loading reads the file, parses it
 * strictly and hands the list to read_unsaved_texts. That reader explains what is wrong, while
 * loading turns each failure into nullopt.
 */
#include "services/unsaved/unsaved_texts.hpp"

#include "services/stored_record/stored_file.hpp"
#include "services/stored_record/strict_json.hpp"

namespace tessoly {
namespace {

// Reading and writing share these names; changing one makes files saved earlier unreadable.
constexpr const char* kTextsKey = "texts";
constexpr const char* kFilePathKey = "filePath";
constexpr const char* kContentKey = "content";

Result<UnsavedText, std::string> read_one(const nlohmann::json& entry, std::size_t index) {
  const std::string where = "texts[" + std::to_string(index) + "]";
  if (!entry.is_object()) return fail(where + " is not an object");
  const auto path = entry.find(kFilePathKey);
  const auto content = entry.find(kContentKey);
  // A missing key and a value of the wrong type give the same message, such as "texts[2].filePath
  // is not a string".
  if (path == entry.end() || !path->is_string()) return fail(where + "." + kFilePathKey + " is not a string");
  if (content == entry.end() || !content->is_string()) return fail(where + "." + kContentKey + " is not a string");
  return UnsavedText{path->get<std::string>(), content->get<std::string>()};
}

}  // namespace

Result<std::vector<UnsavedText>, std::string> read_unsaved_texts(const nlohmann::json& value) {
  if (!value.is_array()) return fail(std::string("not a list"));
  std::vector<UnsavedText> texts;
  texts.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto text = read_one(value[i], i);
    // One bad entry fails the whole list; no partial result is returned.
    if (!text) return fail(std::move(text).error());
    texts.push_back(std::move(*text));
  }
  return texts;
}

nlohmann::ordered_json unsaved_texts_json(const std::vector<UnsavedText>& texts) {
  // Starting from an array makes an empty vector come out as [], which read_unsaved_texts accepts,
  // and not as null, which it refuses.
  auto list = nlohmann::ordered_json::array();
  for (const auto& text : texts) list.push_back({{kFilePathKey, text.file_path}, {kContentKey, text.content}});
  return list;
}

Status<std::string> save_unsaved_texts(const std::filesystem::path& file, const std::vector<UnsavedText>& texts) {
  return stored_record::save_json_record(file, {{kTextsKey, unsaved_texts_json(texts)}},
                                         stored_record::FileAccess::OwnerOnly);
}

std::optional<std::vector<UnsavedText>> load_unsaved_texts(const std::filesystem::path& file) {
  const auto text = stored_record::read_text_file(file);
  if (!text) return std::nullopt;
  auto parsed = stored_record::parse_strict_json(*text);
  // contains must come before the lookup below, because operator[] on a mutable object would
  // insert a null for a missing key.
  if (!parsed || !parsed->value.is_object() || !parsed->value.contains(kTextsKey)) return std::nullopt;
  auto texts = read_unsaved_texts(parsed->value[kTextsKey]);
  if (!texts) return std::nullopt;
  return std::move(*texts);
}

}  // namespace tessoly
