/*
 * Checks how Markdown tables become Word tables. The body summary gives a table only as rows x
 * columns, header included, which settles whether one is made and how large it is. Cell text,
 * alignment, widths and borders are therefore read from the XML, with describe_paragraph applied
 * to single cells.
 */
#include "ferlune/markdown_to_docx.hpp"

#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "support/markdown_export.hpp"

namespace ferlune::testing {
namespace {

// One dash per column is enough, with or without a colon. The delimiter row itself is not counted,
// so `|a|` over `|-|` is 1x1.
TEST(MarkdownToDocx, ShortDelimiterRowsStillMakeTables) {
  const std::vector<BodyCase> cases = {
      {"one dash", "|a|b|\n|-|-|\n|1|2|", "TABLE 2x2"},
      {"colon and dash", "|a|\n|:-|\n|1|", "TABLE 2x1"},
      {"without outer pipes", "a|b\n-|-:\n1|2", "TABLE 2x2"},
      {"in a block quote", "> |a|\n> |-|", "TABLE 1x1"},
      {"in a fence it stays code", "```\n|a|\n|-|\n```", "CodeBlock [cz20:|a|][BR][cz20:|-|]"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.markdown), c.expected) << c.name;
}

// The last row looks like a delimiter row, but only the line right below the header may be taken
// as one. A dash in the body must come out as the same single dash.
TEST(MarkdownToDocx, DashCellsInATableBodyStayAsWritten) {
  const auto exported = export_ok("|a|b|\n|---|---|\n| - | - |");
  const auto table = exported.document.child("w:document").child("w:body").child("w:tbl");
  const auto body_row = *std::next(table.children("w:tr").begin());
  EXPECT_STREQ(body_row.child("w:tc").child("w:p").child("w:r").child("w:t").text().get(), "-");
}

// The header fixes the number of columns at three. The row with two cells is filled up and the
// fourth cell, "extra", is dropped, so the table stays 3x3.
TEST(MarkdownToDocx, TablesAreWordTables) {
  const auto exported = export_ok("Before\n\n| a | **b** | c |\n|:--|:-:|--:|\n| 1 | 2<br>3 |\n| x | y | z | extra |\n\nNext");
  EXPECT_EQ(describe_body(exported.document), "[Before]\nTABLE 3x3\n[Next]");
  const auto table = exported.document.child("w:document").child("w:body").child("w:tbl");

  // The column widths must add up exactly: 8504 / 3 is 2834 with 2 left over, and that remainder
  // may not be lost.
  int grid_width = 0;
  for (const auto& column : table.child("w:tblGrid").children("w:gridCol")) grid_width += column.attribute("w:w").as_int();
  EXPECT_EQ(grid_width, 8504);
  EXPECT_STREQ(table.child("w:tblPr").child("w:tblBorders").child("w:insideH").attribute("w:val").value(), "single");

  std::vector<pugi::xml_node> rows(table.children("w:tr").begin(), table.children("w:tr").end());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0].child("w:trPr").child("w:tblHeader"));
  EXPECT_FALSE(rows[1].child("w:trPr").child("w:tblHeader"));
  // The order matches `:--`, `:-:` and `--:`. Header cells and the cell added to the short row
  // must follow it too.
  const char* alignments[] = {"left", "center", "right"};
  for (const auto& row : rows) {
    std::vector<pugi::xml_node> cells(row.children("w:tc").begin(), row.children("w:tc").end());
    ASSERT_EQ(cells.size(), 3u);
    for (std::size_t column = 0; column < cells.size(); ++column) {
      // Word expects a paragraph in every cell, so even the added cell must have one, with no text
      // in it.
      const auto paragraph = cells[column].child("w:p");
      ASSERT_TRUE(paragraph);
      EXPECT_STREQ(paragraph.child("w:pPr").child("w:jc").attribute("w:val").value(), alignments[column]);
    }
  }
  EXPECT_EQ(testing::describe_paragraph(rows[0].child("w:tc").child("w:p")), "[b:a]");
  EXPECT_EQ(testing::describe_paragraph(std::next(rows[0].children("w:tc").begin())->child("w:p")), "[b:b]");
  EXPECT_EQ(testing::describe_paragraph(std::next(rows[1].children("w:tc").begin())->child("w:p")), "[2][BR][3]");
  EXPECT_EQ(testing::describe_paragraph(std::next(rows[1].children("w:tc").begin(), 2)->child("w:p")), "");
}

// A table inside a list item is written as a block of its own after the item's paragraph. Between
// two tables the summary shows an empty line, the paragraph that separates them; without it Word
// would join them into one table.
TEST(MarkdownToDocx, TableAtTheEndInsideAListItemAndNextToAnother) {
  EXPECT_EQ(body_of("| a | b |\n|---|---|\n| 1 | 2 |"), "TABLE 2x2");
  EXPECT_EQ(body_of("- item\n\n  | a |\n  |---|\n  | 1 |"), "ListParagraph list1.0 ind720 [item]\nTABLE 2x1");
  EXPECT_EQ(body_of("| a |\n|---|\n\n| b |\n|---|"), "TABLE 1x1\n\nTABLE 1x1");
}

}  // namespace
}  // namespace ferlune::testing
