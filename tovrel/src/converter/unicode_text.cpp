/*
 * Checks, repairs and encodes UTF-8 held in plain byte strings, trims Unicode whitespace, and
 * handles small ASCII tasks such as lowercasing and number parsing. walk_utf8 reports code points
 * and errors to callbacks; decode_utf8_lossy builds text from them and first_invalid_utf8 an
 * offset. is_valid_utf8 takes a quicker way through well_formed_sequence_length, and the two must
 * accept the same sequences. The decoders write their output through append_utf8. No function
 * keeps state between calls, and the trimming functions return views into the caller's text.
 */
#include "converter/unicode_text.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace tovrel::text {

namespace {

// Bytes 0x80..0x9F of windows-1252 as the web defines it: the five bytes the code page leaves
// undefined map to the C1 controls of the same value, so this decoding never replaces anything.
constexpr std::array<char16_t, 32> WINDOWS_1252_HIGH_CONTROLS = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

std::string windows_1252_to_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Outside 0x80..0x9F a byte is its own code point. Byte 0x80 becomes U+20AC, three bytes in
    // UTF-8, so the text can outgrow the reserved size.
    append_utf8(text, byte >= 0x80 && byte <= 0x9F ? WINDOWS_1252_HIGH_CONTROLS[byte - 0x80] : byte);
  }
  return text;
}

namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Walks UTF-8 the way the web's decoder does, so that the number of U+FFFD inserted is the same
// as in every other place that decodes these files.
template <typename OnCodePoint, typename OnError>
void walk_utf8(std::string_view bytes, OnCodePoint on_code_point, OnError on_error) {
  std::size_t index = 0;
  while (index < bytes.size()) {
    const auto lead = static_cast<std::uint8_t>(bytes[index]);
    if (lead < 0x80) {
      on_code_point(lead);
      ++index;
      continue;
    }
    int needed = 0;
    char32_t code_point = 0;
    // The narrowed range holds for the second byte only. After E0 and F0 it shuts out overlong
    // forms, after ED the surrogates, and after F4 code points above U+10FFFF.
    std::uint8_t lower = 0x80;
    std::uint8_t upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
      code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2;
      code_point = lead & 0x0F;
      if (lead == 0xE0) lower = 0xA0;
      if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 3;
      code_point = lead & 0x07;
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;
    } else {
      // Stray continuation bytes and leads that can begin no sequence (C0, C1, F5 and up) count as
      // one error each.
      on_error();
      ++index;
      continue;
    }
    std::size_t next = index + 1;
    bool complete = true;
    for (int seen = 0; seen < needed; ++seen) {
      if (next >= bytes.size()) {
        complete = false;
        break;
      }
      const auto continuation = static_cast<std::uint8_t>(bytes[next]);
      // The byte that does not fit is not consumed. In E2 82 41 the first two bytes make one
      // error, and 41 is then read as "A".
      if (continuation < lower || continuation > upper) {
        complete = false;
        break;
      }
      lower = 0x80;
      upper = 0xBF;
      code_point = (code_point << 6) | (continuation & 0x3F);
      ++next;
    }
    if (complete) {
      on_code_point(code_point);
    } else {
      on_error();
    }
    // next is at least index + 1, even when the sequence breaks off at once, so the walk always
    // advances.
    index = next;
  }
}

bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Lengths of the encodings of the non-ASCII White_Space code points:
// U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
std::size_t non_ascii_space_length_at(std::string_view text, std::size_t at) {
  // Past the end this reads as 0, which matches none of the patterns, so a sequence cut short is
  // not taken for a space.
  auto byte = [&](std::size_t offset) {
    return at + offset < text.size() ? static_cast<unsigned char>(text[at + offset]) : 0;
  };
  const unsigned char first = byte(0);
  if (first == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  if (first == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;
  if (first == 0xE2 && byte(1) == 0x80) {
    const unsigned char third = byte(2);
    if ((third >= 0x80 && third <= 0x8A) || third == 0xA8 || third == 0xA9 || third == 0xAF) {
      return 3;
    }
  }
  if (first == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;
  if (first == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;
  return 0;
}

std::size_t space_length_at_start(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii_space(static_cast<unsigned char>(text[0]))) return 1;
  return non_ascii_space_length_at(text, 0);
}

std::size_t space_length_at_end(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii_space(static_cast<unsigned char>(text.back()))) return 1;
  for (std::size_t length : {std::size_t{2}, std::size_t{3}}) {
    // The match must reach exactly to the end. In C2 A0 78 the try with length 3 finds a space of
    // length 2, which stands before the "x" and must stay.
    if (text.size() >= length && non_ascii_space_length_at(text, text.size() - length) == length) {
      return length;
    }
  }
  return 0;
}

// The length of the well-formed UTF-8 sequence that starts at pos, or 0 when there is none
// (overlong forms, surrogates and code points above U+10FFFF are not well formed).
std::size_t well_formed_sequence_length(std::string_view bytes, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(bytes[pos]);
  if (lead < 0x80) return 1;
  std::size_t continuation_bytes = 0;
  // These bounds mirror those in walk_utf8. If the two drift apart, replace_invalid_utf8 could
  // return text unchanged that the decoder would have repaired.
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation_bytes = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation_bytes = 2;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation_bytes = 3;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return 0;
  }
  // The last byte of the sequence would be at pos + continuation_bytes, so a sequence cut off by
  // the end is rejected before its bytes are read.
  if (pos + continuation_bytes >= bytes.size()) return 0;
  const auto second = static_cast<unsigned char>(bytes[pos + 1]);
  if (second < second_low || second > second_high) return 0;
  for (std::size_t index = 2; index <= continuation_bytes; ++index) {
    const auto next = static_cast<unsigned char>(bytes[pos + index]);
    if (next < 0x80 || next > 0xBF) return 0;
  }
  return continuation_bytes + 1;
}

}  // namespace

