/*
 * Checks from two sides how Markdown lists become Word numbering. The body summary gives each item
 * as listN.L, numbering N at level L, with its indent, and the numbering part says what that pair
 * looks like and where it starts counting. numbering_level connects the two, taking the same N and
 * L that appear in the summary.
 */
#include "ferlune/markdown_to_docx.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/markdown_export.hpp"

namespace ferlune::testing {
namespace {

// Each item its own paragraph at its own level, the parent before its children: a nested item
// used to be glued onto its parent's paragraph, which sat a level too deep.
TEST(MarkdownToDocx, EveryListItemIsAParagraphAtItsLevel) {
  // The indent is 720 times the level plus one, so level 1 stands at 1440. A second paragraph of
  // an item keeps the indent but has no list number, which would draw another marker. A nested
  // ordered list takes a new numbering yet keeps its depth, hence list2.1, while nested bullets
  // stay in list1. An empty item, or one that opens with a list, still gets a paragraph to carry
  // its marker.
  const std::vector<BodyCase> cases = {
      {"task list with a nested task", "- [ ] open item\n  - [ ] nested open\n- [x] done",
       "ListParagraph list1.0 ind720 [☐ ][open item]\nListParagraph list1.1 ind1440 [☐ ][nested open]\n"
       "ListParagraph list1.0 ind720 [☒ ][done]"},
      {"ordered with a nested ordered list", "1. first\n2. second\n   1. nested\n3. third",
       "ListParagraph list1.0 ind720 [first]\nListParagraph list1.0 ind720 [second]\n"
       "ListParagraph list2.1 ind1440 [nested]\nListParagraph list1.0 ind720 [third]"},
      {"loose item with two paragraphs", "- a\n\n  more\n- b",
       "ListParagraph list1.0 ind720 [a]\nListParagraph ind720 [more]\nListParagraph list1.0 ind720 [b]"},
      {"text after a nested list continues its item", "- a\n  - b\n\n  c",
       "ListParagraph list1.0 ind720 [a]\nListParagraph list1.1 ind1440 [b]\nListParagraph ind720 [c]"},
      {"an empty item still has its paragraph", "- \n- b", "ListParagraph list1.0 ind720\nListParagraph list1.0 ind720 [b]"},
      {"an item that opens with a list", "- - a", "ListParagraph list1.0 ind720\nListParagraph list1.1 ind1440 [a]"},
      {"ten levels stay on the last", "- 1\n" + [] {
         std::string nested;
         // Adds items 2 to 10, each two spaces deeper than its parent: level 3 gives six spaces
         // and "- 4". Word has nine levels, 0 to 8, so the tenth item shares level 8 and the
         // indent 6480 with the ninth.
         for (int level = 1; level < 10; ++level) nested += std::string(static_cast<std::size_t>(level) * 2, ' ') + "- " + std::to_string(level + 1) + "\n";
         return nested;
       }(),
       "ListParagraph list1.0 ind720 [1]\nListParagraph list1.1 ind1440 [2]\nListParagraph list1.2 ind2160 [3]\n"
       "ListParagraph list1.3 ind2880 [4]\nListParagraph list1.4 ind3600 [5]\nListParagraph list1.5 ind4320 [6]\n"
       "ListParagraph list1.6 ind5040 [7]\nListParagraph list1.7 ind5760 [8]\nListParagraph list1.8 ind6480 [9]\n"
       "ListParagraph list1.8 ind6480 [10]"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.markdown), c.expected) << c.name;
}

// The look of one numbering level: its w:numFmt value and its w:lvlText pattern, where %1 stands
// for the counter of the first level and %2 for that of the second.
struct LevelDefinition {
  std::string format;
  std::string text;
};

// Level `level` of the definition numbering `num_id` refers to, and that numbering's start there.
std::pair<LevelDefinition, std::string> numbering_level(const pugi::xml_document& numbering, int num_id, int level) {
  const auto root = numbering.child("w:numbering");
  // A w:num holds no formats itself but points to a w:abstractNum by id, so finding a level takes
  // two lookups.
  const auto num = root.find_child_by_attribute("w:num", "w:numId", std::to_string(num_id).c_str());
  const std::string abstract_id = num.child("w:abstractNumId").attribute("w:val").value();
  const auto abstract = root.find_child_by_attribute("w:abstractNum", "w:abstractNumId", abstract_id.c_str());
  const auto lvl = abstract.find_child_by_attribute("w:lvl", "w:ilvl", std::to_string(level).c_str());
  // The start is read from the w:num and not from the shared definition. That lets two lists of
  // the same look count separately.
  const auto override_level = num.find_child_by_attribute("w:lvlOverride", "w:ilvl", std::to_string(level).c_str());
  // Missing nodes are null handles in pugixml and read as empty strings. A list without an
  // override, such as bullets, therefore returns "" as its start.
  return {{lvl.child("w:numFmt").attribute("w:val").value(), lvl.child("w:lvlText").attribute("w:val").value()},
          override_level.child("w:startOverride").attribute("w:val").value()};
}

TEST(MarkdownToDocx, ListsAreWordNumbering) {
  struct NumberingCase {
    const char* name;
    std::string markdown;
    int num_id;
    int level;
    std::string format;
    std::string text;
    std::string start;
  };
  // The pattern must name the counter of its own level: the nested list at level 1 has "%2.", as
  // "%1." would repeat the parent's number. The start is the first item's number, so `3) a` starts
  // at 3 and keeps its parenthesis. Task items have the format none because their box is written
  // as text in the paragraph.
  const std::vector<NumberingCase> cases = {
      {"bullets", "- a", 1, 0, "bullet", "\u2022", ""},
      {"second level bullets", "- a\n  - b", 1, 1, "bullet", "\u25E6", ""},
      {"third level and below", "- a\n  - b\n    - c", 1, 2, "bullet", "\u25AA", ""},
      {"ordered from one", "1. a", 1, 0, "decimal", "%1.", "1"},
      {"ordered from its own start, with its delimiter", "3) a\n4) b", 1, 0, "decimal", "%1)", "3"},
      {"a nested ordered list counts afresh at its level", "1. a\n\n   7. b", 2, 1, "decimal", "%2.", "7"},
      {"task items carry no marker but their box", "- [ ] a", 1, 0, "none", "", ""},
  };
  for (const auto& c : cases) {
    const auto exported = export_ok(c.markdown);
    const auto numbering = parse_part(exported.entries, "word/numbering.xml");
    const auto [definition, start] = numbering_level(numbering, c.num_id, c.level);
    EXPECT_EQ(definition.format, c.format) << c.name;
    EXPECT_EQ(definition.text, c.text) << c.name;
    EXPECT_EQ(start, c.start) << c.name;
  }
}

// Word counts every numbering of one definition on unless told where to start.
TEST(MarkdownToDocx, EachOrderedListHasANumberingOfItsOwn) {
  // The text between the two ordered lists ends the first, so c belongs to list2; without a start
  // of its own it would be numbered 3. The bullets d and e are parted by a blank line only, which
  // makes them one loose list with a single numbering.
  const auto exported = export_ok("1. a\n2. b\n\ntext\n\n1. c\n\n- d\n\n- e");
  EXPECT_EQ(describe_body(exported.document),
            "ListParagraph list1.0 ind720 [a]\nListParagraph list1.0 ind720 [b]\n[text]\n"
            "ListParagraph list2.0 ind720 [c]\nListParagraph list3.0 ind720 [d]\nListParagraph list3.0 ind720 [e]");
  const auto numbering = parse_part(exported.entries, "word/numbering.xml");
  EXPECT_EQ(numbering_level(numbering, 2, 0).second, "1");
  // Word needs every part declared in the content types, so the declaration is checked along with
  // the part. A document without lists leaves the part out.
  const auto types = parse_part(exported.entries, "[Content_Types].xml");
  EXPECT_TRUE(types.child("Types").find_child_by_attribute("Override", "PartName", "/word/numbering.xml"));
  EXPECT_FALSE(export_ok("no list").entries.contains("word/numbering.xml"));
}

}  // namespace
}  // namespace ferlune::testing
