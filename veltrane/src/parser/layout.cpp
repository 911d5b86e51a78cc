#include "veltrane/layout.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "parser/unicode_text.hpp"
#include "veltrane/log.hpp"

namespace veltrane {
namespace {

constexpr std::string_view LOG_TARGET = "veltrane::parser::layout";
constexpr float DEFAULT_BODY_SIZE = 12;
constexpr float HEADING_SIZE_MARGIN = 0.5f;  // a size key above body + this is a heading size
constexpr float HEADING_LINE_MARGIN = 1.5f;  // a line at body + this or more is a heading
constexpr float HEADING_LEVEL_SLACK = 0.5f;
constexpr std::uint8_t MAX_HEADING_LEVEL = 6;
constexpr std::uint8_t UNMATCHED_HEADING_LEVEL = 5;
constexpr float SAME_LINE_FRACTION = 0.3f;    // of the span's font size
constexpr float WORD_GAP_FRACTION = 0.2f;     // of the character width
constexpr float MIN_TWO_COLUMN_WIDTH = 250;
constexpr float BIN_WIDTH = 3;
// Coordinates far outside any page would ask for millions of bins: such a page is one column.
constexpr std::uint64_t MAX_BINS = std::uint64_t{1} << 20;
// Bins that no more than a sixth of the page's lines cross count as empty, so that a centred
// title or a page number between the columns does not hide the gap.
constexpr std::size_t NOISE_LINE_DIVISOR = 6;
constexpr float MIN_GAP_CANDIDATE = 10;
constexpr float MIN_GAP = 12;
constexpr float MIN_COLUMN_WIDTH = 80;
constexpr float COLUMN_MARGIN = 10;
constexpr std::size_t MIN_COLUMN_LINES = 5;
constexpr float FULL_LINE_FRACTION = 0.5f;    // of the column's width
constexpr float DEFAULT_LINE_SPACING = 12;
// Raised and lowered text (superscripts, subscripts) is set this much smaller than its line at
// most, within this share of the line's size above or below its baseline.
constexpr float SCRIPT_SIZE_RATIO = 0.85f;
constexpr float SCRIPT_SHIFT = 0.5f;
constexpr float PARAGRAPH_GAP_FACTOR = 1.5f;
constexpr float PARAGRAPH_SIZE_CHANGE = 1.0f;
constexpr float PARAGRAPH_INDENT_CHANGE = 20.0f;

template <typename... Arguments>
void debug(const char* pattern, Arguments... arguments) {
  char line[256];
  std::snprintf(line, sizeof line, pattern, arguments...);
  log_line(LogLevel::Debug, LOG_TARGET, line);
}

// Sort keys that cannot be compared count as equal.
bool greater(float left, float right) { return left > right; }
bool less(float left, float right) { return left < right; }

bool starts_with_space(std::string_view text) { return text.starts_with(" ") || text.starts_with("\u00A0"); }
bool ends_with_space(std::string_view text) { return text.ends_with(" ") || text.ends_with("\u00A0"); }

// Truncates towards zero into 0..limit, as the bins count; a negative or NaN value gives 0.
std::uint64_t bin_of(float value, std::uint64_t limit) {
  if (!(value > 0)) return 0;
  if (value >= static_cast<float>(limit)) return limit;
  return static_cast<std::uint64_t>(value);
}

float right_of(const TextSpan& span) { return span.x + span.width; }
float centre_of(const TextSpan& span) { return span.x + span.width * 0.5f; }

std::vector<Column> single_column(float min_x, float max_right) {
  return {Column{0, min_x - COLUMN_MARGIN, max_right + COLUMN_MARGIN}};
}

struct Gap {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
  std::uint64_t distance = std::numeric_limits<std::uint64_t>::max();
  float width() const { return static_cast<float>(length) * BIN_WIDTH; }
};

// The widest run of empty bins in the middle 70% of the page, preferring runs near the middle.
Gap best_gap(const std::vector<std::size_t>& bins, std::size_t noise) {
  const std::uint64_t count = bins.size();
  const std::uint64_t window_start = 15 * count / 100;
  const std::uint64_t window_end = 85 * count / 100;
  Gap best;
  const auto consider = [&](std::uint64_t start, std::uint64_t length) {
    const Gap run{start, length, 0};
    if (run.width() < MIN_GAP_CANDIDATE) return;
    const std::int64_t offset = static_cast<std::int64_t>(start + length / 2) - static_cast<std::int64_t>(count / 2);
    const std::uint64_t distance = static_cast<std::uint64_t>(offset < 0 ? -offset : offset);
    if (run.width() > 1.5f * best.width() || (run.width() >= 0.7f * best.width() && distance < best.distance)) {
      best = {start, length, distance};
    }
  };
  std::uint64_t run_start = 0;
  std::uint64_t run_length = 0;
  for (std::uint64_t index = window_start; index < window_end; ++index) {
    if (bins[index] <= noise) {
      if (run_length == 0) run_start = index;
      ++run_length;
    } else if (run_length > 0) {
      consider(run_start, run_length);
      run_length = 0;
    }
  }
  if (run_length > 0) consider(run_start, run_length);
  return best;
}

std::size_t column_of(const TextSpan& span, const std::vector<Column>& columns) {
  for (const Column& column : columns) {
    const auto inside = [&](float value) { return value >= column.left && value <= column.right; };
    if (inside(span.x) || inside(centre_of(span))) return column.index;
  }
  return 0;
}

// The spans of each line, as indices in reading order: baselines within 0.3 of a span's size of
// the line's first baseline share a line.
std::vector<std::vector<std::size_t>> baseline_members(const std::vector<TextSpan>& spans) {
  std::vector<std::size_t> order(spans.size());
  for (std::size_t index = 0; index < order.size(); ++index) order[index] = index;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (greater(spans[a].y, spans[b].y)) return true;
    if (greater(spans[b].y, spans[a].y)) return false;
    return less(spans[a].x, spans[b].x);
  });
  std::vector<std::vector<std::size_t>> lines;
  float reference = 0;
  for (const std::size_t index : order) {
    const TextSpan& span = spans[index];
    if (lines.empty() || !(SAME_LINE_FRACTION * span.font_size >= std::abs(span.y - reference))) {
      lines.emplace_back();
      reference = span.y;
    }
    lines.back().push_back(index);
  }
  return lines;
}