std::string_view without_byte_order_mark(std::string_view text) {
  if (text.starts_with(UTF8_BYTE_ORDER_MARK)) text.remove_prefix(UTF8_BYTE_ORDER_MARK.size());
  return text;
}

bool is_valid_utf8(std::string_view bytes) {
  // Whole parts are checked before they are parsed, and they are mostly ASCII: eight bytes at a
  // time until a byte with its high bit set, which begins a sequence checked on its own.
  constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ull;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (pos + sizeof(std::uint64_t) <= bytes.size()) {
      std::uint64_t block;
      // Copied because the position need not be aligned for a 64-bit read. Byte order does not
      // matter, since the mask is the same for each byte.
      std::memcpy(&block, bytes.data() + pos, sizeof block);
      if ((block & HIGH_BITS) == 0) {
        pos += sizeof block;
        continue;
      }
    }
    // Moves by one sequence, even an ASCII byte ahead of the one that failed the block test; the
    // next round tries eight bytes again from there.
    const std::size_t length = well_formed_sequence_length(bytes, pos);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

std::optional<std::size_t> first_invalid_utf8(std::string_view bytes) {
  // Everything before the first error decoded, so its length is that of the code points seen.
  std::size_t offset = 0;
  std::optional<std::size_t> first;
  walk_utf8(
      bytes,
      [&](char32_t code_point) {
        // The walk cannot be stopped from a callback, so after the first error the rest is
        // ignored.
        if (first) return;
        // Adds the encoded length of the code point: for "aé" followed by FF the offset is 1 + 2 =
        // 3.
        offset += code_point < 0x80 ? 1 : code_point < 0x800 ? 2 : code_point < 0x10000 ? 3 : 4;
      },
      [&] {
        if (!first) first = offset;
      });
  return first;
}

LossyUtf8 decode_utf8_lossy(std::string_view bytes) {
  LossyUtf8 result;
  result.text.reserve(bytes.size());
  walk_utf8(
      bytes, [&](char32_t code_point) { append_utf8(result.text, code_point); },
      [&] {
        append_utf8(result.text, REPLACEMENT_CHARACTER);
        result.replaced = true;
      });
  return result;
}

std::string replace_invalid_utf8(std::string_view bytes) {
  // Valid input, the usual case, is copied without being decoded and encoded again.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  return decode_utf8_lossy(bytes).text;
}

// Does not check the code point: surrogates and values above U+10FFFF would be written as
// malformed UTF-8, so callers must rule them out. U+20AC takes the third branch and gives E2 82
// AC.
void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// Measures a single whitespace character, not the whole run: two spaces give 1, and a no-break
// space gives 2.
std::size_t leading_whitespace_length(std::string_view text) { return space_length_at_start(text); }

std::string_view trim_leading_whitespace(std::string_view text) {
  while (std::size_t length = space_length_at_start(text)) text.remove_prefix(length);
  return text;
}

std::string_view trim_trailing_whitespace(std::string_view text) {
  while (std::size_t length = space_length_at_end(text)) text.remove_suffix(length);
  return text;
}

std::string_view trim_whitespace(std::string_view text) {
  return trim_trailing_whitespace(trim_leading_whitespace(text));
}

std::string line_and_column(std::string_view text, std::size_t offset) {
  const std::string_view before = text.substr(0, std::min(offset, text.size()));
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t last_break = before.rfind('\n');
  const std::size_t column =
      1 + (last_break == std::string_view::npos ? before.size() : before.size() - last_break - 1);
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::string ascii_lowercase(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

// Letters outside ASCII are compared byte for byte, so "É" and "é" differ.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lowercase(a) == ascii_lowercase(b);
}

// Accepts 0 to 255 with an optional plus sign: "+7" and "007" give 7, while "+", "-1", "256" and
// an empty text give nothing.
std::optional<std::uint8_t> parse_small_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Tested after each digit, so a long row of digits is refused before the value can overflow.
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace tovrel::text
