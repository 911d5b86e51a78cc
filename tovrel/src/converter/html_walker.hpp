#pragma once

// The walk of a parsed page that writes its Markdown and plain text, shared by the files that
// hold its parts: html_walker.cpp (the walk and what each element's start and end do),
// html_blocks.cpp (lines, blocks, quotes, lists, headings, preformatted text), html_inlines.cpp
// (code spans, links, images) and html_tables.cpp (tables collected into Markdown tables).

#include <gumbo.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "tovrel/markdown_writer.hpp"

namespace tovrel::html {

std::string_view attribute(const GumboElement& element, const char* name);

// A decimal attribute value, saturating at the largest Markdown list number; none when it is not
// a number.
std::optional<std::uint64_t> parse_count(std::string_view text);

// Text of the page made safe inside a line of Markdown; a "<" is written as "&lt;" (which would
// open a tag for the Markdown reader).
std::string escape_html_text(std::string_view text);

// Appends text whose lines each need the prefix of the blocks around them.
void append_lines(std::string& buffer, std::string_view text, std::string_view prefix,
                  bool prefix_empty_lines);

inline bool is_element(const GumboNode* node) {
  return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

// The tables that hold another table anywhere inside them: pages use such tables to lay out
// their parts, and a Markdown table cell cannot hold the table inside. Their cells are written
// as blocks, so that the tables inside keep their rows and cells.
std::unordered_set<const GumboNode*> tables_holding_tables(const GumboNode* root);

// What an element's start did, so that its end undoes exactly that.
enum class Opened {
  Nothing, Skip, Block, Space, Heading, Bold, Italic, Code, Pre, PreInCell, Link, LinkInCode, List, Item,
  Quote, Table, Caption, Row, Cell,
};

struct Output {
  std::string markdown;
  std::string plain;
  std::size_t id = 0;
};

struct HtmlTable {
  TableRow header, header_plain;
  std::vector<TableRow> rows, rows_plain;
  TableRow row, row_plain;
  bool in_header_section = false;
  Output cell;
  std::size_t colspan = 1;
  Output caption;
  Output* collecting = nullptr;  // the cell or the caption whose text is being collected
};

struct ListLevel {
  std::uint64_t counter;
  bool ordered;
};

// A block that prefixes the lines inside it: a quote's "> ", or a list item's indentation.
struct ContainerLevel {
  bool quote;
  std::size_t width;
  std::size_t content_start;        // length of the Markdown after an item's marker
  std::size_t plain_content_start;  // and of the plain text after its indentation
};

struct PendingLink {
  std::string target;
  std::size_t start;
  std::size_t output_id;
};

class HtmlWalker {
 public:
  // Walks the page from its root; the outputs are then whole, trimmed documents.
  void walk(const GumboNode* root);

  std::string& markdown() { return document_.markdown; }
  std::string& plain() { return document_.plain; }

 private:
  // The code span written last, while nothing follows it yet.
  struct WrittenCode {
    std::size_t start, end, output_id;
    std::string text;
  };

  bool in_cell() const { return table_ && table_->collecting != nullptr; }
  Output& out() { return in_cell() ? *table_->collecting : document_; }
  bool one_line_only() const { return in_cell() || in_heading_; }

  // html_walker.cpp
  Opened start(const GumboNode& node);
  void end(Opened opened);
  void on_text(std::string_view text);
  void escape_line_start();

  // html_blocks.cpp
  void update_prefixes();
  void begin_markdown_line();
  void begin_plain_line();
  void write_markdown(std::string_view piece);
  void write_plain(std::string_view piece);
  void space();
  void line_break();
  static void end_line(std::string& buffer);
  void block_break();
  void end_item_block();
  void push_container(bool quote, std::size_t width);
  void pop_container();
  Opened start_heading(GumboTag tag);
  void end_heading();
  Opened start_list(const GumboElement& element);
  Opened start_item();
  Opened start_pre();
  void end_pre();
  void write_pre_text(std::string_view text);
  void write_line_break();

  // html_inlines.cpp
  Opened start_code();
  void restart_code();
  void end_code();
  Opened start_link(const GumboElement& element);
  void end_link();
  void write_image(const GumboElement& element);

  // html_tables.cpp
  std::optional<Opened> start_table_part(const GumboElement& element);
  void end_cell();
  void end_row();
  void end_table();

  Output document_;
  std::optional<HtmlTable> table_;
  std::vector<ListLevel> lists_;
  std::vector<ContainerLevel> containers_;
  std::string prefix_;
  std::string plain_prefix_;
  bool in_heading_ = false;
  std::size_t heading_markdown_start_ = 0;
  std::size_t heading_plain_start_ = 0;
  unsigned heading_level_ = 1;
  std::optional<PendingLink> pending_link_;
  std::size_t skip_depth_ = 0;
  std::size_t pre_depth_ = 0;
  std::size_t code_depth_ = 0;
  std::size_t code_start_ = 0;
  std::size_t code_output_ = 0;
  std::optional<WrittenCode> previous_code_;
  bool first_line_of_block_ = true;
  bool item_block_ended_ = false;  // a block of the innermost list item ended, another may follow
  std::size_t pre_fence_at_ = 0;
  std::string pre_text_;
  std::size_t last_output_id_ = 0;
  std::unordered_set<const GumboNode*> layout_tables_;
};

}  // namespace tovrel::html