struct LineExtent {
  float y = 0;
  float size = 0;  // the largest of its spans
  float left = 0;
  float right = 0;
};

LineExtent extent_of(const std::vector<TextSpan>& spans, const std::vector<std::size_t>& members) {
  const TextSpan& first = spans[members.front()];
  LineExtent extent{first.y, first.font_size, first.x, right_of(first)};
  for (const std::size_t index : members) {
    extent.size = std::max(extent.size, spans[index].font_size);
    extent.left = std::min(extent.left, spans[index].x);
    extent.right = std::max(extent.right, right_of(spans[index]));
  }
  return extent;
}

// Whether the small line is raised or lowered text of the line beside it: a superscript, a
// subscript, an index of a formula, set smaller within half the line's size of its baseline,
// starting within its width or right after its end (a power at the end of a formula runs on
// past the line's last sign).
bool scripts_of(const LineExtent& small, const LineExtent& line) {
  return small.size <= SCRIPT_SIZE_RATIO * line.size && std::abs(small.y - line.y) <= SCRIPT_SHIFT * line.size &&
         small.left >= line.left - line.size && small.left <= line.right + line.size;
}

// The lines by baseline, with each line of raised or lowered smaller text joined to the line it
// belongs to (the nearer of the lines above and below it that it fits).
std::vector<std::vector<std::size_t>> line_members(const std::vector<TextSpan>& spans) {
  std::vector<std::vector<std::size_t>> lines = baseline_members(spans);
  std::vector<LineExtent> extents;
  for (const std::vector<std::size_t>& members : lines) extents.push_back(extent_of(spans, members));
  std::vector<std::optional<std::size_t>> joined_to(lines.size());
  std::vector<bool> is_target(lines.size(), false);
  for (std::size_t index = 0; index < lines.size(); ++index) {
    if (is_target[index]) continue;
    std::optional<std::size_t> best;
    for (const std::size_t other : {index - 1, index + 1}) {
      if (other >= lines.size() || joined_to[other] || !scripts_of(extents[index], extents[other])) continue;
      if (!best || std::abs(extents[other].y - extents[index].y) < std::abs(extents[*best].y - extents[index].y)) best = other;
    }
    joined_to[index] = best;
    if (best) is_target[*best] = true;
  }
  std::vector<std::vector<std::size_t>> merged;
  std::vector<std::size_t> position(lines.size());
  for (std::size_t index = 0; index < lines.size(); ++index) {
    if (joined_to[index]) continue;
    position[index] = merged.size();
    merged.push_back(lines[index]);
  }
  for (std::size_t index = 0; index < lines.size(); ++index) {
    if (!joined_to[index]) continue;
    std::vector<std::size_t>& target = merged[position[*joined_to[index]]];
    target.insert(target.end(), lines[index].begin(), lines[index].end());
  }
  return merged;
}

