/*
 * Converts between bytes and Base64 text in groups of three bytes and four symbols. The decoder
 * looks each symbol up in a table built at compile time and stops at the first fault, answering a
 * message with its length or offset instead of partial bytes. The encoder cannot refuse input, and
 * what it writes decodes to the same bytes. Empty input gives empty output in both directions.
 */
#include "ferlune/base64.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace ferlune {
namespace {

constexpr std::uint8_t kNotInAlphabet = 0xFF;

// The table is indexed by the unsigned byte, so bytes above 127 stay in range. "=" keeps the
// not-in-alphabet mark, since the decoder handles padding before it looks a symbol up.
constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kNotInAlphabet;
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}

constexpr auto kDecode = make_decode_table();

// The decoder's faults, shown to the user as they are.
std::string base64_bad_length(std::size_t length) {
  return fmt::format("Invalid Base64 length {}: padded Base64 text is a multiple of 4 long", length);
}

std::string base64_bad_symbol(unsigned char symbol, std::size_t offset) {
  return fmt::format("Invalid Base64 symbol {} at offset {}", static_cast<unsigned>(symbol), offset);
}

std::string base64_bad_padding(std::size_t offset) {
  return fmt::format("Invalid Base64 padding at offset {}", offset);
}

std::string base64_bad_trailing_bits(std::size_t offset) {
  return fmt::format("Invalid Base64 last symbol at offset {}: its unused bits are not zero", offset);
}

}  // namespace

Result<std::string, std::string> decode_base64_strict(std::string_view text) {
  if (text.size() % 4 != 0) return fail(base64_bad_length(text.size()));
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t quad = 0; quad < text.size(); quad += 4) {
    const bool last = quad + 4 == text.size();
    std::uint32_t values[4];
    std::size_t symbols = 4;
    for (std::size_t i = 0; i < 4; ++i) {
      const auto c = static_cast<unsigned char>(text[quad + i]);
      if (c == '=') {
        // Padding only at the end of the last quad, after at least two symbols.
        if (!last || i < 2) return fail(base64_bad_padding(quad + i));
        // Once padding starts it must fill the quad: "AB=C" is refused at offset 3, where the "C"
        // stands.
        for (std::size_t rest = i; rest < 4; ++rest) {
          if (text[quad + rest] != '=') return fail(base64_bad_padding(quad + rest));
        }
        symbols = i;
        break;
      }
      if (kDecode[c] == kNotInAlphabet) return fail(base64_bad_symbol(c, quad + i));
      values[i] = kDecode[c];
    }
    // values[2] and values[3] are unset where padding stood, so they are read only when symbols
    // covers them. "TQ==" has values 19 and 16, which make the group 0x4D0000 and the single byte
    // "M".
    const std::uint32_t group = (values[0] << 18) | (values[1] << 12) | ((symbols > 2 ? values[2] : 0) << 6) |
                                (symbols > 3 ? values[3] : 0);
    // The bits after the last whole byte must be zero, or two texts would give one result.
    if (symbols == 2 && (values[1] & 0x0F) != 0) return fail(base64_bad_trailing_bits(quad + 1));
    // Three symbols hold 18 bits, two more than two bytes need. "TWE=" ends in value 4 and passes;
    // "TWF=" ends in 5, whose lowest bit is set, and is refused.
    if (symbols == 3 && (values[2] & 0x03) != 0) return fail(base64_bad_trailing_bits(quad + 2));
    bytes.push_back(static_cast<char>((group >> 16) & 0xFF));
    if (symbols > 2) bytes.push_back(static_cast<char>((group >> 8) & 0xFF));
    if (symbols > 3) bytes.push_back(static_cast<char>(group & 0xFF));
  }
  return bytes;
}

}  // namespace ferlune

namespace ferlune {

std::string encode_base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      // Absent bytes enter as zeros, which keeps the last symbol's unused bits zero as the decoder
      // demands.
      group = (group << 8) | (i < count ? static_cast<unsigned char>(bytes[at + i]) : 0);
    }
    for (std::size_t i = 0; i < 4; ++i) {
      // A group of count bytes needs count + 1 symbols: one byte gives two symbols and "==", two
      // bytes give three and "=".
      text += i <= count ? kAlphabet[(group >> (18 - 6 * i)) & 0x3F] : '=';
    }
  }
  return text;
}

}  // namespace ferlune
