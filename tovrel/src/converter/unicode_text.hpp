#pragma once

// Small UTF-8 and ASCII text helpers shared by the converters.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovrel::text {

inline constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";

std::string_view without_byte_order_mark(std::string_view text);

bool is_valid_utf8(std::string_view bytes);

// Offset of the first byte of the first ill-formed sequence; none for valid UTF-8.
std::optional<std::size_t> first_invalid_utf8(std::string_view bytes);

struct LossyUtf8 {
  std::string text;
  bool replaced = false;
};

// Decodes UTF-8, each maximal ill-formed subsequence becoming one U+FFFD.
LossyUtf8 decode_utf8_lossy(std::string_view bytes);

// decode_utf8_lossy(bytes).text; a no-op copy for valid input.
std::string replace_invalid_utf8(std::string_view bytes);

void append_utf8(std::string& out, char32_t code_point);

// Windows-1252 text (as the web defines it, every byte a character) as UTF-8.
std::string windows_1252_to_utf8(std::string_view bytes);

// The length in bytes of the Unicode White_Space character the text starts with; 0 for none.
std::size_t leading_whitespace_length(std::string_view text);

// Unicode White_Space at either end of UTF-8 text.
std::string_view trim_whitespace(std::string_view text);
std::string_view trim_leading_whitespace(std::string_view text);
std::string_view trim_trailing_whitespace(std::string_view text);

// "line L, column C" of a byte offset, both counted from 1, columns in bytes.
std::string line_and_column(std::string_view text, std::size_t offset);

std::string ascii_lowercase(std::string_view text);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// An optional "+" followed by one or more ASCII digits whose value is 0 to 255.
std::optional<std::uint8_t> parse_small_number(std::string_view text);

}  // namespace tovrel::text