// Each span to its column, except that a line whose spans run on across the split without a
// gap (a header, a page number) stays whole in the column of its first span.
std::vector<std::vector<TextSpan>> assign_spans(std::vector<TextSpan> spans, const std::vector<Column>& columns) {
  std::vector<std::size_t> chosen(spans.size());
  for (std::size_t index = 0; index < spans.size(); ++index) chosen[index] = column_of(spans[index], columns);
  for (std::vector<std::size_t> line : line_members(spans)) {
    std::stable_sort(line.begin(), line.end(), [&](std::size_t a, std::size_t b) { return less(spans[a].x, spans[b].x); });
    bool runs_across = false;
    for (std::size_t position = 1; position < line.size() && !runs_across; ++position) {
      const TextSpan& before = spans[line[position - 1]];
      const TextSpan& after = spans[line[position]];
      runs_across = chosen[line[position - 1]] != chosen[line[position]] && after.x - right_of(before) < MIN_GAP / 2;
    }
    if (!runs_across) continue;
    for (const std::size_t index : line) chosen[index] = chosen[line.front()];
  }
  std::vector<std::vector<TextSpan>> by_column(columns.size());
  for (std::size_t index = 0; index < spans.size(); ++index) by_column[chosen[index]].push_back(std::move(spans[index]));
  return by_column;
}

// Two columns of prose, not a table of two columns: each holds enough lines, most of them
// filling at least half its width.
bool columns_hold_prose(const std::vector<TextSpan>& spans, const std::vector<Column>& columns) {
  const std::vector<std::vector<TextSpan>> by_column = assign_spans(spans, columns);
  for (std::size_t index = 0; index < columns.size(); ++index) {
    const std::vector<TextLine> lines = group_spans_into_lines(by_column[index]);
    if (lines.size() < MIN_COLUMN_LINES) return false;
    const float width = columns[index].right - columns[index].left;
    const auto full = std::count_if(lines.begin(), lines.end(), [&](const TextLine& line) {
      return right_of(line.spans.back()) - line.spans.front().x >= FULL_LINE_FRACTION * width;
    });
    if (2 * static_cast<std::size_t>(full) <= lines.size()) return false;
  }
  return true;
}

// The page's extent, and for each 3-point bin the number of lines that cross it (a line's spans
// count once per bin); no bins when the page is too narrow for two columns, or absurdly wide.
struct BinnedPage {
  float min_x = 0;
  float max_right = 0;
  std::vector<std::size_t> bins;
  std::size_t lines = 0;
};

