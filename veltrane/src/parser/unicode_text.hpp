#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane::unicode {

inline constexpr char32_t REPLACEMENT = 0xFFFD;

void append_utf8(std::string& text, char32_t code_point);
bool is_scalar_value(std::uint32_t value);
bool is_valid_utf8(std::string_view bytes);
// Each invalid UTF-8 sequence becomes U+FFFD.
std::string utf8_with_replacements(std::string_view bytes);
// Each byte becomes the character with the same number.
std::string latin1_to_utf8(std::string_view bytes);
// Big-endian UTF-16 bytes (an odd last byte ignored); none when a surrogate is unpaired.
std::optional<std::string> utf16be_to_utf8(std::string_view bytes);
// The same with every unpaired surrogate replaced by U+FFFD.
std::string utf16be_to_utf8_lenient(std::string_view bytes);
// The last or first code point of UTF-8 text, or 0 for the empty text.
char32_t last_code_point(std::string_view text);
char32_t first_code_point(std::string_view text);
std::u32string code_points(std::string_view text);
std::size_t code_point_count(std::string_view text);
// Unicode White_Space, and the text without it at both ends.
bool is_white_space(char32_t c);
std::string trim_white_space(std::string_view text);
// Chinese and Japanese script, whose pieces join without spaces (Hangul is not among them).
bool is_cjk(char32_t c);

}  // namespace veltrane::unicode
