/*
 * Derives heading ids from inline source and turns them into Word bookmark names. `heading_slug`
 * works on code points, in a fixed order: lower-casing, trimming, tag removal, then filtering and
 * joining. `HeadingIds` numbers repeated slugs within one document, and `heading_bookmark` fits an
 * id into Word's limits.
 */
#include "heading_anchors.hpp"

#include <cstdint>

#include <unicode/utf8.h>

namespace ferlune {
namespace {

constexpr std::size_t kBookmarkLength = 40;  // Word drops bookmarks with longer names
constexpr UChar32 kCapitalIWithDot = 0x130;  // lower-cases to "i" and a combining dot
constexpr UChar32 kKelvinSign = 0x212A;      // lower-cases to "k"

// White space as the page's scripts see it (their "\s" and trim()).
bool is_script_space(UChar32 c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

bool is_slug_character(UChar32 c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

std::u32string code_points(std::string_view text) {
  std::u32string out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t at = 0;
  while (at < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    // U8_NEXT gives a negative value for malformed UTF-8. The replacement character is later
    // dropped by the slug filter.
    if (c < 0) c = 0xFFFD;
    // Only characters whose lower case yields an ASCII letter matter here, since the slug drops
    // other non-ASCII characters anyway.
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    else if (c == kCapitalIWithDot) c = 'i';
    else if (c == kKelvinSign) c = 'k';
    out += static_cast<char32_t>(c);
  }
  return out;
}

std::u32string trimmed(const std::u32string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_script_space(static_cast<UChar32>(text[begin]))) ++begin;
  while (end > begin && is_script_space(static_cast<UChar32>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

std::u32string without_tags(const std::u32string& text) {
  std::u32string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == U'<') {
      const std::size_t close = text.find(U'>', at + 1);
      // A "<" with no ">" after it is kept as text here.
      if (close != std::u32string::npos) {
        at = close;
        continue;
      }
    }
    out += text[at];
  }
  return out;
}

}  // namespace

std::string heading_slug(std::string_view raw) {
  std::string slug;
  bool in_space = false;
  // Trimming comes before tag removal, so a space beside an outer tag survives: "<b> x" becomes "
  // x" and the slug "-x".
  for (char32_t c : without_tags(trimmed(code_points(raw)))) {
    const auto code = static_cast<UChar32>(c);
    if (is_script_space(code)) {
      in_space = true;
      continue;
    }
    // A dropped character leaves `in_space` set, so "a & b" gives "a-b" with a single dash.
    if (!is_slug_character(code)) continue;
    if (in_space) slug += '-';
    in_space = false;
    slug += static_cast<char>(code);
  }
  if (in_space) slug += '-';
  return slug;
}

std::string HeadingIds::unique(const std::string& slug) {
  // The count is read before it is raised: the third "intro" finds 2 and becomes "intro-2".
  const std::size_t uses = uses_[slug]++;
  return uses == 0 ? slug : slug + "-" + std::to_string(uses);
}

// The number in front keeps names apart when long ids are cut to the same text or differ only in
// "-" and "_". Heading 3 with the id "my-title" becomes "h3_my_title".
std::string heading_bookmark(std::size_t number, std::string_view id) {
  std::string name = "h" + std::to_string(number) + "_";
  for (char c : id) {
    if (name.size() >= kBookmarkLength) break;
    name += (c == '-') ? '_' : c;
  }
  return name;
}

}  // namespace ferlune