BinnedPage bin_page(const std::vector<TextSpan>& spans) {
  BinnedPage page{spans.front().x, right_of(spans.front()), {}, 0};
  for (const TextSpan& span : spans) {
    page.min_x = std::min(page.min_x, span.x);
    page.max_right = std::max(page.max_right, right_of(span));
  }
  const float content_width = page.max_right - page.min_x;
  if (!(content_width >= MIN_TWO_COLUMN_WIDTH)) return page;
  const std::uint64_t last_bin = bin_of(content_width / BIN_WIDTH, std::numeric_limits<std::uint64_t>::max());
  if (last_bin >= MAX_BINS) return page;
  const std::vector<TextLine> lines = group_spans_into_lines(spans);
  page.lines = lines.size();
  page.bins.assign(last_bin + 1, 0);
  std::vector<std::size_t> last_line(last_bin + 1, std::numeric_limits<std::size_t>::max());
  for (std::size_t line = 0; line < lines.size(); ++line) {
    for (const TextSpan& span : lines[line].spans) {
      const std::uint64_t first = bin_of((span.x - page.min_x) / BIN_WIDTH, MAX_BINS);
      const std::uint64_t last = std::min(last_bin, bin_of((right_of(span) - page.min_x) / BIN_WIDTH, MAX_BINS));
      for (std::uint64_t bin = first; bin <= last; ++bin) {
        if (last_line[bin] != line) ++page.bins[bin];
        last_line[bin] = line;
      }
    }
  }
  return page;
}

// Two columns split at the best gap among bins crossed by at most `noise` lines, or none.
std::optional<std::vector<Column>> split_at_gap(const std::vector<TextSpan>& spans, const BinnedPage& page, std::size_t noise) {
  const float content_width = page.max_right - page.min_x;
  const Gap gap = best_gap(page.bins, noise);
  debug("Best gap: width=%.1fpt at x=%.1f, page_width=%.1f", gap.width(),
        static_cast<float>(gap.start) * BIN_WIDTH + page.min_x, content_width);
  if (gap.width() < MIN_GAP) {
    debug("Gap too small (< 12pt), treating as single column");
    return std::nullopt;
  }
  const float split = (static_cast<float>(gap.length) * 0.5f + static_cast<float>(gap.start)) * BIN_WIDTH + page.min_x;
  debug("Column widths: left=%.1f, right=%.1f", split - page.min_x, page.max_right - split);
  if (split - page.min_x < MIN_COLUMN_WIDTH || page.max_right - split < MIN_COLUMN_WIDTH) {
    debug("Column too narrow, treating as single column");
    return std::nullopt;
  }
  const auto left_count = static_cast<std::size_t>(
      std::count_if(spans.begin(), spans.end(), [&](const TextSpan& span) { return centre_of(span) < split; }));
  const std::size_t right_count = spans.size() - left_count;
  debug("Spans: left=%zu, right=%zu, total=%zu", left_count, right_count, spans.size());
  const std::size_t required = std::max<std::size_t>(2, spans.size() / 10);
  if (left_count < required || right_count < required) {
    debug("Spans too imbalanced, treating as single column");
    return std::nullopt;
  }
  std::vector<Column> columns = {{0, page.min_x - COLUMN_MARGIN, split}, {1, split, page.max_right + COLUMN_MARGIN}};
  if (!columns_hold_prose(spans, columns)) {
    debug("Columns hold too few full lines, treating as single column");
    return std::nullopt;
  }
  return columns;
}

