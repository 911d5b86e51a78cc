/*
 * Turns link destinations into paths and paths into link destinations, byte by byte. Both
 * directions share one test for a complete escape: decoding replaces what passes it, encoding
 * escapes a "%" that passes it, so an encoded path decodes back to itself.
 */
#include "services/link_repair/link_destination.hpp"

namespace tessoly {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr unsigned char kDelete = 0x7F;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bounds check runs before the digits are read: in "end%2" the "%" is at 3 and the size is 5,
// so 3 + 2 < 5 fails.
bool starts_escape(std::string_view text, std::size_t at) {
  return text[at] == '%' && at + 2 < text.size() && hex_value(text[at + 1]) >= 0 && hex_value(text[at + 2]) >= 0;
}

bool needs_encoding(std::string_view text, std::size_t at, bool angled) {
  // Unsigned, so that UTF-8 bytes from 0x80 up cannot be negative and pass for control characters
  // in `c <= ' '`.
  const auto c = static_cast<unsigned char>(text[at]);
  // Either form: "\" would escape what follows, "#" would start the anchor, and readers
  // decode escapes, so a literal "%41" must not read as "A".
  if (c == '<' || c == '>' || c == '\n' || c == '\r' || c == '\\' || c == '#' || starts_escape(text, at)) {
    return true;
  }
  if (angled) return false;
  return c <= ' ' || c == kDelete || c == '(' || c == ')';
}

}  // namespace

std::string decode_percent_escapes(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (starts_escape(text, i)) {
      decoded.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      // With the loop's own step this passes the whole escape, so its result is not decoded again.
      i += 2;
    } else {
      decoded.push_back(text[i]);
    }
  }
  return decoded;
}

std::string encode_link_destination(std::string_view path, bool angled) {
  std::string encoded;
  encoded.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (!needs_encoding(path, i, angled)) {
      encoded.push_back(path[i]);
      continue;
    }
    const auto c = static_cast<unsigned char>(path[i]);
    encoded.push_back('%');
    encoded.push_back(kHexDigits[c >> 4]);
    encoded.push_back(kHexDigits[c & 0x0F]);
  }
  return encoded;
}

}  // namespace tessoly
