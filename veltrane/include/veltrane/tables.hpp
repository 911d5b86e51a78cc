#pragma once

// Tables found from the way the left edges of a page's spans line up. Nothing here fails.

#include <cstddef>
#include <unordered_set>
#include <vector>

#include "veltrane/document.hpp"
#include "veltrane/text_spans.hpp"

namespace veltrane {

struct TableDetectorConfig {
  std::size_t min_rows = 2;
  std::size_t min_columns = 2;
  std::size_t max_columns = 6;
  float row_tolerance = 0.4f;          // of a span's font size, from the row's first baseline
  float edge_occurrence_ratio = 0.3f;  // of the rows voting for an edge, and of a row's spans on edges
  float min_column_gap = 15.0f;
};

struct SpanRow {
  std::vector<TextSpan> spans;
  float y = 0;  // the mean of the spans' y
};

struct TableRegion {
  std::vector<float> column_edges;  // ascending
  std::vector<SpanRow> rows;        // top row first
  float top = 0;
  float bottom = 0;
  float left = 0;
  float right = 0;
};

struct TableDetection {
  std::vector<TableRegion> regions;        // top to bottom
  std::unordered_set<std::size_t> consumed;  // indices into the page's spans
};

TableDetection detect_tables(const std::vector<TextSpan>& spans, const TableDetectorConfig& config);
std::vector<float> cluster_column_edges(const TableDetectorConfig& config, const std::vector<SpanRow>& rows);
Table build_table(const TableRegion& region);

}  // namespace veltrane