// First with truly empty bins; then, when that fails, letting a few crossing lines (a centred
// title, a page number) count as noise.
std::vector<Column> decide_columns(const std::vector<TextSpan>& spans) {
  if (spans.empty()) return {};
  const BinnedPage page = bin_page(spans);
  if (page.bins.empty()) return single_column(page.min_x, page.max_right);
  if (auto columns = split_at_gap(spans, page, 0)) return std::move(*columns);
  const std::size_t noise = page.lines / NOISE_LINE_DIVISOR;
  if (noise > 0) {
    if (auto columns = split_at_gap(spans, page, noise)) return std::move(*columns);
  }
  return single_column(page.min_x, page.max_right);
}

}  // namespace

std::string_view block_type_name(BlockType type) {
  switch (type) {
    case BlockType::Heading: return "Heading";
    case BlockType::Paragraph: return "Paragraph";
    case BlockType::ListItem: return "ListItem";
    case BlockType::Unknown: return "Unknown";
  }
  return "Unknown";
}

void record_font_size(FontSizeStats& stats, float font_size) {
  const float scaled = font_size * 10;
  std::int32_t key = 0;
  if (scaled >= static_cast<float>(std::numeric_limits<std::int32_t>::max())) key = std::numeric_limits<std::int32_t>::max();
  else if (scaled <= static_cast<float>(std::numeric_limits<std::int32_t>::min())) key = std::numeric_limits<std::int32_t>::min();
  else if (!std::isnan(scaled)) key = static_cast<std::int32_t>(scaled);
  ++stats.histogram[key];
}

void compute_body_font_size(FontSizeStats& stats) {
  stats.heading_sizes.clear();
  if (stats.histogram.empty()) {
    stats.body_size = DEFAULT_BODY_SIZE;
    return;
  }
  // Equally frequent sizes: the smallest key wins, so the choice does not depend on hashing.
  std::int32_t body_key = 0;
  std::size_t body_count = 0;
  for (const auto& [key, count] : stats.histogram) {
    if (count > body_count || (count == body_count && key < body_key)) {
      body_key = key;
      body_count = count;
    }
  }
  stats.body_size = static_cast<float>(body_key) / 10.0f;
  for (const auto& [key, count] : stats.histogram) {
    const float size = static_cast<float>(key) / 10.0f;
    if (size > stats.body_size + HEADING_SIZE_MARGIN) stats.heading_sizes.push_back(size);
  }
  std::sort(stats.heading_sizes.begin(), stats.heading_sizes.end(), greater);
}

void classify_heading_lines(std::vector<TextLine>& lines, const FontSizeStats& stats) {
  for (TextLine& line : lines) {
    if (!(line.font_size >= stats.body_size + HEADING_LINE_MARGIN)) continue;
    std::uint8_t level = UNMATCHED_HEADING_LEVEL;
    for (std::size_t rank = 0; rank < stats.heading_sizes.size(); ++rank) {
      if (line.font_size >= stats.heading_sizes[rank] - HEADING_LEVEL_SLACK) {
        level = static_cast<std::uint8_t>(std::min<std::size_t>(rank + 1, MAX_HEADING_LEVEL));
        break;
      }
    }
    line.heading = true;
    line.heading_level = level;
  }
}

TextLine build_text_line(std::vector<TextSpan> spans) {
  std::stable_sort(spans.begin(), spans.end(), [](const TextSpan& a, const TextSpan& b) { return less(a.x, b.x); });
  TextLine line;
  line.y = spans.front().y;
  line.x = spans.front().x;
  double weighted = 0;
  std::size_t bytes = 0;
  for (const TextSpan& span : spans) {
    weighted += static_cast<double>(span.text.size()) * span.font_size;
    bytes += span.text.size();
  }
  line.font_size = bytes > 0 ? static_cast<float>(weighted / static_cast<double>(bytes)) : spans.front().font_size;
  line.spans = std::move(spans);
  return line;
}

std::vector<TextLine> group_spans_into_lines(std::vector<TextSpan> spans) {
  std::vector<TextLine> lines;
  for (const std::vector<std::size_t>& members : line_members(spans)) {
    std::vector<TextSpan> line;
    for (const std::size_t index : members) line.push_back(std::move(spans[index]));
    lines.push_back(build_text_line(std::move(line)));
  }
  return lines;
}

