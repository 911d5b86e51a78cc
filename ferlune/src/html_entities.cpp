/*
 * Decodes one character reference at a time and appends the result as UTF-8. Numeric references
 * are computed and named ones looked up in a sorted table compiled in from an include. What is not
 * in the form of a reference, or has an unknown name, is appended unchanged, while a bad number
 * becomes U+FFFD.
 */
#include "html_entities.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include <unicode/utf8.h>

namespace ferlune {
namespace {

struct NamedReference {
  std::string_view name;
  std::string_view text;
};

constexpr NamedReference kNamedReferences[] = {
#include "html_entities_table.inc"
};

constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr char32_t kLastCodePoint = 0x10FFFF;

// The numeric value of "#123" or "#x7B"; anything past U+10FFFF saturates so that it is
// replaced rather than wrapped round.
char32_t numeric_value(std::string_view body) {
  const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
  std::uint64_t value = 0;
  // With no digits, as in "&#;" or "&#x;", the loop does not run and the value 0 ends up as
  // U+FFFD.
  for (char c : body.substr(hex ? 2 : 1)) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return kReplacementCharacter;
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    // Checking after each digit keeps `value` small enough that the next multiplication cannot
    // overflow, however long the number is.
    if (value > kLastCodePoint) return kReplacementCharacter;
  }
  return static_cast<char32_t>(value);
}

}  // namespace

void append_code_point(std::string& out, char32_t code_point) {
  if (code_point == 0 || (code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > kLastCodePoint) {
    code_point = kReplacementCharacter;
  }
  char bytes[U8_MAX_LENGTH];
  std::size_t length = 0;
  // The unsafe macro does no checking of its own and relies on the replacement above.
  U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(code_point));
  out.append(bytes, length);
}

void append_decoded_entity(std::string& out, std::string_view reference) {
  // At least three characters leave a body that is not empty, which `front()` below needs.
  if (reference.size() < 3 || reference.front() != '&' || reference.back() != ';') {
    out += reference;
    return;
  }
  const std::string_view body = reference.substr(1, reference.size() - 2);
  if (body.front() == '#') {
    append_code_point(out, numeric_value(body));
    return;
  }
  const auto* end = std::end(kNamedReferences);
  // The table must be sorted by `name` in byte order, with names stored without "&" and ";".
  const auto* found = std::lower_bound(std::begin(kNamedReferences), end, body,
                                       [](const NamedReference& entry, std::string_view name) { return entry.name < name; });
  if (found != end && found->name == body) out += found->text;
  else out += reference;
}

}  // namespace ferlune
