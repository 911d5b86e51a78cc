// List checks: rows that line up like a table's but are a list, by the bullets or numbers that
// open them or by a bold term before plain text in two columns. Apart from the row checks because
// these read the rows' first pieces as they were written, before their pieces were joined.

#include <algorithm>
#include <limits>
#include <set>

#include <unicode/uchar.h>

#include "parser/table_detector.hpp"
#include "parser/unicode_text.hpp"

namespace veltrane {

using namespace table_detector;

namespace {

constexpr float LIST_THRESHOLD = 0.5f;

bool is_punctuation_only(std::string_view text) {
  for (const char32_t c : unicode::code_points(text)) {
    if (!unicode::is_white_space(c) && !u_ispunct(static_cast<UChar32>(c))) return false;
  }
  return true;
}

bool is_bullet(std::string_view text) {
  static const std::set<std::string_view> BULLETS = {
      "-", "*", "\u00B7", "\u2013", "\u2014", "\u2022", "\u25CB", "\u25AA", "\u25E6", "\u25B8", "\u25B9", "\u25BA",
      "\u25A0", "\u25CF", "\u203B", "\u25A1", "\u25C6", "\u25C7", "\u25B6", "\u25B7", "\u261E", "\u27A4", "\u279C"};
  return BULLETS.contains(text);
}

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool is_number_marker(std::string_view text) {
  std::u32string s;
  for (const char32_t c : unicode::code_points(text)) {
    if (!unicode::is_white_space(c)) s += c;
  }
  if (s.empty()) return false;
  const auto digit = [](char32_t c) { return c >= '0' && c <= '9'; };
  if (s.size() >= 2 && (s.back() == '.' || s.back() == ')') && std::all_of(s.begin(), s.end() - 1, digit)) return true;
  std::u32string_view number(s);
  if (number.front() == '+') number.remove_prefix(1);
  if (!number.empty() && std::all_of(number.begin(), number.end(), digit)) {
    std::uint64_t value = 0;
    for (const char32_t c : number) {
      value = value * 10 + (c - '0');
      if (value > std::numeric_limits<std::uint32_t>::max()) return false;
    }
    return true;
  }
  return s.size() == 2 && is_alphabetic(s[0]) && (s[1] == '.' || s[1] == ')');
}

}  // namespace

// The text of the row's leftmost piece, as written before its pieces were joined: a bullet
// joined with the text after it is still a bullet.
std::string table_detector::first_piece_text(const SpanRow& row, const CellPieces& pieces) {
  if (row.spans.empty()) return {};
  const TextSpan* leftmost = &row.spans.front();
  for (const TextSpan& span : row.spans) {
    if (span.x < leftmost->x) leftmost = &span;
  }
  const auto joined = pieces.find(key_of(*leftmost));
  return trimmed(joined != pieces.end() ? joined->second.front().text : leftmost->text);
}

bool table_detector::opens_with_bullet(const SpanRow& row, const CellPieces& pieces) { return is_bullet(first_piece_text(row, pieces)); }

bool table_detector::looks_like_list(const TableRegion& region, const CellPieces& pieces) {
  std::size_t bullets = 0, numbers = 0;
  for (const SpanRow& row : region.rows) {
    if (row.spans.empty()) continue;
    const std::string text = first_piece_text(row, pieces);
    if (is_bullet(text)) ++bullets;
    else if (is_number_marker(text)) ++numbers;
  }
  const float rows = static_cast<float>(region.rows.size());
  const float bullet_ratio = static_cast<float>(bullets) / rows;
  const float total_ratio = static_cast<float>(bullets + numbers) / rows;
  debug(format("list markers: bullets=%zu, numbers=%zu, total rows=%zu, bullet_ratio=%.2f, total_ratio=%.2f", bullets,
               numbers, region.rows.size(), bullet_ratio, total_ratio));
  return bullet_ratio >= LIST_THRESHOLD || (region.column_edges.size() == 2 && total_ratio >= LIST_THRESHOLD);
}

// A list of terms, not a table: two columns, a bold term in the first of every row and plain
// text in the second (a manual page's tagged paragraphs whose tags fit before the text's
// indent). A table with bold row names has its header row bold across.
bool table_detector::is_term_list(const TableRegion& region) {
  if (region.column_edges.size() != 2) return false;
  const std::vector<Extent> extents = column_extents(region);
  for (const SpanRow& row : region.rows) {
    bool term = false, description = false;
    for (const TextSpan& span : row.spans) {
      if (trimmed(span.text).empty() || is_punctuation_only(span.text)) continue;
      const bool first = column_of_span(span, extents, region) == 0;
      if (first != span.bold) return false;
      (first ? term : description) = true;
    }
    if (!term || !description) return false;
  }
  return true;
}

}  // namespace veltrane
