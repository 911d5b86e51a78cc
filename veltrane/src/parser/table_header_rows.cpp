// Header rows: the row just above a region that names its columns, and the evidence that makes
// two columns a table rather than a list of terms (a header set apart, a column of figures, a
// sheet's page). Apart from the row checks because these weigh the rows against one another.

#include <algorithm>
#include <cmath>
#include <set>

#include <unicode/uchar.h>

#include "parser/table_detector.hpp"
#include "parser/unicode_text.hpp"

namespace veltrane {

using namespace table_detector;

namespace {

// A header row stands at most this many of the table's row spacings above its first row.
constexpr float MAX_HEADER_GAP_ROWS = 1.6f;

// A header set in a size this much larger or smaller than its rows is set apart from them.
constexpr float HEADER_SIZE_CHANGE = 0.5f;
// A sheet's page holds its rows and a running header and footer (the sheet's name, the page).
constexpr std::size_t MAX_SHEET_RUNNING_ROWS = 2;

// A row set apart from the rows below it as a header: in a face or size none of them has, or in
// capitals over rows in lower case.
bool is_set_apart(const SpanRow& header, const std::vector<SpanRow>& rows) {
  std::set<std::string> header_fonts, row_fonts;
  float header_size = 0, row_size = 0;
  bool header_lower = false, rows_lower = false;
  const auto has_lower = [](std::string_view text) {
    for (const char32_t c : unicode::code_points(text)) {
      if (u_islower(static_cast<UChar32>(c))) return true;
    }
    return false;
  };
  for (const TextSpan& span : header.spans) {
    header_fonts.insert(span.font_name);
    header_size = std::max(header_size, span.font_size);
    header_lower = header_lower || has_lower(span.text);
  }
  for (const SpanRow& row : rows) {
    for (const TextSpan& span : row.spans) {
      row_fonts.insert(span.font_name);
      row_size = std::max(row_size, span.font_size);
      rows_lower = rows_lower || has_lower(span.text);
    }
  }
  const bool other_face = std::none_of(header_fonts.begin(), header_fonts.end(), [&](const std::string& font) { return row_fonts.contains(font); });
  return other_face || std::abs(header_size - row_size) > HEADER_SIZE_CHANGE || (!header_lower && rows_lower);
}

// "1,875", "-12.5", "40 %", "$3": a figure.
bool is_figure(std::string_view text) {
  bool digit = false;
  for (const char32_t c : unicode::code_points(unicode::trim_white_space(text))) {
    if (c >= '0' && c <= '9') digit = true;
    else if (std::u32string_view(U"+-\u2212.,%$\u20AC\u00A3 ").find(c) == std::u32string_view::npos) return false;
  }
  return digit;
}

}  // namespace

// Two columns are a table only with evidence that a list of terms (a tag or a reference before
// its text, a bibliography) does not give: a header row set apart from the rows, a column of
// figures, or rows that are all of their page but its running lines, as a sheet's are, none
// of them the wrapped text of the row above.
bool table_detector::has_table_evidence(const TableRegion& region, const std::optional<SpanRow>& header_above, std::size_t page_rows) {
  if (region.column_edges.size() != 2 || region.rows.size() < 2) return true;
  const std::vector<SpanRow> body(region.rows.begin() + (header_above ? 0 : 1), region.rows.end());
  if (is_set_apart(header_above ? *header_above : region.rows.front(), body)) return true;
  const auto figures = std::count_if(body.begin(), body.end(), [&](const SpanRow& row) {
    return !row.spans.empty() && column_for(row.spans.back().x, region.column_edges, region.right) == 1 && is_figure(row.spans.back().text);
  });
  if (2 * static_cast<std::size_t>(figures) >= body.size()) return true;
  const bool wrapped = std::any_of(region.rows.begin(), region.rows.end(), [&](const SpanRow& row) {
    return !row.spans.empty() && column_for(row.spans.front().x, region.column_edges, region.right) == 1;
  });
  return !wrapped && region.rows.size() + (header_above ? 1 : 0) + MAX_SHEET_RUNNING_ROWS >= page_rows;
}

// Whether the row names the region's columns: a span over each of as many columns, none over
// two, close above the first row. Headers set flush left over numbers set flush right start
// left of their column's edge, so the row is matched by overlap, not by its left edges.
bool table_detector::heads_columns(const SpanRow& row, const TableRegion& region) {
  const std::size_t columns = region.column_edges.size();
  if (row.spans.size() < 2 || row.spans.size() > columns || region.rows.size() < 2) return false;
  const float spacing = (region.rows.front().y - region.rows.back().y) / static_cast<float>(region.rows.size() - 1);
  if (!(row.y - region.top > 0) || !(row.y - region.top <= MAX_HEADER_GAP_ROWS * spacing)) return false;
  const std::vector<Extent> extents = column_extents(region);
  std::set<std::size_t> named;
  for (const TextSpan& span : row.spans) {
    std::optional<std::size_t> over;
    for (std::size_t column = 0; column < columns; ++column) {
      if (!(overlap(span, extents[column]) > 0)) continue;
      if (over) return false;
      over = column;
    }
    if (!over || !named.insert(*over).second) return false;
  }
  return true;
}

}  // namespace veltrane
