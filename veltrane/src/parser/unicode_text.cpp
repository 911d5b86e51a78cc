/*
 * Converts between UTF-8, UTF-16BE, Latin-1 and code points, and classifies code points. The
 * conversions build their output through append_utf8. Input of unknown quality belongs in
 * is_valid_utf8 or utf8_with_replacements, which check each sequence in full. The code point
 * readers, from last_code_point to trim_white_space, trust the lead byte and expect valid UTF-8.
 */
#include "parser/unicode_text.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <utility>

namespace veltrane::unicode {

// Encodes whatever value it is given, so callers must rule out surrogates and values above
// 0x10FFFF. The lead byte takes the top bits and each later byte six more: U+20AC becomes E2 82
// AC.
void append_utf8(std::string& text, char32_t code_point) {
  if (code_point < 0x80) {
    text += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    text += static_cast<char>(0xC0 | (code_point >> 6));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    text += static_cast<char>(0xE0 | (code_point >> 12));
    text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (code_point >> 18));
    text += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

bool is_scalar_value(std::uint32_t value) {
  return value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
}

namespace {

// The length of the valid UTF-8 sequence at the position, or 0 when it is not one.
std::size_t sequence_length(std::string_view bytes, std::size_t position) {
  const auto byte = [&](std::size_t offset) { return static_cast<unsigned char>(bytes[position + offset]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  char32_t value = 0;
  // C0 and C1 are left out because they could only start an overlong form of an ASCII character,
  // and leads above F4 because they would pass U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (position + length > bytes.size()) return 0;
  for (std::size_t offset = 1; offset < length; ++offset) {
    if ((byte(offset) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(offset) & 0x3F);
  }
  // Rejects values that fit a shorter sequence, such as E0 80 80 for U+0000. The scalar check
  // below then catches surrogates like ED A0 80 and values like F4 90 80 80, which is 0x110000.
  if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000)) return 0;
  return is_scalar_value(value) ? length : 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t position = 0; position < bytes.size();) {
    const std::size_t length = sequence_length(bytes, position);
    if (length == 0) return false;
    position += length;
  }
  return true;
}

std::string utf8_with_replacements(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t position = 0; position < bytes.size();) {
    const std::size_t length = sequence_length(bytes, position);
    if (length == 0) {
      append_utf8(text, REPLACEMENT);
      // Moving on by one byte lets a valid character right after the damage survive: E2 82 41
      // gives two replacements and then "A".
      ++position;
    } else {
      text.append(bytes.substr(position, length));
      position += length;
    }
  }
  return text;
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  // Latin-1 bytes equal their code points. The cast keeps bytes from 0x80 up from turning into
  // huge values where char is signed.
  for (const char byte : bytes) append_utf8(text, static_cast<unsigned char>(byte));
  return text;
}

namespace {

// Both UTF-16 converters run on this loop and differ only in the handler for an unpaired
// surrogate, which returns false to stop. An odd last byte is ignored, and a byte order mark is
// converted like any other character.
template <typename OnUnpaired>
bool decode_utf16be(std::string_view bytes, std::string& text, OnUnpaired on_unpaired) {
  const std::size_t units = bytes.size() / 2;
  const auto unit = [&](std::size_t index) {
    return static_cast<char16_t>((static_cast<unsigned char>(bytes[2 * index]) << 8) |
                                 static_cast<unsigned char>(bytes[2 * index + 1]));
  };
  for (std::size_t index = 0; index < units; ++index) {
    const char16_t first = unit(index);
    if (first >= 0xD800 && first <= 0xDBFF && index + 1 < units && unit(index + 1) >= 0xDC00 &&
        unit(index + 1) <= 0xDFFF) {
      // Each half of the pair carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
      append_utf8(text, 0x10000 + ((first - 0xD800) << 10) + (unit(index + 1) - 0xDC00));
      ++index;
    } else if (first >= 0xD800 && first <= 0xDFFF) {
      if (!on_unpaired(text)) return false;
    } else {
      append_utf8(text, first);
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> utf16be_to_utf8(std::string_view bytes) {
  std::string text;
  // Text decoded before the unpaired surrogate is dropped, so the caller gets the whole string or
  // none.
  if (!decode_utf16be(bytes, text, [](std::string&) { return false; })) return std::nullopt;
  return text;
}

std::string utf16be_to_utf8_lenient(std::string_view bytes) {
  std::string text;
  decode_utf16be(bytes, text, [](std::string& out) {
    append_utf8(out, REPLACEMENT);
    return true;
  });
  return text;
}

// Steps back over continuation bytes to the lead, then rebuilds the value: C3 A9 gives 0x03 << 6 |
// 0x29 = 0xE9. Empty text gives 0, the same as a final NUL.
char32_t last_code_point(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  const unsigned char lead = static_cast<unsigned char>(text[start]);
  char32_t value = lead < 0x80 ? lead : lead >= 0xF0 ? lead & 0x07 : lead >= 0xE0 ? lead & 0x0F : lead & 0x1F;
  for (std::size_t position = start + 1; position < text.size(); ++position) {
    value = (value << 6) | (static_cast<unsigned char>(text[position]) & 0x3F);
  }
  return value;
}

namespace {

std::size_t sequence_length_of_lead(unsigned char lead) { return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2; }

}  // namespace

char32_t first_code_point(std::string_view text) {
  if (text.empty()) return 0;
  // Cut down to its first sequence, the text has just one code point, so the last one is also the
  // first.
  return last_code_point(text.substr(0, std::min(sequence_length_of_lead(static_cast<unsigned char>(text[0])), text.size())));
}

std::u32string code_points(std::string_view text) {
  std::u32string points;
  for (std::size_t position = 0; position < text.size();) {
    const std::size_t length = sequence_length_of_lead(static_cast<unsigned char>(text[position]));
    // At the end of the text substr shortens a cut-off sequence, so no byte past the end is read.
    points += last_code_point(text.substr(position, length));
    position += length;
  }
  return points;
}

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  // Counts the bytes that are not continuation bytes, as each character has exactly one of them in
  // valid UTF-8.
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// Follows the Unicode White_Space property, so U+00A0 and U+3000 count as well as the ASCII
// spaces.
bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::string trim_white_space(std::string_view text) {
  // Trimming works on code points because a white space character can take several bytes. Text of
  // white space alone comes back empty.
  const std::u32string points = code_points(text);
  std::size_t start = 0, end = points.size();
  while (start < end && is_white_space(points[start])) ++start;
  while (end > start && is_white_space(points[end - 1])) --end;
  std::string trimmed;
  for (std::size_t index = start; index < end; ++index) append_utf8(trimmed, points[index]);
  return trimmed;
}

// Kana and CJK punctuation match as well as ideographs, but Hangul syllables such as U+AC00 do
// not. Both ends of each range are included.
bool is_cjk(char32_t c) {
  constexpr std::pair<char32_t, char32_t> RANGES[] = {
      {0x3000, 0x303F},   {0x3040, 0x309F},   {0x30A0, 0x30FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
      {0x20000, 0x2A6DF}, {0x2A700, 0x2B73F}, {0x2B740, 0x2B81F}, {0x2B820, 0x2CEAF}, {0x2CEB0, 0x2EBEF}};
  for (const auto& [low, high] : RANGES) {
    if (c >= low && c <= high) return true;
  }
  return false;
}

}  // namespace veltrane::unicode
