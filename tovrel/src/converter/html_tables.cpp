// Tables: which of a page's tables are collected into Markdown tables (those holding no table),
// and the collecting of their caption, rows and cells. Apart from the blocks because a collected
// table's text goes to its cells, never to the document, until the table ends.

#include <algorithm>

#include "converter/html_walker.hpp"
#include "converter/unicode_text.hpp"

namespace tovrel::html {

namespace {

// Browsers cap colspan at 1,000 as well.
constexpr std::size_t MAX_COLSPAN = 1000;

std::string render_collected_table(HtmlTable& table, bool markdown) {
  TableRow& header = markdown ? table.header : table.header_plain;
  std::vector<TableRow>& rows = markdown ? table.rows : table.rows_plain;
  TableRow header_row;
  std::vector<TableRow> body;
  if (!header.empty()) {
    header_row = header;
    body = rows;
  } else if (!rows.empty()) {
    header_row = rows.front();
    body.assign(rows.begin() + 1, rows.end());
  } else {
    return {};
  }
  if (header_row.empty()) return {};
  // No cell is lost to a narrow header.
  std::size_t width = header_row.size();
  for (const TableRow& row : body) width = std::max(width, row.size());
  header_row.resize(width);
  return markdown ? render_markdown_table(header_row, body) : render_plain_table(header_row, body);
}

}  // namespace

std::unordered_set<const GumboNode*> tables_holding_tables(const GumboNode* root) {
  std::unordered_set<const GumboNode*> holding;
  // Each element with the nearest table around it.
  std::vector<std::pair<const GumboNode*, const GumboNode*>> pending = {{root, nullptr}};
  while (!pending.empty()) {
    auto [current, enclosing_table] = pending.back();
    pending.pop_back();
    if (!is_element(current)) continue;
    if (current->v.element.tag == GUMBO_TAG_TABLE) {
      if (enclosing_table != nullptr) holding.insert(enclosing_table);
      enclosing_table = current;
    }
    const GumboVector& children = current->v.element.children;
    for (unsigned index = 0; index < children.length; ++index) {
      pending.emplace_back(static_cast<const GumboNode*>(children.data[index]), enclosing_table);
    }
  }
  return holding;
}

// The parts of a table being collected; none for an element that is no table part.
std::optional<Opened> HtmlWalker::start_table_part(const GumboElement& element) {
  const GumboTag tag = element.tag;
  const bool part = tag == GUMBO_TAG_TABLE || tag == GUMBO_TAG_CAPTION ||
                    tag == GUMBO_TAG_THEAD || tag == GUMBO_TAG_TBODY ||
                    tag == GUMBO_TAG_TFOOT || tag == GUMBO_TAG_TR || tag == GUMBO_TAG_TD ||
                    tag == GUMBO_TAG_TH;
  if (!part) return std::nullopt;
  if (in_cell()) {
    // Tables holding tables are laid out as blocks, so only stray parts get here.
    space();
    return Opened::Space;
  }
  switch (tag) {
    case GUMBO_TAG_TABLE:
      return std::nullopt;  // a new table replaces this one
    case GUMBO_TAG_CAPTION:
      table_->caption.id = ++last_output_id_;
      table_->collecting = &table_->caption;
      return Opened::Caption;
    case GUMBO_TAG_THEAD:
      table_->in_header_section = true;
      return Opened::Nothing;
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TFOOT:
      table_->in_header_section = false;
      return Opened::Nothing;
    case GUMBO_TAG_TR:
      table_->row.clear();
      table_->row_plain.clear();
      return Opened::Row;
    default: {
      table_->cell = Output{{}, {}, ++last_output_id_};
      table_->colspan = std::clamp<std::uint64_t>(
          parse_count(attribute(element, "colspan")).value_or(1), 1, MAX_COLSPAN);
      table_->collecting = &table_->cell;
      return Opened::Cell;
    }
  }
}

void HtmlWalker::end_cell() {
  HtmlTable& table = *table_;
  table.collecting = nullptr;
  table.row.emplace_back(text::trim_whitespace(table.cell.markdown));
  table.row_plain.emplace_back(text::trim_whitespace(table.cell.plain));
  for (std::size_t extra = 1; extra < table.colspan; ++extra) {
    table.row.emplace_back();
    table.row_plain.emplace_back();
  }
}

void HtmlWalker::end_row() {
  HtmlTable& table = *table_;
  // Only the first row of the header section is the header; later ones are body rows.
  if (table.in_header_section && table.header.empty()) {
    table.header = std::move(table.row);
    table.header_plain = std::move(table.row_plain);
  } else {
    table.rows.push_back(std::move(table.row));
    table.rows_plain.push_back(std::move(table.row_plain));
  }
  table.row.clear();
  table.row_plain.clear();
}

void HtmlWalker::end_table() {
  HtmlTable table = std::move(*table_);
  table_.reset();
  const std::string_view caption = text::trim_whitespace(table.caption.markdown);
  if (!caption.empty()) {
    write_markdown(caption);
    write_plain(text::trim_whitespace(table.caption.plain));
    block_break();
  }
  const std::string rendered = render_collected_table(table, true);
  // A table cannot interrupt a paragraph: inside a list item it needs the empty line before it.
  if (!rendered.empty()) begin_markdown_line();
  append_lines(document_.markdown, rendered, prefix_, false);
  append_lines(document_.plain, render_collected_table(table, false), plain_prefix_, false);
  block_break();
}

}  // namespace tovrel::html
