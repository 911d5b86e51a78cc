// Tables: their rows and cells collected (a table nested in a cell joins that cell), the first row
// written as the header, and the limits on the cells a table and the document may cost. Apart
// from the paragraphs, which only hand a cell their text while a table is open.

#include "converter/docx_body_walker.hpp"

#include <algorithm>

#include "converter/messages.hpp"
#include "converter/unicode_text.hpp"

namespace tovrel {

using namespace docx_body;

namespace {

// What a table may cost in written cells (the header's width times the rows, padding included):
// a short document can declare a very wide header row that every row is then padded to.
constexpr std::size_t MAX_TABLE_CELLS = 1'000'000;
constexpr std::size_t MAX_DOCUMENT_TABLE_CELLS = 10'000'000;

// Tables start after a blank line, or a list item before them takes them in.
void start_block(std::string& output) {
  if (!output.empty() && !output.ends_with("\n\n")) output += '\n';
}

void pad_to_width(TableRow& row, std::size_t width) {
  if (row.size() < width) row.resize(width);
}

}  // namespace

void BodyWalker::start_table() {
  if (table_.in_table) {
    ++table_.nested_depth;
    return;
  }
  table_ = TableState{};
  table_.in_table = true;
}

void BodyWalker::start_row() {
  if (!table_.in_table || table_.nested_depth > 0) return;
  table_.markdown_row.clear();
  table_.plain_row.clear();
  table_.in_row = true;
}

void BodyWalker::start_cell() {
  if (!table_.in_row || table_.nested_depth > 0) return;
  table_.markdown_cell.clear();
  table_.plain_cell.clear();
  table_.cell_paragraphs = 0;
  table_.in_cell = true;
}

void BodyWalker::finish_cell() {
  if (!table_.in_cell || table_.nested_depth > 0) return;
  table_.markdown_row.emplace_back(text::trim_whitespace(table_.markdown_cell));
  table_.plain_row.emplace_back(text::trim_whitespace(table_.plain_cell));
  table_.in_cell = false;
}

void BodyWalker::finish_row() {
  if (!table_.in_row || table_.nested_depth > 0) return;
  table_.markdown_rows.push_back(std::move(table_.markdown_row));
  table_.plain_rows.push_back(std::move(table_.plain_row));
  table_.markdown_row.clear();
  table_.plain_row.clear();
  table_.in_row = false;
}

void BodyWalker::finish_table() {
  if (!table_.in_table) return;
  if (table_.nested_depth > 0) {
    --table_.nested_depth;
    return;
  }
  if (!table_.markdown_rows.empty()) write_table();
  table_ = TableState{};
  after_list_ = false;
  end_list(outputs_);
}

void BodyWalker::write_table() {
  std::vector<TableRow>& markdown_rows = table_.markdown_rows;
  std::vector<TableRow>& plain_rows = table_.plain_rows;
  // The first row is the header and decides the width; a header with merged cells is widened
  // to the widest row so that no row loses cells.
  std::size_t width = 0;
  for (const TableRow& row : markdown_rows) width = std::max(width, row.size());
  ++tables_seen_;
  const std::size_t rows = rows_within_cell_limits(width, markdown_rows.size());
  if (rows == 0) return;
  end_code_block(outputs_);
  pad_to_width(markdown_rows.front(), width);
  pad_to_width(plain_rows.front(), width);
  const std::vector<TableRow> markdown_body(markdown_rows.begin() + 1, markdown_rows.begin() + rows);
  const std::vector<TableRow> plain_body(plain_rows.begin() + 1, plain_rows.begin() + rows);
  start_block(outputs_.markdown);
  start_block(outputs_.plain_text);
  outputs_.markdown += render_markdown_table(markdown_rows.front(), markdown_body) + "\n";
  outputs_.plain_text += render_plain_table(plain_rows.front(), plain_body) + "\n";
}

// How many of the table's rows (header included) fit in the cell limits; the rest are dropped
// with a warning.
std::size_t BodyWalker::rows_within_cell_limits(std::size_t width, std::size_t rows) {
  const std::size_t budget = std::min(MAX_TABLE_CELLS, MAX_DOCUMENT_TABLE_CELLS - table_cells_written_);
  const std::size_t fitting = width == 0 ? rows : std::min(rows, budget / width);
  table_cells_written_ += fitting * width;
  if (fitting < rows) {
    const std::size_t limit = budget == MAX_TABLE_CELLS ? MAX_TABLE_CELLS : MAX_DOCUMENT_TABLE_CELLS;
    warnings_.push_back({WarningCode::ResourceLimitReached, messages::table_cells_exceeded(limit),
                         "table " + std::to_string(tables_seen_)});
  }
  return fitting;
}

}  // namespace tovrel
