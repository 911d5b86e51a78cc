/*
 * Writes a JSON document out again with even indentation, fenced in the Markdown and bare in the
 * plain text. The bytes are decoded, parsed and serialized in turn, and a failure in the last two
 * steps returns a malformed-document error.
 */
#include <array>

#include "converter/json_document.hpp"
#include "converter/messages.hpp"
#include "tovrel/markdown_writer.hpp"
#include "tovrel/text_decoding.hpp"
#include "tovrel/text_formats.hpp"

namespace tovrel {

namespace {
constexpr std::array<std::string_view, 1> JSON_EXTENSIONS = {"json"};
constexpr int JSON_INDENT = 2;
}  // namespace

std::span<const std::string_view> JsonConverter::supported_extensions() const {
  return JSON_EXTENSIONS;
}

Result<ConversionResult> JsonConverter::convert(ByteView data, const ConversionOptions&) const {
  DecodedText decoded = decode_text(data);
  // No filter is given, so all members stay, and ordered_json keeps them in the document's order.
  std::variant<nlohmann::ordered_json, std::string> parsed = json_text::parse_document(decoded.text);
  if (const std::string* error = std::get_if<std::string>(&parsed)) {
    return ConvertError::malformed_document(messages::invalid_json(*error));
  }
  std::string written;
  // dump throws when a string is not valid UTF-8.
  try {
    written = std::get<nlohmann::ordered_json>(parsed).dump(JSON_INDENT);
  } catch (const nlohmann::json::exception& error) {
    return ConvertError::malformed_document(messages::json_serialize_failed(error.what()));
  }
  ConversionResult result;
  // Must come before the next line, which moves written away.
  result.markdown = fenced_code_block("json", written) + "\n";
  result.plain_text = std::move(written) + "\n";
  if (decoded.warning) result.warnings.push_back(std::move(*decoded.warning));
  return result;
}

}  // namespace tovrel
