/*
 * Blocks and table cells are built with the model's helper functions and compared as whole values,
 * which catches a difference in fields that are not checked singly. Default-constructed pages and
 * documents are checked as well.
 */
#include <gtest/gtest.h>

#include "veltrane/document.hpp"

namespace veltrane {
namespace {

// Throws if the block is empty or its first inline is not text, which fails the calling test.
std::string only_text(const TextBlock& block) {
  EXPECT_EQ(block.inlines.size(), 1u);
  return std::get<InlineText>(block.inlines.at(0)).text;
}

TEST(DocumentModel, HeadingAndParagraphDifferOnlyInLevel) {
  TextBlock heading = heading_block("  Intro *as is*  ", 2);
  const TextBlock paragraph = plain_text_block("  Intro *as is*  ");
  EXPECT_EQ(heading.heading_level, std::optional<std::uint8_t>(2));
  EXPECT_FALSE(paragraph.heading_level);
  EXPECT_FALSE(paragraph.list);
  EXPECT_EQ(only_text(paragraph), "  Intro *as is*  ");
  EXPECT_EQ(std::get<InlineText>(paragraph.inlines[0]), InlineText{.text = "  Intro *as is*  "});
  // Once the level is cleared the two blocks must be equal, so no other field may depend on being
  // a heading.
  heading.heading_level.reset();
  EXPECT_EQ(heading, paragraph);
}

TEST(DocumentModel, CellsFromWordsJoinWithSingleSpaces) {
  const struct {
    std::vector<std::string> words;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{"a", "", "b"}, "a  b"},
      {{"one"}, "one"},
      {{" x", "y "}, " x y "},
  };
  // Empty words keep their separators: "a", "" and "b" give two spaces between the letters. No
  // words still give one block with empty text.
  for (const auto& item : cases) {
    const TableCell cell = table_cell_from_words(item.words);
    ASSERT_EQ(cell.content.size(), 1u);
    EXPECT_EQ(only_text(cell.content[0]), item.text);
    EXPECT_FALSE(cell.content[0].heading_level);
    EXPECT_EQ(cell.alignment, CellAlignment::Default);
    EXPECT_EQ(cell.rowspan, 1);
    EXPECT_EQ(cell.colspan, 1);
    EXPECT_EQ(cell, table_cell_from_text(item.text));
  }
}

TEST(DocumentModel, PageDefaultsToLetterSizeAndOutlineStartsAbsent) {
  const Page page;
  EXPECT_EQ(page.width, 612);
  EXPECT_EQ(page.height, 792);
  const PdfDocument document;
  EXPECT_FALSE(document.outline);
  EXPECT_TRUE(document.images.empty());
}

}  // namespace
}  // namespace veltrane
