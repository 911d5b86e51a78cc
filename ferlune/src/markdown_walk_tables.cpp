// Tables: rows and cells collected while the parser is inside them, each cell's runs its paragraph,
// every row given the header's number of cells when the table ends.

#include "markdown_walk.hpp"

#include <variant>

namespace ferlune::markdown_walk {

void start_table(DocxWriter& writer, const MD_BLOCK_TABLE_DETAIL& detail) {
  writer.table.emplace();
  writer.table->table.columns = detail.col_count;
}

void start_row(DocxWriter& writer) {
  if (!writer.table) return;
  TableRow row;
  row.header = writer.table->in_head;
  writer.table->table.rows.push_back(std::move(row));
}

void start_cell(DocxWriter& writer, MD_ALIGN align) {
  if (!writer.table || writer.table->table.rows.empty()) return;
  writer.table->table.rows.back().cells.emplace_back();
  writer.table->cell_align = align;
}

// Ends a cell: its runs become its paragraph, aligned as its column says.
void end_cell(DocxWriter& writer) {
  if (!writer.table || writer.table->table.rows.empty() || writer.table->table.rows.back().cells.empty()) return;
  flush_paragraph(writer);
  auto& cell = writer.table->table.rows.back().cells.back();
  if (cell.paragraphs.empty()) cell.paragraphs.push_back(new_paragraph(writer));
}

// Every row gets the header's number of cells, each with at least one paragraph.
void end_table(DocxWriter& writer) {
  if (!writer.table) return;
  Table table = std::move(writer.table->table);
  writer.table.reset();
  if (table.columns == 0 && !table.rows.empty()) table.columns = table.rows.front().cells.size();
  for (TableRow& row : table.rows) {
    row.cells.resize(table.columns);
    for (TableCell& cell : row.cells) {
      if (cell.paragraphs.empty()) {
        Paragraph empty;
        empty.tight = true;
        cell.paragraphs.push_back(std::move(empty));
      }
    }
  }
  if (table.columns == 0) return;
  // Word joins tables that touch into one; an empty paragraph keeps them apart.
  if (!writer.blocks.empty() && std::holds_alternative<Table>(writer.blocks.back())) {
    writer.blocks.emplace_back(Paragraph{});
  }
  writer.blocks.emplace_back(std::move(table));
}

}  // namespace ferlune::markdown_walk
