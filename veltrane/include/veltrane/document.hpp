#pragma once

// The parsed document: plain values that own everything below them and refer to nothing of the
// PDF once the parse has returned.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace veltrane {

// A calendar date with a time of day to the second and no time zone; always valid.
struct DateTime {
  int year = 1970;
  std::uint8_t month = 1;
  std::uint8_t day = 1;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

enum class ListNumbering : std::uint8_t { Decimal, LowerAlpha, UpperAlpha, LowerRoman, UpperRoman };

struct ListItemInfo {
  std::optional<std::uint32_t> number;
  bool unordered = false;
  ListNumbering numbering = ListNumbering::Decimal;
  std::uint8_t level = 0;

  friend bool operator==(const ListItemInfo&, const ListItemInfo&) = default;
};

struct InlineText {
  std::string text;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikethrough = false;
  bool superscript = false;
  bool subscript = false;

  friend bool operator==(const InlineText&, const InlineText&) = default;
};

struct InlineLineBreak {
  friend bool operator==(const InlineLineBreak&, const InlineLineBreak&) = default;
};

struct InlineLink {
  std::string text;
  std::string url;
  std::optional<std::string> title;

  friend bool operator==(const InlineLink&, const InlineLink&) = default;
};

struct InlineImage {
  std::string src;
  std::optional<std::string> alt;

  friend bool operator==(const InlineImage&, const InlineImage&) = default;
};

using InlineElement = std::variant<InlineText, InlineLineBreak, InlineLink, InlineImage>;

// A paragraph when it has neither a list item nor a heading level.
struct TextBlock {
  std::vector<InlineElement> inlines;
  std::optional<ListItemInfo> list;
  std::optional<std::uint8_t> heading_level;  // 1 to 6

  friend bool operator==(const TextBlock&, const TextBlock&) = default;
};

enum class CellAlignment : std::uint8_t { Default, Center, Right, Left };

struct TableCell {
  std::vector<TextBlock> content;
  CellAlignment alignment = CellAlignment::Default;
  std::uint8_t rowspan = 1;
  std::uint8_t colspan = 1;

  friend bool operator==(const TableCell&, const TableCell&) = default;
};

struct TableRow {
  std::vector<TableCell> cells;
  bool is_header = false;

  friend bool operator==(const TableRow&, const TableRow&) = default;
};

struct Table {
  std::vector<TableRow> rows;
  std::optional<std::vector<float>> column_widths;  // points, one per column
  std::uint8_t header_rows = 0;

  friend bool operator==(const Table&, const Table&) = default;
};

struct ImageBlock {
  std::optional<std::string> alt;
  std::string src;

  friend bool operator==(const ImageBlock&, const ImageBlock&) = default;
};

struct HorizontalRule {
  friend bool operator==(const HorizontalRule&, const HorizontalRule&) = default;
};
struct Spacer {
  friend bool operator==(const Spacer&, const Spacer&) = default;
};
struct Break {
  friend bool operator==(const Break&, const Break&) = default;
};
struct RawBlock {
  std::string text;

  friend bool operator==(const RawBlock&, const RawBlock&) = default;
};

// Lines set in a fixed-pitch font, one under the other: written as they stand, line breaks and
// indentation kept.
struct CodeBlock {
  std::string text;  // lines joined with "\n"

  friend bool operator==(const CodeBlock&, const CodeBlock&) = default;
};

using Block = std::variant<TextBlock, Table, ImageBlock, HorizontalRule, Spacer, Break, RawBlock, CodeBlock>;

inline constexpr float DEFAULT_PAGE_WIDTH = 612;   // US Letter, when a page has no usable MediaBox
inline constexpr float DEFAULT_PAGE_HEIGHT = 792;

struct Page {
  std::vector<Block> blocks;  // top of the page first
  std::uint32_t number = 0;   // 1-based, in the page tree
  float width = DEFAULT_PAGE_WIDTH;
  float height = DEFAULT_PAGE_HEIGHT;
};

struct OutlineItem {
  std::string title;
  std::vector<OutlineItem> children;
  std::optional<std::uint32_t> page;
  std::uint8_t level = 0;

  friend bool operator==(const OutlineItem&, const OutlineItem&) = default;
};

struct ImageResource {
  std::string data;  // the stream's bytes, decoded or raw
  std::string mime_type;
  std::optional<std::string> color_space;
  std::optional<std::uint32_t> width;   // width and height are both present or both absent
  std::optional<std::uint32_t> height;
  std::optional<std::uint8_t> bits_per_component;
};

struct PdfDocument {
  std::string version;
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> subject;
  std::optional<std::string> keywords;
  std::optional<std::string> creator;
  std::optional<std::string> producer;
  std::optional<DateTime> creation_date;
  std::optional<DateTime> modification_date;
  std::uint32_t page_count = 0;  // pages in the page tree, selected or not
  bool encrypted = false;
  std::vector<Page> pages;       // the selected pages, ascending
  // Absent, never empty, when the document has no readable outline item.
  std::optional<std::vector<OutlineItem>> outline;
  std::map<std::string, ImageResource> images;  // "page{number}_{resource name}"
};

// The only ways the parse and the table detection build text blocks and cells. The text is
// kept exactly as given.
TextBlock heading_block(std::string text, std::uint8_t level);
TextBlock plain_text_block(std::string text);
TableCell table_cell_from_text(std::string text);
// Joins the words with one space between neighbours, empty words included.
TableCell table_cell_from_words(const std::vector<std::string>& words);

}  // namespace veltrane
