#include "xml_text.hpp"

#include <cstdint>

#include <unicode/utf8.h>

namespace ferlune {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool allowed_in_xml(UChar32 c) {
  if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
  return c != 0xFFFE && c != 0xFFFF;  // surrogates never decode, so need no test here
}

}  // namespace

std::string xml_safe_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int64_t>(text.size());
  std::int64_t at = 0;
  while (at < length) {
    const std::int64_t start = at;
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);  // c < 0 for an ill-formed sequence, skipped as one piece
    if (c >= 0 && allowed_in_xml(c)) out.append(text.data() + start, static_cast<std::size_t>(at - start));
    else out += kReplacement;
  }
  return out;
}

}  // namespace ferlune
