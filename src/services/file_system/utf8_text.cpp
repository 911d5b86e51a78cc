#include "services/file_system/utf8_text.hpp"

#include <unicode/uchar.h>

#include <cstdint>
#include <cstring>

#include "core/utf8_append.hpp"

namespace tessoly {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
constexpr char32_t kNotDecoded = 0xFFFFFFFF;
constexpr char32_t kCapitalIWithDot = 0x0130;
constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kFinalSigma = 0x03C2;
constexpr char32_t kSmallSigma = 0x03C3;

// Length of the ASCII run at the start of `text`, eight bytes at a time.
std::size_t ascii_prefix(std::string_view text) {
  std::size_t at = 0;
  while (at + 8 <= text.size()) {
    std::uint64_t chunk;
    std::memcpy(&chunk, text.data() + at, 8);
    if (chunk & kHighBits) break;
    at += 8;
  }
  while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
  return at;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Lower-cases eight ASCII bytes at once: 0x20 is added to every byte from 'A' to 'Z'.
std::uint64_t lower_ascii_word(std::uint64_t word) {
  const std::uint64_t upper = ((word + 0x3F3F3F3F3F3F3F3FULL) ^ (word + 0x2525252525252525ULL)) & kHighBits;
  return word | (upper >> 2);
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// The code point of the well-formed sequence at `at` and its length; kNotDecoded and 1 for
// a byte that starts no well-formed sequence.
char32_t decode(std::string_view text, std::size_t at, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  length = 1;
  if (lead < 0x80) return lead;
  std::size_t size;
  char32_t value;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return kNotDecoded;
  }
  if (at + size > text.size()) return kNotDecoded;
  const auto second = static_cast<unsigned char>(text[at + 1]);
  if (second < low || second > high) return kNotDecoded;
  value = (value << 6) | (second & 0x3F);
  for (std::size_t i = 2; i < size; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if (!is_continuation(next)) return kNotDecoded;
    value = (value << 6) | (next & 0x3F);
  }
  length = size;
  return value;
}

// The code point that ends just before `end`, and where it starts.
char32_t decode_before(std::string_view text, std::size_t end, std::size_t& start) {
  start = end - 1;
  while (start > 0 && end - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
  std::size_t length;
  char32_t value = decode(text, start, length);
  if (value == kNotDecoded || start + length != end) {
    start = end - 1;
    return kNotDecoded;
  }
  return value;
}

bool is_cased(char32_t c) { return c != kNotDecoded && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASED); }
bool is_case_ignorable(char32_t c) {
  return c != kNotDecoded && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASE_IGNORABLE);
}

// The Final_Sigma condition of the Unicode standard: a cased letter before the sigma and
// none after it, case-ignorable characters between not counting.
bool is_final_sigma(std::string_view text, std::size_t at, std::size_t length) {
  bool cased_before = false;
  for (std::size_t end = at; end > 0;) {
    std::size_t start;
    const char32_t c = decode_before(text, end, start);
    if (!is_case_ignorable(c)) {
      cased_before = is_cased(c);
      break;
    }
    end = start;
  }
  if (!cased_before) return false;
  for (std::size_t next = at + length; next < text.size();) {
    std::size_t size;
    const char32_t c = decode(text, next, size);
    if (!is_case_ignorable(c)) return !is_cased(c);
    next += size;
  }
  return true;
}

}  // namespace

bool is_ascii(std::string_view text) { return ascii_prefix(text) == text.size(); }

bool is_valid_utf8(std::string_view text) {
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = at + text.size();
  while (at < end) {
    // Most text is ASCII: sixteen bytes at a time while it lasts, then straight to the
    // first byte that is not.
    while (end - at >= 16) {
      std::uint64_t words[2];
      std::memcpy(words, at, 16);
      const std::uint64_t high[2] = {words[0] & kHighBits, words[1] & kHighBits};
      if (high[0] != 0) {
        at += __builtin_ctzll(high[0]) / 8;
        break;
      }
      if (high[1] != 0) {
        at += 8 + __builtin_ctzll(high[1]) / 8;
        break;
      }
      at += 16;
    }
    if (at >= end) break;
    const unsigned char lead = *at;
    if (lead < 0x80) {
      ++at;
      continue;
    }
    std::size_t size;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      size = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      size = 3;
      if (lead == 0xE0) low = 0xA0;   // overlong
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      size = 4;
      if (lead == 0xF0) low = 0x90;   // overlong
      if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end - at) < size || at[1] < low || at[1] > high) return false;
    for (std::size_t i = 2; i < size; ++i) {
      if (!is_continuation(at[i])) return false;
    }
    at += size;
  }
  return true;
}

// The full lower-case mapping is the simple one of each character but for two: "İ" becomes
// "i" and a combining dot, and a capital sigma at the end of a word becomes the final form.
std::string lower_case(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t at = 0;
  while (at < text.size()) {
    while (at + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + at, 8);
      if (word & kHighBits) break;
      word = lower_ascii_word(word);
      out.append(reinterpret_cast<const char*>(&word), 8);
      at += 8;
    }
    if (at >= text.size()) break;
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      out.push_back(lower_ascii(text[at++]));
      continue;
    }
    std::size_t length;
    const char32_t c = decode(text, at, length);
    if (c == kNotDecoded) {
      out.push_back(text[at]);  // ill-formed bytes stay as they are
    } else if (c == kCapitalIWithDot) {
      out.append("i\xCC\x87");
    } else if (c == kCapitalSigma) {
      append_utf8(out, is_final_sigma(text, at, length) ? kFinalSigma : kSmallSigma);
    } else {
      append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
    }
    at += length;
  }
  return out;
}

}  // namespace tessoly
