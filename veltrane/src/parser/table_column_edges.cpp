// Column edges: the starts that enough rows share, voted for in buckets a few points wide, and
// the column a span is in, by where it starts or by the cells it lies over. Apart from the row
// checks, which only ask which column a span falls in.

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "parser/table_detector.hpp"

namespace veltrane {

using namespace table_detector;

namespace {

constexpr float BUCKET_WIDTH = 5;

constexpr float COLUMN_SLACK = 10;
constexpr float LAST_COLUMN_REACH = 100;

std::int32_t bucket_of(float x) {
  const float scaled = std::round(x / BUCKET_WIDTH);  // halves away from zero
  if (std::isnan(scaled)) return 0;
  if (scaled >= static_cast<float>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (scaled <= static_cast<float>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(scaled);
}

}  // namespace

bool table_detector::near_an_edge(float x, const std::vector<float>& edges) {
  return std::any_of(edges.begin(), edges.end(), [x](float edge) { return std::abs(x - edge) <= ALIGNMENT_TOLERANCE; });
}

std::size_t table_detector::nearest_edge(float x, const std::vector<float>& edges) {
  std::size_t nearest = 0;
  for (std::size_t index = 1; index < edges.size(); ++index) {
    if (std::abs(edges[index] - x) < std::abs(edges[nearest] - x)) nearest = index;
  }
  return nearest;
}

// The column a span's x falls in, by each column's reach, else by the nearest edge.
std::size_t table_detector::column_for(float x, const std::vector<float>& edges, float right) {
  for (std::size_t index = 0; index < edges.size(); ++index) {
    const float from = edges[index] - COLUMN_SLACK;
    const float to = index + 1 < edges.size() ? edges[index + 1] - COLUMN_SLACK : right + LAST_COLUMN_REACH - COLUMN_SLACK;
    if (x >= from && x < to) return index;
  }
  return nearest_edge(x, edges);
}

// Each column's extent over the spans that start at its edge. A column set flush right has its
// edge where most of its cells start, so a shorter number starts right of it and a longer
// header left of it: both are placed by what they lie over, not by where they start.
std::vector<Extent> table_detector::column_extents(const TableRegion& region) {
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

float table_detector::overlap(const TextSpan& span, const Extent& extent) {
  return std::min(span.x + span.width, extent.second) - std::max(span.x, extent.first);
}

// The column whose cells the span lies over most, else the column its x falls in.
std::size_t table_detector::column_of_span(const TextSpan& span, const std::vector<Extent>& extents, const TableRegion& region) {
  std::optional<std::size_t> best;
  for (std::size_t column = 0; column < extents.size(); ++column) {
    if (overlap(span, extents[column]) > 0 && (!best || overlap(span, extents[column]) > overlap(span, extents[*best]))) best = column;
  }
  return best ? *best : column_for(span.x, region.column_edges, region.right);
}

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

}  // namespace veltrane
