#include "converter/json_document.hpp"

#include <optional>

#include "converter/messages.hpp"
#include "converter/unicode_text.hpp"

namespace tovrel::json_text {

namespace {

constexpr std::string_view EXCEPTION_PREFIX = "[json.exception.";

// Offset of the bracket that opens a container past MAX_NESTING; strings are skipped so that
// brackets inside them do not count.
std::optional<std::size_t> too_deep_at(std::string_view text) {
  std::size_t depth = 0;
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == '"') {
      for (++pos; pos < text.size() && text[pos] != '"'; ++pos) {
        if (text[pos] == '\\') ++pos;
      }
    } else if (c == '[' || c == '{') {
      if (++depth > MAX_NESTING) return pos;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

// "[json.exception.parse_error.101] parse error at line 1, ..." without its bracketed name.
std::string without_exception_name(std::string_view what) {
  if (what.starts_with(EXCEPTION_PREFIX)) {
    const std::size_t close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

}  // namespace

std::variant<nlohmann::ordered_json, std::string> parse_document(
    std::string_view text, const nlohmann::ordered_json::parser_callback_t& filter) {
  // The reader would skip a byte-order mark; a document that has one is refused.
  if (text.starts_with(text::UTF8_BYTE_ORDER_MARK)) return std::string(messages::JSON_BYTE_ORDER_MARK);
  if (const std::optional<std::size_t> at = too_deep_at(text)) {
    return messages::json_too_deep(text::line_and_column(text, *at));
  }
  try {
    return nlohmann::ordered_json::parse(text.begin(), text.end(), filter);
  } catch (const nlohmann::json::exception& error) {
    return without_exception_name(error.what());
  }
}

}  // namespace tovrel::json_text
