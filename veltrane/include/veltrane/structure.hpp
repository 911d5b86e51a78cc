#pragma once

// The structure of the whole document, decided over all its pages at once: the body style,
// headings (from the outline when the document has one, else from the ranking of larger and
// bolder styles), running headers and footers, code listings, contents and index entries,
// paragraphs that run across indents, columns and pages. Nothing here fails.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "veltrane/document.hpp"
#include "veltrane/layout.hpp"

namespace veltrane {

enum class LineKind : std::uint8_t { Body, Heading, Code, Entry, Running };

// One line of a column as the structure stage sees it.
struct StyledLine {
  TextLine line;
  std::string text;      // the spans joined
  float right = 0;       // the right end of its last span
  float bold_share = 0;  // of its characters
  float monospace_share = 0;
  std::size_t characters = 0;  // without white space
  bool indented = false;       // starts right of its column's margin
  bool run_in = false;         // a bold head that opened its paragraph's first line
  LineKind kind = LineKind::Body;
  std::uint8_t level = 0;  // of a heading
  // The outline item a heading line was matched with, so that two items never merge.
  std::optional<std::size_t> outline_item;
};

// A block already placed on the page (a table), kept at its height among the text blocks.
struct PlacedBlock {
  float y = 0;
  Block block;
};

struct ColumnText {
  std::vector<StyledLine> lines;  // top first
  std::vector<PlacedBlock> tables;
  float left = 0;   // the column's text margin
  float right = 0;  // where its full lines end
  float body_left = 0;  // where most of its text starts
};

struct PageText {
  std::uint32_t number = 0;
  std::vector<ColumnText> columns;  // reading order
};

// Document-wide measures: one body size and one ranking of heading styles for every page.
struct DocumentStyle {
  float body_size = 12;
  bool monospace_body = false;  // most text is fixed-pitch: no line is a listing for that
  bool bold_body = false;       // much body-size text is bold: bold lines are no headings
};

StyledLine styled_line(TextLine line);
ColumnText column_text(std::vector<TextLine> lines, std::vector<PlacedBlock> tables);

DocumentStyle measure_style(const std::vector<PageText>& pages);
// Marks the lines that stand at the same place with the same text (numbers aside) on several
// pages, at a page's top or bottom, and no larger than the body.
void mark_running_lines(std::vector<PageText>& pages, const DocumentStyle& style);
// Code, contents and index entries.
void mark_special_lines(std::vector<PageText>& pages, const DocumentStyle& style);
// Headings: the outline's titles at the outline's depth when it matches the pages, the styles
// of the matched lines at the same level elsewhere; without an outline, larger and bold
// margin lines ranked by size and weight.
void mark_headings(std::vector<PageText>& pages, const DocumentStyle& style,
                   const std::optional<std::vector<OutlineItem>>& outline);

// The page's blocks, column by column, tables at their heights.
std::vector<Block> page_structure_blocks(PageText& page, const DocumentStyle& style);

// "Title . . . . 12", "Title ........ iv", "Title … 12": a line of a table of contents.
bool is_contents_entry(std::string_view text);

// Whether the paragraph `next`, first on its column or page, continues `previous`, last on the
// one before; and the joined text (a line-end hyphen before a lower-case letter dropped).
bool continues_paragraph(std::string_view previous, std::string_view next);
std::string join_continued(std::string_view previous, std::string_view next);
// Appends the next paragraph's text to the last block when it continues it; true when it did.
bool merge_continued(std::vector<Block>& before, std::vector<Block>& after);

}  // namespace veltrane
