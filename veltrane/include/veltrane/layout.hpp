#pragma once

// Lines, columns, headings and paragraphs of one page's spans. Nothing here fails.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "veltrane/text_spans.hpp"

namespace veltrane {

struct TextLine {
  std::vector<TextSpan> spans;  // x ascending
  float y = 0;                  // of the leftmost span
  float x = 0;
  float font_size = 0;          // the spans' sizes weighted by their texts' byte lengths
  bool heading = false;
  std::uint8_t heading_level = 0;
};

struct Column {
  std::size_t index = 0;  // from 0, left to right
  float left = 0;
  float right = 0;
};

// Font sizes of one page.
struct FontSizeStats {
  std::unordered_map<std::int32_t, std::size_t> histogram;  // size × 10, truncated, to span count
  float body_size = 0;
  std::vector<float> heading_sizes;  // largest first
};

enum class BlockType : std::uint8_t { Heading, Paragraph, ListItem, Unknown };
std::string_view block_type_name(BlockType type);

struct LayoutBlock {
  std::vector<TextLine> lines;  // reading order
  BlockType block_type = BlockType::Paragraph;
  std::uint8_t heading_level = 0;  // 0 for a paragraph
};

void record_font_size(FontSizeStats& stats, float font_size);
void compute_body_font_size(FontSizeStats& stats);

// One column, or two when a gap splits the page into two columns of real text (each at least
// MIN_COLUMN_LINES lines, most of them filling half the column's width).
std::vector<Column> find_columns(const std::vector<TextSpan>& spans);
// The spans of each column, column 0 first; one list for a single column.
std::vector<std::vector<TextSpan>> split_into_columns(std::vector<TextSpan> spans);
// The page's lines in reading order: column 0's lines, then column 1's.
std::vector<TextLine> detect_columns(std::vector<TextSpan> spans);

std::vector<TextLine> group_spans_into_lines(std::vector<TextSpan> spans);
TextLine build_text_line(std::vector<TextSpan> spans);
std::string join_line_spans(const std::vector<TextSpan>& spans);

void classify_heading_lines(std::vector<TextLine>& lines, const FontSizeStats& stats);
std::vector<LayoutBlock> group_lines_into_paragraphs(std::vector<TextLine> lines);

}  // namespace veltrane
