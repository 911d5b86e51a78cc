#include <gtest/gtest.h>

#include "tovrel/docx.hpp"

namespace tovrel {
namespace {

TEST(HeadingLevelForStyle, Table) {
  const StyleHeadings headings = {{"Titre1", 1}, {"Deep", 9}, {"heading7", 7}};
  const std::vector<std::pair<std::string_view, std::optional<std::uint8_t>>> cases = {
      {"Heading1", 1}, {"heading3", 3}, {"HEADING09", 6}, {"Heading7", 6}, {"heading+2", 2},
      {"Titre1", 1},   {"titre1", std::nullopt},          {"Deep", 6},     {"Heading0", std::nullopt},
      {"Heading10", std::nullopt}, {"Heading 1", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [style, expected] : cases) {
    EXPECT_EQ(heading_level_for_style(style, headings), expected) << style;
  }
}

TEST(ReadToggleProperty, Table) {
  using Attributes = std::vector<std::pair<std::string, std::string>>;
  const std::vector<std::pair<Attributes, bool>> cases = {
      {{}, true},
      {{{"w:val", "true"}}, true},
      {{{"w:val", "1"}}, true},
      {{{"w:val", "on"}}, true},
      {{{"w:val", "off"}}, true},
      {{{"w:val", "false"}}, false},
      {{{"w:val", "FaLsE"}}, false},
      {{{"w:val", "0"}}, false},
      {{{"val", "0"}}, false},
      {{{"w:other", "0"}, {"w:val", "1"}, {"x:val", "0"}}, true},
  };
  for (const auto& [attributes, expected] : cases) {
    EXPECT_EQ(read_toggle_property(attributes), expected);
  }
}

TEST(EmitParagraph, KindsAndSeparators) {
  DocumentOutputs outputs;
  emit_paragraph(ParagraphKind::heading(1), " Title ", " Title ", false, outputs);
  emit_paragraph(ParagraphKind::list_item("1", false, 0), "a", "a", false, outputs);
  emit_paragraph(ParagraphKind::list_item("1", false, 1), "b", "b", true, outputs);
  emit_paragraph(ParagraphKind::heading(2), "Next", "Next", true, outputs);
  emit_paragraph(ParagraphKind::heading(1), "Second", "Second", false, outputs);
  emit_paragraph(ParagraphKind::normal(), "   ", "   ", false, outputs);
  emit_paragraph(ParagraphKind::heading(9), "Deep", "Deep", false, outputs);
  emit_paragraph(ParagraphKind::heading(0), "Zero", "Zero", false, outputs);
  EXPECT_EQ(outputs.markdown,
            "# Title\n\n- a\n  - b\n\n## Next\n\n# Second\n\n###### Deep\n\n# Zero\n\n");
  EXPECT_EQ(outputs.plain_text, "Title\n\na\n  b\n\nNext\n\nSecond\n\nDeep\n\nZero\n\n");
  EXPECT_EQ(outputs.title, "Title");
}

TEST(EmitParagraph, OrderedCountersPerNumberingAndLevelRestartUnderANewParent) {
  DocumentOutputs outputs;
  const std::vector<std::pair<std::string, std::uint8_t>> items = {
      {"1", 0}, {"1", 1}, {"1", 1}, {"1", 0}, {"1", 1}, {"2", 0}, {"1", 0}};
  for (const auto& [id, level] : items) {
    emit_paragraph(ParagraphKind::list_item(id, true, level), "x", "x", true, outputs);
  }
  EXPECT_EQ(outputs.markdown, "1. x\n   1. x\n   2. x\n2. x\n   1. x\n1. x\n3. x\n");
}

TEST(PartFileName, LastComponent) {
  EXPECT_EQ(part_file_name("media/image1.png"), "image1.png");
  EXPECT_EQ(part_file_name("image1.png"), "image1.png");
  EXPECT_EQ(part_file_name("media/"), "");
}

TEST(FindRelationship, ById) {
  const RelationshipMap relationships = {{"rId1", {"a", "t"}}};
  ASSERT_NE(find_relationship(relationships, "rId1"), nullptr);
  EXPECT_EQ(find_relationship(relationships, "rId1")->target, "a");
  EXPECT_EQ(find_relationship(relationships, "rid1"), nullptr);
}

}  // namespace
}  // namespace tovrel
