#include "veltrane/tables.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>

#include <unicode/uchar.h>

#include "parser/unicode_text.hpp"
#include "veltrane/layout.hpp"
#include "veltrane/log.hpp"
#include "veltrane/structure.hpp"

namespace veltrane {
namespace {

constexpr std::string_view LOG_TARGET = "veltrane::parser::table_detector";
constexpr float BUCKET_WIDTH = 5;
constexpr float ALIGNMENT_TOLERANCE = 5.0f;
constexpr float COLUMN_SLACK = 10;
constexpr float LAST_COLUMN_REACH = 100;
constexpr float LIST_THRESHOLD = 0.5f;
constexpr float POSITION_TOLERANCE = 0.1f;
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
// A region stays only when at least this share of its rows fill two cells or more.
constexpr float MULTI_CELL_ROW_SHARE = 0.5f;
// A header row stands at most this many of the table's row spacings above its first row.
constexpr float MAX_HEADER_GAP_ROWS = 1.6f;
// A header set in a size this much larger or smaller than its rows is set apart from them.
constexpr float HEADER_SIZE_CHANGE = 0.5f;
// A sheet's page holds its rows and a running header and footer (the sheet's name, the page).
constexpr std::size_t MAX_SHEET_RUNNING_ROWS = 2;

void debug(const std::string& message) { log_line(LogLevel::Debug, LOG_TARGET, "TableDetector: " + message); }

template <typename... Arguments>
std::string format(const char* pattern, Arguments... arguments) {
  char line[512];
  std::snprintf(line, sizeof line, pattern, arguments...);
  return line;
}

// A number as a debug list shows it: the shortest form, with at least one decimal.
std::string decimal_text(float value) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  std::string text(buffer, end);
  if (text.find_first_of(".ein") == std::string::npos) text += ".0";
  return text;
}

std::string list_text(const std::vector<float>& values) {
  std::string text = "[";
  for (std::size_t index = 0; index < values.size(); ++index) text += (index ? ", " : "") + decimal_text(values[index]);
  return text + "]";
}

std::int32_t bucket_of(float x) {
  const float scaled = std::round(x / BUCKET_WIDTH);  // halves away from zero
  if (std::isnan(scaled)) return 0;
  if (scaled >= static_cast<float>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (scaled <= static_cast<float>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(scaled);
}

std::string trimmed(std::string_view text) { return unicode::trim_white_space(text); }

std::vector<SpanRow> group_rows(std::vector<TextSpan> spans, float tolerance) {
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

using PieceKey = std::tuple<float, float, std::string>;
using CellPieces = std::map<PieceKey, std::vector<TextSpan>>;

PieceKey key_of(const TextSpan& span) { return {span.x, span.y, span.text}; }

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

// Joins the touching spans of each row into one span per cell piece, recording what each
// joined span was made of.
void join_cell_pieces(std::vector<SpanRow>& rows, CellPieces& pieces) {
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

bool near_an_edge(float x, const std::vector<float>& edges) {
  return std::any_of(edges.begin(), edges.end(), [x](float edge) { return std::abs(x - edge) <= ALIGNMENT_TOLERANCE; });
}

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

std::size_t nearest_edge(float x, const std::vector<float>& edges) {
  std::size_t nearest = 0;
  for (std::size_t index = 1; index < edges.size(); ++index) {
    if (std::abs(edges[index] - x) < std::abs(edges[nearest] - x)) nearest = index;
  }
  return nearest;
}

// The column a span's x falls in, by each column's reach, else by the nearest edge.
std::size_t column_for(float x, const std::vector<float>& edges, float right) {
  for (std::size_t index = 0; index < edges.size(); ++index) {
    const float from = edges[index] - COLUMN_SLACK;
    const float to = index + 1 < edges.size() ? edges[index + 1] - COLUMN_SLACK : right + LAST_COLUMN_REACH - COLUMN_SLACK;
    if (x >= from && x < to) return index;
  }
  return nearest_edge(x, edges);
}

bool is_punctuation_only(std::string_view text) {
  for (const char32_t c : unicode::code_points(text)) {
    if (!unicode::is_white_space(c) && !u_ispunct(static_cast<UChar32>(c))) return false;
  }
  return true;
}

using Extent = std::pair<float, float>;

// Each column's extent over the spans that start at its edge. A column set flush right has its
// edge where most of its cells start, so a shorter number starts right of it and a longer
// header left of it: both are placed by what they lie over, not by where they start.
std::vector<Extent> column_extents(const TableRegion& region) {
  std::vector<Extent> extents(region.column_edges.size(), {std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest()});
  for (const SpanRow& row : region.rows) {
    for (const TextSpan& span : row.spans) {
      for (std::size_t column = 0; column < extents.size(); ++column) {
        if (!(std::abs(span.x - region.column_edges[column]) <= ALIGNMENT_TOLERANCE)) continue;
        extents[column].first = std::min(extents[column].first, span.x);
        extents[column].second = std::max(extents[column].second, span.x + span.width);
      }
    }
  }
  return extents;
}

float overlap(const TextSpan& span, const Extent& extent) {
  return std::min(span.x + span.width, extent.second) - std::max(span.x, extent.first);
}

// The column whose cells the span lies over most, else the column its x falls in.
std::size_t column_of_span(const TextSpan& span, const std::vector<Extent>& extents, const TableRegion& region) {
  std::optional<std::size_t> best;
  for (std::size_t column = 0; column < extents.size(); ++column) {
    if (overlap(span, extents[column]) > 0 && (!best || overlap(span, extents[column]) > overlap(span, extents[*best]))) best = column;
  }
  return best ? *best : column_for(span.x, region.column_edges, region.right);
}

// A list of terms, not a table: two columns, a bold term in the first of every row and plain
// text in the second (a manual page's tagged paragraphs whose tags fit before the text's
// indent). A table with bold row names has its header row bold across.
bool is_term_list(const TableRegion& region) {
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

// Two columns are a table only with evidence that a list of terms (a tag or a reference before
// its text, a bibliography) does not give: a header row set apart from the rows, a column of
// figures, or rows that are all of their page but its running lines, as a sheet's are, none
// of them the wrapped text of the row above.
bool has_table_evidence(const TableRegion& region, const std::optional<SpanRow>& header_above, std::size_t page_rows) {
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

// Whether the rows tie all the columns together, each span with a letter or digit taken to the
// edge nearest its start: two objects side by side (a table beside a formula, each filling its
// own columns in rows that interleave by height, a brace's pieces between them) are no one table.
bool columns_hang_together(const TableRegion& region) {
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

// The text of the row's leftmost piece, as written before its pieces were joined: a bullet
// joined with the text after it is still a bullet.
std::string first_piece_text(const SpanRow& row, const CellPieces& pieces) {
  if (row.spans.empty()) return {};
  const TextSpan* leftmost = &row.spans.front();
  for (const TextSpan& span : row.spans) {
    if (span.x < leftmost->x) leftmost = &span;
  }
  const auto joined = pieces.find(key_of(*leftmost));
  return trimmed(joined != pieces.end() ? joined->second.front().text : leftmost->text);
}

bool opens_with_bullet(const SpanRow& row, const CellPieces& pieces) { return is_bullet(first_piece_text(row, pieces)); }

bool looks_like_list(const TableRegion& region, const CellPieces& pieces) {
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

// Rows that fill one cell at either end of a run are the prose around a table.
void trim_single_cell_rows(std::vector<SpanRow>& rows, const std::vector<float>& edges) {
  float right = 0;
  for (const SpanRow& row : rows) {
    for (const TextSpan& span : row.spans) right = std::max(right, span.x + span.width);
  }
  while (!rows.empty() && cells_filled(rows.back(), edges, right) < 2) rows.pop_back();
  std::size_t first = 0;
  while (first < rows.size() && cells_filled(rows[first], edges, right) < 2) ++first;
  rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(first));
}

bool mostly_multi_cell(const TableRegion& region) {
  const auto multi = std::count_if(region.rows.begin(), region.rows.end(), [&](const SpanRow& row) {
    return cells_filled(row, region.column_edges, region.right) >= 2;
  });
  return static_cast<float>(multi) >= MULTI_CELL_ROW_SHARE * static_cast<float>(region.rows.size());
}

// A run of matching rows, and the row just above it when that one did not match.
struct CandidateRun {
  std::vector<SpanRow> rows;
  std::optional<SpanRow> above;
  std::optional<SpanRow> below;
};

std::vector<CandidateRun> candidate_runs(std::vector<SpanRow> rows, const std::vector<float>& edges,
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

std::optional<long> line_number(const SpanRow& row, const CellPieces& pieces) {
  const std::string text = first_piece_text(row, pieces);
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A piece of a listing with numbered lines: the run's first column counts up by one from row to
// row, and the numbering goes on in the row above or below it (a table's own row numbers start
// and end with the table) or the text after the numbers starts at the listing's indents.
bool is_numbered_listing(const CandidateRun& run, const CellPieces& pieces) {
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

// Whether the row names the region's columns: a span over each of as many columns, none over
// two, close above the first row. Headers set flush left over numbers set flush right start
// left of their column's edge, so the row is matched by overlap, not by its left edges.
bool heads_columns(const SpanRow& row, const TableRegion& region) {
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

std::vector<float> cluster_column_edges(const TableDetectorConfig& config, const std::vector<SpanRow>& rows) {
  const auto multi_span_rows =
      static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [](const SpanRow& row) { return row.spans.size() >= 2; }));
  debug(format("%zu rows have 2+ spans", multi_span_rows));
  std::map<std::int32_t, std::size_t> votes;
  std::size_t threshold = 0;
  const bool per_row = multi_span_rows >= config.min_rows;
  if (!per_row) {
    for (const SpanRow& row : rows) {
      for (const TextSpan& span : row.spans) ++votes[bucket_of(span.x)];
    }
    threshold = std::max<std::size_t>(2, static_cast<std::size_t>(config.edge_occurrence_ratio * static_cast<float>(rows.size())));
  } else {
    for (const SpanRow& row : rows) {
      if (row.spans.size() < 2) continue;
      std::set<std::int32_t> buckets;
      for (const TextSpan& span : row.spans) buckets.insert(bucket_of(span.x));
      for (const std::int32_t bucket : buckets) ++votes[bucket];
    }
    threshold = std::max<std::size_t>(2, static_cast<std::size_t>(config.edge_occurrence_ratio * static_cast<float>(multi_span_rows)));
    std::string counts = "{";
    for (const auto& [bucket, count] : votes) counts += (counts.size() > 1 ? ", " : "") + std::to_string(bucket) + ": " + std::to_string(count);
    debug(format("min_occurrences = %zu, edge_counts = %s}", threshold, counts.c_str()));
  }
  std::vector<float> edges;
  for (const auto& [bucket, count] : votes) {  // ascending by bucket
    if (count < threshold) continue;
    const float edge = static_cast<float>(bucket) * BUCKET_WIDTH;
    if (edges.empty() || edge >= edges.back() + config.min_column_gap) edges.push_back(edge);
  }
  if (per_row) debug("merged column edges = " + list_text(edges));
  return edges;
}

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
