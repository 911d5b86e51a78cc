/*
 * Decides which link targets may be followed and converts targets between raw and percent-encoded
 * form. `is_followable_link` looks only at the scheme, after the clean-up a browser would do.
 * `uri_target` escapes bytes a URI may not hold, and `decoded_fragment` undoes such escapes. These
 * work on bytes, so UTF-8 characters are handled one byte at a time.
 */
#include "link_targets.hpp"

#include <array>

namespace ferlune {
namespace {

// Kept in lower case, because the scheme is lower-cased before it is compared.
constexpr std::array<std::string_view, 3> kFollowedSchemes = {"http", "https", "mailto"};

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Expects a character `is_hex_digit` has accepted; anything else gives a meaningless number.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A browser drops leading and trailing controls and spaces, and every tab and line feed inside.
std::string as_a_browser_reads(std::string_view url) {
  // The unsigned casts keep UTF-8 bytes, which are negative where char is signed, from counting as
  // controls.
  std::size_t begin = 0;
  std::size_t end = url.size();
  while (begin < end && static_cast<unsigned char>(url[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(url[end - 1]) <= 0x20) --end;
  std::string out;
  for (char c : url.substr(begin, end - begin)) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

}  // namespace

bool is_followable_link(std::string_view url) {
  const std::string read = as_a_browser_reads(url);
  // A scheme is a letter, then letters, digits, "+", "-" or ".", up to the first ":".
  std::size_t at = 0;
  // A URL that is empty or starts with "#" or "/" cannot begin with a scheme.
  if (read.empty() || !is_ascii_letter(read[0])) return true;
  // A "/" stops the scan, so the colon in "notes/a:b" does not make a scheme.
  while (at < read.size() && (is_ascii_letter(read[at]) || (read[at] >= '0' && read[at] <= '9') || read[at] == '+' ||
                              read[at] == '-' || read[at] == '.')) {
    ++at;
  }
  if (at >= read.size() || read[at] != ':') return true;  // no scheme: a relative path
  // Tabs and line feeds are already gone, so "java", a tab and "script:" are compared as
  // "javascript" and refused.
  std::string scheme;
  for (char c : std::string_view(read).substr(0, at)) scheme += lower(c);
  for (std::string_view followed : kFollowedSchemes) {
    if (scheme == followed) return true;
  }
  return false;
}

std::string uri_target(std::string_view url) {
  static constexpr std::string_view kNotInUri = "<>\"{}|\\^`";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (std::size_t at = 0; at < url.size(); ++at) {
    const auto byte = static_cast<unsigned char>(url[at]);
    // A "%" before two hex digits counts as an existing escape and stays, so "%20" is not encoded
    // twice, while "100%" becomes "100%25".
    const bool stray_percent =
        byte == '%' && !(at + 2 < url.size() && is_hex_digit(url[at + 1]) && is_hex_digit(url[at + 2]));
    // Only the first "#" starts the fragment: "a#b#c" becomes "a#b%23c".
    const bool second_hash = byte == '#' && url.find('#') < at;  // a fragment holds no "#"
    // From 0x7F up each byte is escaped on its own, so "é", the bytes C3 A9, becomes "%C3%A9".
    if (byte <= 0x20 || byte >= 0x7F || kNotInUri.find(static_cast<char>(byte)) != std::string_view::npos ||
        stray_percent || second_hash) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

std::string decoded_fragment(std::string_view fragment) {
  std::string out;
  for (std::size_t at = 0; at < fragment.size(); ++at) {
    // An incomplete escape such as a final "%4" is copied as written.
    if (fragment[at] == '%' && at + 2 < fragment.size() && is_hex_digit(fragment[at + 1]) &&
        is_hex_digit(fragment[at + 2])) {
      out += static_cast<char>(hex_value(fragment[at + 1]) * 16 + hex_value(fragment[at + 2]));
      // Skips the two digits; the loop itself steps over the "%".
      at += 2;
    } else {
      out += fragment[at];
    }
  }
  return out;
}

}  // namespace ferlune
