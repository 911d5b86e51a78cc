/*
 * Turns a notebook's JSON into Markdown and plain text, with one block for each cell that has a
 * source and blank lines between blocks. The bytes are checked as UTF-8, parsed through a filter
 * that keeps few members, and then walked cell by cell. Unreadable input, a root that is not an
 * object or a missing cell array ends the conversion with an error, while an unknown cell type
 * costs only that cell and adds a warning.
 */
#include <algorithm>
#include <array>
#include <optional>

#include "converter/json_document.hpp"
#include "converter/messages.hpp"
#include "converter/unicode_text.hpp"
#include "tovrel/markdown_writer.hpp"
#include "tovrel/text_formats.hpp"

namespace tovrel {

namespace {

constexpr std::array<std::string_view, 1> IPYNB_EXTENSIONS = {"ipynb"};
constexpr std::string_view DEFAULT_LANGUAGE = "python";

using json = nlohmann::ordered_json;

// The members the conversion reads, by the reader's depth of their key: the root's (1), the
// metadata's (2), and a cell's or a language description's (3). The others are dropped as they
// are read, so a code cell's outputs (pictures and logs, 100 MB of them took 390 MB) never
// become a tree in memory.
constexpr std::array<std::string_view, 2> ROOT_MEMBERS = {"cells", "metadata"};
constexpr std::array<std::string_view, 3> METADATA_MEMBERS = {"kernelspec", "language_info", "title"};
constexpr std::array<std::string_view, 4> CELL_AND_LANGUAGE_MEMBERS = {"cell_type", "source", "language", "name"};

// The same key can be kept at one depth and dropped at another: "title" is read in the metadata at
// depth 2 but not in a cell at depth 3, where "outputs" is dropped too.
bool is_read_member(int depth, const json& key) {
  const auto listed = [&](const auto& members) {
    return std::find(members.begin(), members.end(), key.get_ref<const std::string&>()) != members.end();
  };
  switch (depth) {
    case 1: return listed(ROOT_MEMBERS);
    case 2: return listed(METADATA_MEMBERS);
    case 3: return listed(CELL_AND_LANGUAGE_MEMBERS);
    // Nothing deeper is needed, since a cell's source is a string or an array of strings and has
    // no keys.
    default: return false;
  }
}

// Only keys are ever refused. Values, array items and finished containers pass, because a refused
// key already takes its value with it.
bool keep_read_members(int depth, json::parse_event_t event, json& parsed) {
  return event != json::parse_event_t::key || is_read_member(depth, parsed);
}

// The member's value when it is a non-empty string.
std::optional<std::string> non_empty_string(const json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  std::string value = found->get<std::string>();
  if (value.empty()) return std::nullopt;
  return value;
}

// The shared null gives the reference something lasting to point to when the member is absent. As
// null is not an object, lookups can be chained without checks between them.
const json& member_or_null(const json& object, std::string_view key) {
  static const json null_value;
  if (!object.is_object()) return null_value;
  const auto found = object.find(key);
  return found == object.end() ? null_value : *found;
}

// The kernel's language comes before the language description's name. With a kernelspec that lacks
// "language" and a language_info named "R", the answer is "R".
std::string code_language(const json& metadata) {
  if (auto language = non_empty_string(member_or_null(metadata, "kernelspec"), "language")) {
    return *language;
  }
  if (auto name = non_empty_string(member_or_null(metadata, "language_info"), "name")) return *name;
  return std::string(DEFAULT_LANGUAGE);
}

// Array pieces are joined with nothing between them, as they carry their own line ends: ["a\n",
// "b"] gives "a\nb". Pieces that are not strings are passed over, and any other kind of value
// gives an empty source.
std::string cell_source(const json& source) {
  if (source.is_string()) return source.get<std::string>();
  std::string joined;
  if (source.is_array()) {
    for (const json& piece : source) {
      if (piece.is_string()) joined += piece.get_ref<const std::string&>();
    }
  }
  return joined;
}

// The first line "# Heading" of a Markdown cell gives the title.
std::optional<std::string> heading_title(std::string_view source) {
  std::size_t start = 0;
  // The last line has no line feed, so its end is the size and start then becomes size + 1, which
  // ends the loop.
  while (start <= source.size()) {
    std::size_t end = source.find('\n', start);
    if (end == std::string_view::npos) end = source.size();
    std::string_view line = source.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim_whitespace(line);
    // The space keeps deeper headings out: "## Part" has a second "#" in its place.
    if (line.starts_with("# ")) {
      const std::string_view rest = text::trim_whitespace(line.substr(2));
      if (!rest.empty()) return std::string(rest);
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::string joined_blocks(const std::vector<std::string>& blocks) {
  std::string joined;
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    if (index > 0) joined += "\n\n";
    joined += blocks[index];
  }
  return joined;
}

}  // namespace

std::span<const std::string_view> IpynbConverter::supported_extensions() const {
  return IPYNB_EXTENSIONS;
}

Result<ConversionResult> IpynbConverter::convert(ByteView data, const ConversionOptions&) const {
  const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  // Checked before parsing so that the error can name the byte offset.
  if (const std::optional<std::size_t> bad = text::first_invalid_utf8(bytes)) {
    return ConvertError::malformed_document(messages::invalid_utf8(messages::utf8_invalid_at(*bad)));
  }
  std::variant<json, std::string> parsed = json_text::parse_document(bytes, keep_read_members);
  if (const std::string* error = std::get_if<std::string>(&parsed)) {
    return ConvertError::malformed_document(messages::invalid_json(*error));
  }
  const json& root = std::get<json>(parsed);
  if (!root.is_object()) {
    return ConvertError::malformed_document(std::string(messages::NOTEBOOK_ROOT_NOT_OBJECT));
  }
  // A missing member comes back as null and fails the array test. An empty array passes and gives
  // empty texts.
  const json& cells = member_or_null(root, "cells");
  if (!cells.is_array()) {
    return ConvertError::malformed_document(std::string(messages::NOTEBOOK_MISSING_CELLS));
  }
  const json& metadata = member_or_null(root, "metadata");
  const std::string language = code_language(metadata);

  ConversionResult result;
  std::vector<std::string> markdown_blocks;
  std::vector<std::string> plain_blocks;
  for (std::size_t number = 0; number < cells.size(); ++number) {
    const json& cell = cells[number];
    // A cell that is not an object also ends up with an empty type, and so with the warning below.
    const json& type_value = member_or_null(cell, "cell_type");
    const std::string type = type_value.is_string() ? type_value.get<std::string>() : std::string();
    std::string source = cell_source(member_or_null(cell, "source"));
    if (type == "markdown") {
      if (source.empty()) continue;
      // Later cells are tried until one has a heading.
      if (!result.title) result.title = heading_title(source);
      // Copied, because the source is moved into the plain blocks at the end of the loop.
      markdown_blocks.push_back(source);
    } else if (type == "code" || type == "raw") {
      if (source.empty()) continue;
      // Raw cells are fenced as well, but without a language.
      markdown_blocks.push_back(fenced_code_block(type == "code" ? language : "", source));
    } else {
      result.warnings.push_back({WarningCode::SkippedElement, messages::unknown_cell_type(type),
                                 messages::cell_location(number)});
      continue;
    }
    plain_blocks.push_back(std::move(source));
  }
  // Comes after the loop so that the metadata's title wins over a heading.
  if (auto title = non_empty_string(metadata, "title")) result.title = std::move(title);
  result.markdown = joined_blocks(markdown_blocks);
  result.plain_text = joined_blocks(plain_blocks);
  return result;
}

}  // namespace tovrel
