// Tables on a page: its spans grouped into rows, the column edges voted for, the runs of rows
// on those edges kept as regions once every check says they are a table, and a region made a
// table of cells. Each step lives in a file of its own (see parser/table_detector.hpp); this one
// runs them in order and says in the debug log why a region was left out.

#include "veltrane/tables.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>

#include "parser/table_detector.hpp"
#include "parser/unicode_text.hpp"
#include "veltrane/log.hpp"

namespace veltrane {

using namespace table_detector;

namespace {

constexpr std::string_view LOG_TARGET = "veltrane::parser::table_detector";
// A table's spans are found again among the page's at their place, to this much.
constexpr float POSITION_TOLERANCE = 0.1f;

// A number as a debug list shows it: the shortest form, with at least one decimal.
std::string decimal_text(float value) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  std::string text(buffer, end);
  if (text.find_first_of(".ein") == std::string::npos) text += ".0";
  return text;
}

void measure(TableRegion& region) {
  region.top = region.rows.front().y;
  region.bottom = region.rows.back().y;
  bool any = false;
  for (const SpanRow& row : region.rows) {
    for (const TextSpan& span : row.spans) {
      if (std::isnan(span.x) || std::isnan(span.width)) continue;
      region.left = any ? std::min(region.left, span.x) : span.x;
      region.right = any ? std::max(region.right, span.x + span.width) : span.x + span.width;
      any = true;
    }
  }
}

// The first page span at the span's place with its text.
void consume_first_match(const std::vector<TextSpan>& spans, const TextSpan& span, std::unordered_set<std::size_t>& consumed) {
  for (std::size_t index = 0; index < spans.size(); ++index) {
    const TextSpan& candidate = spans[index];
    if (std::abs(candidate.x - span.x) < POSITION_TOLERANCE && std::abs(candidate.y - span.y) < POSITION_TOLERANCE &&
        candidate.text == span.text) {
      consumed.insert(index);
      return;
    }
  }
}

}  // namespace

void table_detector::debug(const std::string& message) { log_line(LogLevel::Debug, LOG_TARGET, "TableDetector: " + message); }

std::string table_detector::list_text(const std::vector<float>& values) {
  std::string text = "[";
  for (std::size_t index = 0; index < values.size(); ++index) text += (index ? ", " : "") + decimal_text(values[index]);
  return text + "]";
}

std::string table_detector::trimmed(std::string_view text) { return unicode::trim_white_space(text); }

TableDetection detect_tables(const std::vector<TextSpan>& spans, const TableDetectorConfig& config) {
  TableDetection detection;
  debug(format("starting with %zu spans", spans.size()));
  const std::size_t minimum = config.min_rows * config.min_columns;
  if (spans.size() < minimum) {
    debug(format("not enough spans (%zu < %zu)", spans.size(), minimum));
    return detection;
  }
  std::vector<SpanRow> rows = group_rows(spans, config.row_tolerance);
  debug(format("grouped into %zu rows", rows.size()));
  CellPieces pieces;
  join_cell_pieces(rows, pieces);
  if (rows.size() < config.min_rows) {
    debug(format("not enough rows (%zu < %zu)", rows.size(), config.min_rows));
    return detection;
  }
  // A list's bullets and the indented text after them make no table column: a bulleted list
  // beside a table would add an edge that every first cell of the table crosses.
  std::vector<SpanRow> voting;
  std::copy_if(rows.begin(), rows.end(), std::back_inserter(voting), [&](const SpanRow& row) { return !opens_with_bullet(row, pieces); });
  const std::vector<float> page_edges = cluster_column_edges(config, voting);
  debug(format("detected %zu columns at positions: %s", page_edges.size(), list_text(page_edges).c_str()));
  if (page_edges.size() < config.min_columns) {
    debug(format("not enough columns (%zu < %zu)", page_edges.size(), config.min_columns));
    return detection;
  }
  const std::size_t page_rows = rows.size();
  std::vector<CandidateRun> runs = candidate_runs(std::move(rows), page_edges, config, pieces);
  debug(format("found %zu table regions", runs.size()));
  if (runs.empty()) {
    debug("no table regions found");
    return detection;
  }
  for (CandidateRun& run : runs) {
    const float first_y = run.rows.front().y;
    // Judged on the whole run: a listing's numbers stand alone on its empty lines.
    const bool numbered_listing = is_numbered_listing(run, pieces);
    trim_single_cell_rows(run.rows, page_edges);
    if (run.rows.size() < config.min_rows) continue;
    // Trimmed rows stood between the row above and the table.
    if (run.rows.front().y != first_y) run.above.reset();
    TableRegion region;
    region.rows = std::move(run.rows);
    measure(region);
    region.column_edges = cluster_column_edges(config, region.rows);
    if (region.column_edges.size() < config.min_columns) continue;
    if (region.column_edges.size() > config.max_columns) {
      debug(format("skipping region \u2014 too many columns (%zu > %zu)", region.column_edges.size(), config.max_columns));
      continue;
    }
    if (looks_like_list(region, pieces)) {
      debug("skipping region \u2014 detected as list pattern");
      continue;
    }
    if (is_term_list(region)) {
      debug("skipping region \u2014 a list of bold terms");
      continue;
    }
    if (numbered_listing) {
      debug("skipping region \u2014 a listing with numbered lines");
      continue;
    }
    if (!columns_hang_together(region)) {
      debug("skipping region \u2014 its rows fill columns apart: objects side by side");
      continue;
    }
    if (!mostly_multi_cell(region)) {
      debug("skipping region \u2014 fewer than half its rows fill two cells");
      continue;
    }
    if (run.above && !heads_columns(*run.above, region)) run.above.reset();
    if (!has_table_evidence(region, run.above, page_rows)) {
      debug("skipping region \u2014 two columns without a header, figures or a page of their own: a list of terms");
      continue;
    }
    if (run.above) {
      region.rows.insert(region.rows.begin(), std::move(*run.above));
      measure(region);
    }
    for (const SpanRow& row : region.rows) {
      for (const TextSpan& piece : row.spans) {
        const auto joined = pieces.find(key_of(piece));
        for (const TextSpan& span : joined != pieces.end() ? joined->second : std::vector<TextSpan>{piece}) {
          consume_first_match(spans, span, detection.consumed);
        }
      }
    }
    detection.regions.push_back(std::move(region));
  }
  return detection;
}

Table build_table(const TableRegion& region) {
  Table table;
  const std::vector<float>& edges = region.column_edges;
  const std::vector<Extent> extents = column_extents(region);
  table.header_rows = region.rows.size() >= 2 ? 1 : 0;
  for (const SpanRow& row : region.rows) {
    std::vector<std::vector<std::string>> words(edges.size());
    for (const TextSpan& span : row.spans) words[column_of_span(span, extents, region)].push_back(trimmed(span.text));
    TableRow table_row;
    for (const std::vector<std::string>& cell : words) table_row.cells.push_back(table_cell_from_words(cell));
    table_row.is_header = table.rows.empty() && table.header_rows != 0;
    table.rows.push_back(std::move(table_row));
  }
  std::vector<float> widths;
  for (std::size_t index = 0; index < edges.size(); ++index) {
    widths.push_back((index + 1 < edges.size() ? edges[index + 1] : region.right) - edges[index]);
  }
  table.column_widths = std::move(widths);
  return table;
}

}  // namespace veltrane
