/*
 * Checks the steps between a parsed paragraph and the output text: the heading level of a style,
 * on/off properties, the emission of paragraphs, and two small lookups. Tests of emit_paragraph
 * run a sequence of calls on one DocumentOutputs, because numbering, nesting and separators depend
 * on what was emitted before. Independent cases start with a fresh one.
 */
#include <gtest/gtest.h>

#include "tovrel/docx.hpp"

namespace tovrel {
namespace {

TEST(HeadingLevelForStyle, Table) {
  const StyleHeadings headings = {{"Titre1", 1}, {"Deep", 9}, {"heading7", 7}};
  // Styles named "heading" plus a number match in any letter case, with numbers 7 to 9 lowered to
  // 6, while 0 and 10 are refused rather than clamped. Ids from the map must match exactly, so
  // "titre1" finds nothing, and a mapped 9 is also lowered to 6.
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
  // A property without a value is on. Only "0" and "false", in any letter case, turn it off, so
  // "off" still reads as on. The prefix is ignored and the first attribute called val decides: in
  // the last case w:val wins over the later x:val.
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
  // The fourth argument is true here for calls that follow a list item. An item ends with a single
  // newline, so the blank line before "Next" has to come from the heading's own call.
  emit_paragraph(ParagraphKind::heading(1), " Title ", " Title ", false, outputs);
  emit_paragraph(ParagraphKind::list_item("1", false, 0), "a", "a", false, outputs);
  emit_paragraph(ParagraphKind::list_item("1", false, 1), "b", "b", true, outputs);
  emit_paragraph(ParagraphKind::heading(2), "Next", "Next", true, outputs);
  emit_paragraph(ParagraphKind::heading(1), "Second", "Second", false, outputs);
  // A paragraph of spaces writes nothing, not even a separator. The levels below are clamped to
  // the range 1 to 6: 9 gives six marks and 0 gives one.
  emit_paragraph(ParagraphKind::normal(), "   ", "   ", false, outputs);
  emit_paragraph(ParagraphKind::heading(9), "Deep", "Deep", false, outputs);
  emit_paragraph(ParagraphKind::heading(0), "Zero", "Zero", false, outputs);
  EXPECT_EQ(outputs.markdown,
            "# Title\n\n- a\n  - b\n\n## Next\n\n# Second\n\n###### Deep\n\n# Zero\n\n");
  EXPECT_EQ(outputs.plain_text, "Title\n\na\n  b\n\nNext\n\nSecond\n\nDeep\n\nZero\n\n");
  // The first level 1 heading sets the title, trimmed; "Second" and "Zero" do not replace it.
  EXPECT_EQ(outputs.title, "Title");
}

TEST(EmitParagraph, OrderedCountersPerNumberingAndLevelRestartUnderANewParent) {
  DocumentOutputs outputs;
  // List 1 counts 1 at level 0, then 1 and 2 at level 1. The next level 0 item is 2 and restarts
  // level 1 at 1. List 2 has its own counter, and after it list 1 carries on with 3.
  const std::vector<std::pair<std::string, std::uint8_t>> items = {
      {"1", 0}, {"1", 1}, {"1", 1}, {"1", 0}, {"1", 1}, {"2", 0}, {"1", 0}};
  for (const auto& [id, level] : items) {
    emit_paragraph(ParagraphKind::list_item(id, true, level), "x", "x", true, outputs);
  }
  EXPECT_EQ(outputs.markdown, "1. x\n   1. x\n   2. x\n2. x\n   1. x\n1. x\n3. x\n");
}

// Markdown nests an item only when it is indented past its parent's marker: three columns under
// "1. ", four under "10. ", two under "- ".
TEST(EmitParagraph, NestedListsIndentByTheParentMarker) {
  struct Item {
    std::string id;
    bool ordered;
    std::uint8_t level;
    std::string text;
  };
  struct Case {
    std::string_view name;
    std::vector<Item> items;
    std::string_view expected;
  };
  std::vector<Item> ten_then_child;
  // Ten items bring the parent's marker to "10. ", so k is indented by 4 columns, and l by 4 plus
  // the 3 of k's own "1. ", which makes 7.
  for (char letter = 'a'; letter <= 'j'; ++letter) ten_then_child.push_back({"1", true, 0, std::string(1, letter)});
  ten_then_child.push_back({"1", true, 1, "k"});
  ten_then_child.push_back({"1", true, 2, "l"});
  // Indents add up the marker widths of the open parents. In the skipped-level case x, at level 3,
  // nests directly under a; y at level 1 then closes x and lands at the same two columns.
  const std::vector<Case> cases = {
      {"levels 0 1 1 0 1",
       {{"1", true, 0, "a"}, {"1", true, 1, "b"}, {"1", true, 1, "c"}, {"1", true, 0, "d"}, {"1", true, 1, "e"}},
       "1. a\n   1. b\n   2. c\n2. d\n   1. e\n"},
      {"bullets under numbers",
       {{"1", true, 0, "a"}, {"2", false, 1, "b"}, {"2", false, 1, "c"}, {"1", true, 0, "d"}},
       "1. a\n   - b\n   - c\n2. d\n"},
      {"numbers under bullets, restarted by a bullet of another list",
       {{"1", false, 0, "a"}, {"2", true, 1, "b"}, {"2", true, 1, "c"}, {"1", false, 0, "d"}, {"2", true, 1, "e"}},
       "- a\n  1. b\n  2. c\n- d\n  1. e\n"},
      {"counters of ten and more", ten_then_child,
       "1. a\n2. b\n3. c\n4. d\n5. e\n6. f\n7. g\n8. h\n9. i\n10. j\n    1. k\n       1. l\n"},
      {"three kinds deep", {{"1", true, 0, "a"}, {"1", false, 1, "b"}, {"1", true, 2, "c"}},
       "1. a\n   - b\n     1. c\n"},
      {"a skipped level nests one step", {{"1", false, 0, "a"}, {"1", false, 3, "x"}, {"1", false, 1, "y"}},
       "- a\n  - x\n  - y\n"},
      {"a deeper item keeps counting while no lower item comes",
       {{"1", true, 0, "a"}, {"1", true, 1, "b"}, {"1", true, 2, "c"}, {"1", true, 1, "d"}},
       "1. a\n   1. b\n      1. c\n   2. d\n"},
  };
  for (const Case& c : cases) {
    DocumentOutputs outputs;
    for (const Item& item : c.items) {
      emit_paragraph(ParagraphKind::list_item(item.id, item.ordered, item.level), item.text, item.text, true,
                     outputs);
    }
    EXPECT_EQ(outputs.markdown, c.expected) << c.name;
  }
}

TEST(EmitParagraph, ABodyParagraphEndsTheNesting) {
  DocumentOutputs outputs;
  emit_paragraph(ParagraphKind::list_item("1", false, 0), "a", "a", false, outputs);
  emit_paragraph(ParagraphKind::normal(), "body", "body", true, outputs);
  // With the list closed there is no parent to nest under, so the Markdown item starts at the
  // margin. The plain text indents by level alone and keeps its two spaces.
  emit_paragraph(ParagraphKind::list_item("1", false, 1), "b", "b", false, outputs);
  EXPECT_EQ(outputs.markdown, "- a\n\nbody\n\n- b\n");
  EXPECT_EQ(outputs.plain_text, "a\n\nbody\n\n  b\n");
}

TEST(EmitParagraph, BreaksAndLineStarts) {
  struct Case {
    ParagraphKind kind;
    std::string_view markdown;
    std::string_view expected;
  };
  // Characters that would start a block are escaped at the start of a line, including after a
  // break. A break becomes a backslash and newline, but a space in a heading, which must fit on
  // one line. A closing "##" after a space would be dropped as heading syntax, so it is escaped;
  // the one in "C#" touches the word and stays.
  const std::vector<Case> cases = {
      {ParagraphKind::normal(), "# not a heading", "\\# not a heading\n\n"},
      {ParagraphKind::normal(), "line\n- not an item", "line\\\n\\- not an item\n\n"},
      {ParagraphKind::heading(2), "two\nlines", "## two lines\n\n"},
      {ParagraphKind::heading(1), "1. Scope", "# 1\\. Scope\n\n"},
      {ParagraphKind::heading(1), "Issue ##", "# Issue \\##\n\n"},
      {ParagraphKind::heading(1), "C#", "# C#\n\n"},
      {ParagraphKind::list_item("1", false, 0), "> quote\nnext", "- \\> quote\\\nnext\n"},
  };
  for (const Case& c : cases) {
    DocumentOutputs outputs;
    emit_paragraph(c.kind, c.markdown, c.markdown, false, outputs);
    EXPECT_EQ(outputs.markdown, c.expected) << c.markdown;
    // Plain text takes its input without escapes and keeps the line break that a Markdown heading
    // gives up. Only the prefix is compared, since separators follow.
    EXPECT_EQ(outputs.plain_text.substr(0, c.markdown.size()), c.markdown);
  }
}

TEST(PartFileName, LastComponent) {
  EXPECT_EQ(part_file_name("media/image1.png"), "image1.png");
  EXPECT_EQ(part_file_name("image1.png"), "image1.png");
  // Nothing follows the last slash, so the name is empty rather than "media".
  EXPECT_EQ(part_file_name("media/"), "");
}

TEST(FindRelationship, ById) {
  const RelationshipMap relationships = {{"rId1", {"a", "t"}}};
  // Stops the test before the pointer is dereferenced. An unknown id gives null, and ids are
  // case-sensitive.
  ASSERT_NE(find_relationship(relationships, "rId1"), nullptr);
  EXPECT_EQ(find_relationship(relationships, "rId1")->target, "a");
  EXPECT_EQ(find_relationship(relationships, "rid1"), nullptr);
}

}  // namespace
}  // namespace tovrel
