#pragma once

// The measures and steps shared by the files that find a page's tables: table_detector.cpp
// (the detection from a page's spans to its regions, and a region made a table),
// table_cell_pieces.cpp (rows of spans and the pieces of one cell joined),
// table_column_edges.cpp (where columns start, and which column a span is in),
// table_row_checks.cpp (runs of rows on the edges, and whether they hold together),
// table_list_checks.cpp (lists whose markers or terms line up like a table's columns) and
// table_header_rows.cpp (a header row above the rows, and what makes two columns a table).

#include <cstddef>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "veltrane/tables.hpp"

namespace veltrane::table_detector {

inline constexpr float ALIGNMENT_TOLERANCE = 5.0f;

// The spans a joined cell piece was made of, by the piece's place and text.
using PieceKey = std::tuple<float, float, std::string>;
using CellPieces = std::map<PieceKey, std::vector<TextSpan>>;

// A column's extent, from its leftmost start to its rightmost end.
using Extent = std::pair<float, float>;

// A run of matching rows, and the row just above it when that one did not match.
struct CandidateRun {
  std::vector<SpanRow> rows;
  std::optional<SpanRow> above;
  std::optional<SpanRow> below;
};

// table_detector.cpp
void debug(const std::string& message);
std::string list_text(const std::vector<float>& values);
std::string trimmed(std::string_view text);

template <typename... Arguments>
std::string format(const char* pattern, Arguments... arguments) {
  char line[512];
  std::snprintf(line, sizeof line, pattern, arguments...);
  return line;
}

// table_cell_pieces.cpp
std::vector<SpanRow> group_rows(std::vector<TextSpan> spans, float tolerance);
PieceKey key_of(const TextSpan& span);
void join_cell_pieces(std::vector<SpanRow>& rows, CellPieces& pieces);

// table_column_edges.cpp
bool near_an_edge(float x, const std::vector<float>& edges);
std::size_t nearest_edge(float x, const std::vector<float>& edges);
std::size_t column_for(float x, const std::vector<float>& edges, float right);
std::vector<Extent> column_extents(const TableRegion& region);
float overlap(const TextSpan& span, const Extent& extent);
std::size_t column_of_span(const TextSpan& span, const std::vector<Extent>& extents, const TableRegion& region);

// table_row_checks.cpp
std::vector<CandidateRun> candidate_runs(std::vector<SpanRow> rows, const std::vector<float>& edges,
                                         const TableDetectorConfig& config, const CellPieces& pieces);
void trim_single_cell_rows(std::vector<SpanRow>& rows, const std::vector<float>& edges);
bool mostly_multi_cell(const TableRegion& region);
bool columns_hang_together(const TableRegion& region);
bool is_numbered_listing(const CandidateRun& run, const CellPieces& pieces);

// table_list_checks.cpp
std::string first_piece_text(const SpanRow& row, const CellPieces& pieces);
bool opens_with_bullet(const SpanRow& row, const CellPieces& pieces);
bool looks_like_list(const TableRegion& region, const CellPieces& pieces);
bool is_term_list(const TableRegion& region);

// table_header_rows.cpp
bool has_table_evidence(const TableRegion& region, const std::optional<SpanRow>& header_above, std::size_t page_rows);
bool heads_columns(const SpanRow& row, const TableRegion& region);

}  // namespace veltrane::table_detector
