// Rows and cell pieces: a page's spans grouped into rows by their baselines, and the spans of a
// row that touch joined into one piece of a cell (kerned word pieces, a phrase's words), unless
// the later one starts a column that the rows around it share. Apart from the edges because the
// edges are voted for by the joined pieces, never by the spans as drawn.

#include <algorithm>
#include <cmath>
#include <set>

#include "parser/table_detector.hpp"
#include "veltrane/layout.hpp"

namespace veltrane {

using namespace table_detector;

namespace {

// Spans of a row closer than this (in ems of the later one) are pieces of one cell: kerned word
// pieces and the words of a phrase, which would otherwise vote for edges inside the text.
constexpr float CELL_PIECE_GAP = 0.6f;

// Two spans closer than a cell piece's gap are still two cells when the later one starts where
// spans of the rows around it start too (a sheet's cells 2 points apart): a start shared by this
// many consecutive rows, to this tolerance, is a column's edge. A gap narrower than the kerning
// share of an em stays a piece of one word.
constexpr std::size_t MIN_ALIGNED_ROWS = 3;
constexpr float ALIGNED_START_TOLERANCE = 0.5f;
constexpr float MIN_CELL_GAP_EM = 0.1f;

// The text of the span just before the one that starts at x, or none when no span starts there.
std::optional<std::string> text_before_start(const SpanRow& row, float x) {
  for (std::size_t index = 0; index < row.spans.size(); ++index) {
    if (!(std::abs(row.spans[index].x - x) <= ALIGNED_START_TOLERANCE)) continue;
    return index > 0 ? row.spans[index - 1].text : std::string();
  }
  return std::nullopt;
}

// Whether the span starts where spans of the consecutive rows around its row start too, after
// texts that differ: a column's edge. The same word before it in every row ("SIZE x 512",
// "SIZE x 1024") lines up what follows it without making a column. Fixed-pitch text lines up
// on its character grid everywhere, so its starts say nothing.
bool starts_aligned(const std::vector<SpanRow>& rows, std::size_t row, const TextSpan& span) {
  if (span.monospace) return false;
  std::set<std::string> before;
  std::size_t count = 0;
  const auto take = [&](std::size_t at) {
    const std::optional<std::string> text = text_before_start(rows[at], span.x);
    if (!text) return false;
    before.insert(*text);
    ++count;
    return true;
  };
  take(row);
  for (std::size_t above = row; above > 0 && count < MIN_ALIGNED_ROWS && take(above - 1); --above) {}
  for (std::size_t below = row + 1; below < rows.size() && count < MIN_ALIGNED_ROWS && take(below); ++below) {}
  return count >= MIN_ALIGNED_ROWS && before.size() > 1;
}

}  // namespace

std::vector<SpanRow> table_detector::group_rows(std::vector<TextSpan> spans, float tolerance) {
  std::stable_sort(spans.begin(), spans.end(), [](const TextSpan& a, const TextSpan& b) {
    if (a.y > b.y) return true;
    if (b.y > a.y) return false;
    return a.x < b.x;
  });
  std::vector<SpanRow> rows;
  float reference = 0;
  for (TextSpan& span : spans) {
    if (rows.empty() || !(std::abs(span.y - reference) <= tolerance * span.font_size)) {
      rows.emplace_back();
      reference = span.y;
    }
    rows.back().spans.push_back(std::move(span));
  }
  for (SpanRow& row : rows) {
    double sum = 0;
    for (const TextSpan& span : row.spans) sum += span.y;
    row.y = static_cast<float>(sum / static_cast<double>(row.spans.size()));
  }
  return rows;
}

PieceKey table_detector::key_of(const TextSpan& span) { return {span.x, span.y, span.text}; }

// Joins the touching spans of each row into one span per cell piece, recording what each
// joined span was made of.
void table_detector::join_cell_pieces(std::vector<SpanRow>& rows, CellPieces& pieces) {
  for (SpanRow& row : rows) {
    std::stable_sort(row.spans.begin(), row.spans.end(), [](const TextSpan& a, const TextSpan& b) { return a.x < b.x; });
  }
  // Decided on the spans as drawn, before any row is joined.
  std::vector<std::vector<bool>> aligned(rows.size());
  for (std::size_t index = 0; index < rows.size(); ++index) {
    for (const TextSpan& span : rows[index].spans) aligned[index].push_back(starts_aligned(rows, index, span));
  }
  for (std::size_t index = 0; index < rows.size(); ++index) {
    SpanRow& row = rows[index];
    std::vector<TextSpan> joined;
    std::vector<std::vector<TextSpan>> parts;
    for (std::size_t position = 0; position < row.spans.size(); ++position) {
      TextSpan& span = row.spans[position];
      if (!joined.empty()) {
        TextSpan& last = joined.back();
        const float gap = span.x - (last.x + last.width);
        const bool own_cell = aligned[index][position] && gap > MIN_CELL_GAP_EM * span.font_size;
        if (span.x > last.x && gap < CELL_PIECE_GAP * span.font_size && !own_cell) {
          last.width = std::max(last.width, span.x + span.width - last.x);
          parts.back().push_back(std::move(span));
          continue;
        }
      }
      joined.push_back(span);
      parts.push_back({std::move(span)});
    }
    for (std::size_t index = 0; index < joined.size(); ++index) {
      if (parts[index].size() < 2) continue;
      TextSpan& piece = joined[index];
      piece.text = join_line_spans(parts[index]);
      pieces[key_of(piece)] = std::move(parts[index]);
    }
    row.spans = std::move(joined);
  }
}

}  // namespace veltrane