std::string join_line_spans(const std::vector<TextSpan>& spans) {
  if (spans.empty()) return {};
  std::string text = spans.front().text;
  for (std::size_t index = 1; index < spans.size(); ++index) {
    const TextSpan& previous = spans[index - 1];
    const TextSpan& current = spans[index];
    const std::size_t characters = unicode::code_point_count(current.text);
    const float character_width = current.width > 0 && characters > 0 ? current.width / static_cast<float>(characters)
                                                                       : current.font_size * 0.5f;
    const float gap = current.x - (previous.x + previous.width);
    const bool both_cjk = !previous.text.empty() && !current.text.empty() &&
                          unicode::is_cjk(unicode::last_code_point(previous.text)) && unicode::is_cjk(unicode::first_code_point(current.text));
    if (gap > WORD_GAP_FRACTION * character_width && !both_cjk && !ends_with_space(previous.text) &&
        !starts_with_space(current.text)) {
      text += ' ';
    }
    text += current.text;
  }
  return text;
}

std::vector<Column> find_columns(const std::vector<TextSpan>& spans) {
  std::vector<Column> columns = decide_columns(spans);
  debug("Detected %zu columns", columns.size());
  for (const Column& column : columns) debug("  Column %zu: left=%.1f, right=%.1f", column.index, column.left, column.right);
  return columns;
}

std::vector<std::vector<TextSpan>> split_into_columns(std::vector<TextSpan> spans) {
  const std::vector<Column> columns = find_columns(spans);
  if (columns.size() < 2) return {std::move(spans)};
  std::vector<std::vector<TextSpan>> by_column = assign_spans(std::move(spans), columns);
  debug("Spans per column: [%zu, %zu]", by_column[0].size(), by_column[1].size());
  return by_column;
}

std::vector<TextLine> detect_columns(std::vector<TextSpan> spans) {
  std::vector<TextLine> lines;
  if (spans.empty()) return lines;
  for (std::vector<TextSpan>& column : split_into_columns(std::move(spans))) {
    for (TextLine& line : group_spans_into_lines(std::move(column))) lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<LayoutBlock> group_lines_into_paragraphs(std::vector<TextLine> lines) {
  std::vector<LayoutBlock> blocks;
  if (lines.empty()) return blocks;
  double spacing_sum = 0;
  std::size_t spacing_count = 0;
  for (std::size_t index = 0; index + 1 < lines.size(); ++index) {
    const float difference = std::abs(lines[index].y - lines[index + 1].y);
    if (difference > 0.1f) {
      spacing_sum += difference;
      ++spacing_count;
    }
  }
  const float spacing = spacing_count > 0 ? static_cast<float>(spacing_sum / static_cast<double>(spacing_count)) : DEFAULT_LINE_SPACING;
  for (TextLine& line : lines) {
    bool opens = blocks.empty();
    if (!opens) {
      const TextLine& previous = blocks.back().lines.back();
      opens = line.heading || previous.heading || std::abs(previous.y - line.y) > PARAGRAPH_GAP_FACTOR * spacing ||
              std::abs(previous.font_size - line.font_size) > PARAGRAPH_SIZE_CHANGE ||
              std::abs(previous.x - line.x) > PARAGRAPH_INDENT_CHANGE;
    }
    if (opens) blocks.emplace_back();
    blocks.back().lines.push_back(std::move(line));
  }
  for (LayoutBlock& block : blocks) {
    for (const TextLine& line : block.lines) {
      if (!line.heading) continue;
      if (block.block_type != BlockType::Heading || line.heading_level < block.heading_level) {
        block.heading_level = line.heading_level;
      }
      block.block_type = BlockType::Heading;
    }
  }
  return blocks;
}

}  // namespace veltrane
