/*
 * Decodes the input with decode_text and returns the same text as Markdown and as plain text, with
 * no escaping, passing on the decoder's warning if there is one.
 */
#include <array>

#include "tovrel/text_decoding.hpp"

namespace tovrel {

namespace {
constexpr std::array<std::string_view, 12> PLAIN_TEXT_EXTENSIONS = {
    "txt", "text", "log", "md", "markdown", "rst", "ini", "cfg", "conf", "toml", "yaml", "yml"};
}

std::span<const std::string_view> PlainTextConverter::supported_extensions() const {
  return PLAIN_TEXT_EXTENSIONS;
}

Result<ConversionResult> PlainTextConverter::convert(ByteView data,
                                                     const ConversionOptions&) const {
  DecodedText decoded = decode_text(data);
  ConversionResult result;
  // Copied here before the next line moves the string away.
  result.markdown = decoded.text;
  result.plain_text = std::move(decoded.text);
  if (decoded.warning) result.warnings.push_back(std::move(*decoded.warning));
  return result;
}

}  // namespace tovrel
