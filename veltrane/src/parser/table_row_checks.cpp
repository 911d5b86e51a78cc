// Row checks: the runs of rows whose spans stand on the page's edges, trimmed of the prose at
// their ends, and the checks a region's rows must pass as a whole (most of them fill two cells,
// they tie the columns together, they are no listing with numbered lines). Apart from the list
// checks, which judge what the rows say rather than where they stand.

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>

#include <unicode/uchar.h>

#include "parser/table_detector.hpp"
#include "parser/unicode_text.hpp"
#include "veltrane/layout.hpp"
#include "veltrane/structure.hpp"

namespace veltrane {

using namespace table_detector;

namespace {

// A region stays only when at least this share of its rows fill two cells or more.
constexpr float MULTI_CELL_ROW_SHARE = 0.5f;

// A span that starts in one column and runs into the next is prose, not a cell.
bool runs_past_next_edge(const TextSpan& span, const std::vector<float>& edges) {
  for (const float edge : edges) {
    if (edge > span.x + ALIGNMENT_TOLERANCE) return span.x + span.width > edge;
  }
  return false;
}

// A fixed-pitch row is a listing's line, its alignment kept in the listing; a contents line has
// its page number set apart by the leader.
bool can_be_table_row(const SpanRow& row) {
  const bool fixed_pitch = std::all_of(row.spans.begin(), row.spans.end(), [](const TextSpan& span) { return span.monospace; });
  return !row.spans.empty() && !fixed_pitch && !is_contents_entry(join_line_spans(row.spans));
}

bool row_matches(const SpanRow& row, const std::vector<float>& edges, float ratio) {
  if (!can_be_table_row(row)) return false;
  const auto aligned = std::count_if(row.spans.begin(), row.spans.end(), [&](const TextSpan& span) { return near_an_edge(span.x, edges); });
  if (!(static_cast<float>(aligned) / static_cast<float>(row.spans.size()) >= ratio)) return false;
  return std::none_of(row.spans.begin(), row.spans.end(), [&](const TextSpan& span) { return runs_past_next_edge(span, edges); });
}

std::size_t cells_filled(const SpanRow& row, const std::vector<float>& edges, float right) {
  std::set<std::size_t> columns;
  for (const TextSpan& span : row.spans) {
    if (!trimmed(span.text).empty()) columns.insert(column_for(span.x, edges, right));
  }
  return columns.size();
}

bool has_letter_or_digit(std::string_view text) {
  for (const char32_t c : unicode::code_points(text)) {
    if (u_isalnum(static_cast<UChar32>(c))) return true;
  }
  return false;
}

std::optional<long> line_number(const SpanRow& row, const CellPieces& pieces) {
  const std::string text = first_piece_text(row, pieces);
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// Rows that fill one cell at either end of a run are the prose around a table.
void table_detector::trim_single_cell_rows(std::vector<SpanRow>& rows, const std::vector<float>& edges) {
  float right = 0;
  for (const SpanRow& row : rows) {
    for (const TextSpan& span : row.spans) right = std::max(right, span.x + span.width);
  }
  while (!rows.empty() && cells_filled(rows.back(), edges, right) < 2) rows.pop_back();
  std::size_t first = 0;
  while (first < rows.size() && cells_filled(rows[first], edges, right) < 2) ++first;
  rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(first));
}

bool table_detector::mostly_multi_cell(const TableRegion& region) {
  const auto multi = std::count_if(region.rows.begin(), region.rows.end(), [&](const SpanRow& row) {
    return cells_filled(row, region.column_edges, region.right) >= 2;
  });
  return static_cast<float>(multi) >= MULTI_CELL_ROW_SHARE * static_cast<float>(region.rows.size());
}

std::vector<CandidateRun> table_detector::candidate_runs(std::vector<SpanRow> rows, const std::vector<float>& edges,
                                         const TableDetectorConfig& config, const CellPieces& pieces) {
  std::vector<CandidateRun> runs;
  CandidateRun run;
  std::optional<SpanRow> unmatched;
  const auto close = [&] {
    if (run.rows.size() >= config.min_rows) runs.push_back(std::move(run));
    run = {};
  };
  for (SpanRow& row : rows) {
    if (!opens_with_bullet(row, pieces) && row_matches(row, edges, config.edge_occurrence_ratio)) {
      if (run.rows.empty()) run.above = std::move(unmatched);
      unmatched.reset();
      run.rows.push_back(std::move(row));
    } else {
      if (!run.rows.empty()) run.below = row;
      close();
      unmatched = std::move(row);
    }
  }
  close();
  return runs;
}

// Whether the rows tie all the columns together, each span with a letter or digit taken to the
// edge nearest its start: two objects side by side (a table beside a formula, each filling its
// own columns in rows that interleave by height, a brace's pieces between them) are no one table.
bool table_detector::columns_hang_together(const TableRegion& region) {
  const std::size_t count = region.column_edges.size();
  std::vector<std::size_t> group(count);
  for (std::size_t column = 0; column < count; ++column) group[column] = column;
  const auto root = [&](std::size_t column) {
    while (group[column] != column) column = group[column];
    return column;
  };
  std::set<std::size_t> used;
  for (const SpanRow& row : region.rows) {
    std::optional<std::size_t> first;
    for (const TextSpan& span : row.spans) {
      if (!has_letter_or_digit(span.text)) continue;
      const std::size_t column = nearest_edge(span.x, region.column_edges);
      used.insert(column);
      if (first) group[root(column)] = root(*first);
      else first = column;
    }
  }
  std::set<std::size_t> roots;
  for (const std::size_t column : used) roots.insert(root(column));
  return roots.size() <= 1;
}

// A piece of a listing with numbered lines: the run's first column counts up by one from row to
// row, and the numbering goes on in the row above or below it (a table's own row numbers start
// and end with the table) or the text after the numbers starts at the listing's indents.
bool table_detector::is_numbered_listing(const CandidateRun& run, const CellPieces& pieces) {
  std::vector<long> numbers;
  if (run.rows.empty()) return false;
  float first_text = std::numeric_limits<float>::max(), last_text = std::numeric_limits<float>::lowest();
  for (const SpanRow& row : run.rows) {
    const std::optional<long> number = line_number(row, pieces);
    if (!number || (!numbers.empty() && *number != numbers.back() + 1)) return false;
    numbers.push_back(*number);
    if (row.spans.size() < 2) continue;
    first_text = std::min(first_text, row.spans[1].x);
    last_text = std::max(last_text, row.spans[1].x);
  }
  const auto numbered = [&](const std::optional<SpanRow>& row, long wanted) {
    return row && line_number(*row, pieces) == std::optional<long>(wanted);
  };
  return numbered(run.above, numbers.front() - 1) || numbered(run.below, numbers.back() + 1) ||
         last_text - first_text > 2 * ALIGNMENT_TOLERANCE;
}

}  // namespace veltrane
