// What the writer makes of each kind of Markdown: blocks, runs, lists and tables, and odd input.

#include "ferlune/markdown_to_docx.hpp"

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/markdown_export.hpp"

namespace ferlune::testing {
namespace {

// The text expected for a thematic break, 50 box-drawing dashes. Filling it in a lambda called on
// the spot lets the string be const.
const std::string kRule = [] {
  std::string rule;
  for (int i = 0; i < 50; ++i) rule += "\u2500";
  return rule;
}();

// What each kind of Markdown becomes. Lists are Word lists (their markers live in the numbering
// part), quotes carry a bar, a code block is one paragraph.
TEST(MarkdownToDocx, BlocksAndSpansBecomeTheseParagraphs) {
  // An expected line is one paragraph: its style, then the bookmark, list position, bar colour and
  // indent where it has them, then its runs in brackets. A plain paragraph shows only runs. In
  // "list2.1" the 2 is the numbering and the 1 the level, counted from 0. Each quote or list level
  // adds 720 to the indent, so a list in a quote is at 1440. Prefixes in a run give its format, as
  // in [b:x] for bold or [s:x] for struck text, and [BR] is a line break.
  const std::vector<BodyCase> cases = {
      {"empty text", "", ""},
      {"heading one", "# Title", "Heading1 @h1_title [Title]"},
      {"heading six", "###### Six", "Heading6 @h1_six [Six]"},
      {"empty heading then paragraph", "#\n\npara", "[para]"},
      {"bullets", "- a\n- b", "ListParagraph list1.0 ind720 [a]\nListParagraph list1.0 ind720 [b]"},
      {"ordered list", "1. a\n2. b", "ListParagraph list1.0 ind720 [a]\nListParagraph list1.0 ind720 [b]"},
      {"ordered start and delimiter", "3) a\n4) b", "ListParagraph list1.0 ind720 [a]\nListParagraph list1.0 ind720 [b]"},
      {"nested tight list", "- a\n  - b", "ListParagraph list1.0 ind720 [a]\nListParagraph list1.1 ind1440 [b]"},
      {"nested ordered list", "- a\n  1. b", "ListParagraph list1.0 ind720 [a]\nListParagraph list2.1 ind1440 [b]"},
      {"list in block quote", "> - a", "ListParagraph list1.0 |5B6ABF ind1440 [a]"},
      {"nested quotes", "> a\n>\n> > b\n>\n> c",
       "Quote |5B6ABF ind720 [a]\nQuote |5B6ABF ind1440 [b]\nQuote |5B6ABF ind720 [c]"},
      {"fenced code", "```\nx\ny\n```", "CodeBlock [cz20:x][BR][cz20:y]"},
      {"fenced code with CRLF", "```\r\nx\r\ny\r\n```\r\n", "CodeBlock [cz20:x][BR][cz20:y]"},
      {"empty fenced code", "```\n```", ""},
      {"blank line in code", "```\nx\n\ny\n```", "CodeBlock [cz20:x][BR][cz20:][BR][cz20:y]"},
      {"code in a tight item", "- item\n  ```\n  code\n  ```", "ListParagraph list1.0 ind720 [item]\nCodeBlock ind720 [cz20:code]"},
      {"strike", "~~x~~", "[s:x]"},
      {"task items", "- [ ] a\n- [x] b", "ListParagraph list1.0 ind720 [☐ ][a]\nListParagraph list1.0 ind720 [☒ ][b]"},
      {"link", "[t](https://example.com/)", "[L:t]"},
      {"link to a fragment no heading has keeps its text", "[t](#part)", "[t]"},
      {"inline formatting tags", "a <b>bold</b> c", "[a ][b:bold][ c]"},
      {"other inline tags dropped, text kept", "a <span class=\"x\">in</span> c", "[a in c]"},
      {"html block as its text", "<div>\nx\n</div>", "[x]"},
      {"html comment block", "<!-- note -->", ""},
      {"code in strong", "**a `c` b**", "[b:a ][c:c][b: b]"},
      {"soft break", "a\nb", "[a][ ][b]"},
      {"hard break", "a  \nb", "[a][BR][b]"},
      {"thematic break", "a\n\n---\n\nb", "[a]\n[#999999:" + kRule + "]\n[b]"},
      {"ordinary image keeps its description", "a ![desc](pic.png) b", "[a desc b]"},
      {"tab in text", "a\tb", "[a\tb]"},
      {"footnote reference stays text", "x[^1]", "[x[^1]]"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.markdown), c.expected) << c.name;
}

// Whatever the text, a document comes out: a construct the writer cannot lay out is its text.
TEST(MarkdownToDocx, OddInputStillGivesADocument) {
  // These rows ask for no particular result, only for a document. Among them are unfinished
  // footnotes, formulas and tags, formulas with hundreds of open braces that would strain a
  // recursive reader, and text that looks like the markers the Markdown preparation uses.
  const std::vector<std::string> inputs = {
      "[^1]:", "[^]: x", "x[^1]\n\n[^1]:", "$", "$$", "$$\n$$", "$\\frac{$", "$\\frac{a}$", "> [!NOTE]",
      "> [!NOTE]\n> > [!TIP]", "- [ ]", "<sub><sup>x", "</b></b>x", std::string(200, '{') + "$" + std::string(200, '{') + "$",
      "$" + std::string(500, '{') + "x$", "# \xEE\x80\x80" "9" "\xEE\x80\x81", "\xEE\x80\x82" "0" "\xEE\x80\x81",
      "| $a|b$ |\n|---|\n| c |", "<details>\n<summary>S</summary>\n\nbody\n\n</details>",
  };
  for (const auto& input : inputs) {
    const auto docx = markdown_to_docx(input, {});
    // Ends the test at the first input that fails, since the result is dereferenced next.
    ASSERT_TRUE(docx) << input;
    const auto entries = read_zip_entries(*docx);
    for (const auto& [name, bytes] : entries) {
      // The parsed part is not kept; the call is there so that each XML part is read once as XML.
      if (name.ends_with(".xml") || name.ends_with(".rels")) parse_part(entries, name);
    }
  }
}

// --- md4c's gaps -----------------------------------------------------------------------

TEST(MarkdownToDocx, EntitiesAndNullCharactersAreDecoded) {
  // A numeric reference that names no valid character, such as 0, a surrogate or a value above
  // 10FFFF, becomes U+FFFD, while an unknown name stays as typed. The row with the null character
  // gives its length of 3, as the string would otherwise end after "a". A code span keeps "&amp;"
  // as written, and a line end inside it becomes a blank without starting a new run.
  const std::vector<BodyCase> cases = {
      {"named", "&amp; &copy; &NotNestedGreaterGreater;", "[& © ⪢̸]"},
      {"unknown name stays", "&bogus; x", "[&bogus; x]"},
      {"decimal and hex", "&#65;&#x42;", "[AB]"},
      {"zero", "&#0;", "[\uFFFD]"},
      {"surrogate", "&#xD800;", "[\uFFFD]"},
      {"above the last code point", "&#x110000;", "[\uFFFD]"},
      {"null character", std::string("a\0b", 3), "[a\uFFFDb]"},
      {"code spans are not decoded", "`&amp;`", "[c:&amp;]"},
      {"one run per code span", "`a\nb  c`", "[c:a b  c]"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.markdown), c.expected) << c.name;
}

// --- text that XML cannot hold ---------------------------------------------------------

TEST(MarkdownToDocx, ControlCharactersBecomeReplacementCharacters) {
  // Literals such as "\x07" "b" are split because b is a hex digit and would be read into the
  // escape. Each stray byte gives one replacement character, so FF and C3 make two, but the two
  // bytes of a sequence cut short count as one error and make a single one.
  const std::vector<BodyCase> cases = {
      {"colour code", "a\x1b[31mred", "[a\uFFFD[31mred]"},
      {"bell and vertical tab", "a\x07" "b\x0b" "c", "[a\uFFFDb\uFFFDc]"},
      {"noncharacters", "a\uFFFE\uFFFFb", "[a\uFFFD\uFFFDb]"},
      {"broken UTF-8", "a\xff\xc3" "b", "[a\uFFFD\uFFFDb]"},
      {"truncated sequence", "a\xe2\x82" "b", "[a\uFFFDb]"},
      {"in code", "```\n\x1b[0m\n```", "CodeBlock [cz20:\uFFFD[0m]"},
  };
  for (const auto& c : cases) {
    const auto docx = markdown_to_docx(c.markdown, {});
    ASSERT_TRUE(docx) << c.name;
    const auto entries = read_zip_entries(*docx);
    // Looks at the raw bytes, before parsing: XML 1.0 forbids most control characters even as
    // numeric references, and a lenient parser could hide that one was written.
    EXPECT_EQ(entries.at("word/document.xml").find("&#"), std::string::npos) << c.name;
    EXPECT_EQ(describe_body(parse_part(entries, "word/document.xml")), c.expected) << c.name;
  }
}

TEST(MarkdownToDocx, EveryTextKeepsItsBlanks) {
  const auto exported = export_ok("a  *b*  c\n\n```\n  indented\n```");
  // Without this attribute Word drops blanks at the start and end of a text element, and with them
  // the space between two runs or the indent of a code line.
  for (const auto& t : exported.document.select_nodes("//w:t")) {
    EXPECT_STREQ(t.node().attribute("xml:space").value(), "preserve");
  }
}

TEST(MarkdownToDocx, CodeBlocksStayOneParagraphEach) {
  // Fences that follow one another must not run together, while the lines within one are parted by
  // [BR], not by new paragraphs. In the last row the definition of note 1 is taken out of the
  // text, yet the "[^1]" in the fence is no reference and stays code.
  const std::vector<BodyCase> cases = {
      {"three fences in a row", "```\na\n```\n\n```js\nb\n```\n\n~~~\nc\n~~~",
       "CodeBlock [cz20:a]\nCodeBlock [cz20:b]\nCodeBlock [cz20:c]"},
      {"an indented block", "    x\n    y", "CodeBlock [cz20:x][BR][cz20:y]"},
      {"a block in a quote", "> ```\n> q\n> ```", "CodeBlock ind720 [cz20:q]"},
      {"math in code stays as written", "```\n$x$ and [^1]\n```\n\n[^1]: note", "CodeBlock [cz20:$x$ and [^1]]"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.markdown), c.expected) << c.name;
}

TEST(MarkdownToDocx, AlertsAreShadedBlocksWithTheirTitle) {
  // An alert gives a title paragraph and then its content, with bar and title in the colour of the
  // kind. The marker counts only in capitals, with a known kind and at the very start of the
  // quote; otherwise it is ordinary text in a quote with the usual bar. A list inside keeps its
  // own style and takes over the alert's bar.
  const std::vector<BodyCase> cases = {
      {"note", "> [!NOTE]\n> Read this.", "AlertTitle |1F6FEB ind720 [b#1F6FEB:Note]\nAlert |1F6FEB ind720 [Read this.]"},
      {"tip", "> [!TIP]\n> t", "AlertTitle |238636 ind720 [b#238636:Tip]\nAlert |238636 ind720 [t]"},
      {"important", "> [!IMPORTANT]\n> t", "AlertTitle |8957E5 ind720 [b#8957E5:Important]\nAlert |8957E5 ind720 [t]"},
      {"warning", "> [!WARNING]\n> t", "AlertTitle |D29922 ind720 [b#D29922:Warning]\nAlert |D29922 ind720 [t]"},
      {"caution", "> [!CAUTION]\n> t", "AlertTitle |DA3633 ind720 [b#DA3633:Caution]\nAlert |DA3633 ind720 [t]"},
      {"text on the marker's line", "> [!NOTE] Same line", "AlertTitle |1F6FEB ind720 [b#1F6FEB:Note]\nAlert |1F6FEB ind720 [Same line]"},
      {"the marker alone, then paragraphs", "> [!NOTE]\n>\n> one\n>\n> two",
       "AlertTitle |1F6FEB ind720 [b#1F6FEB:Note]\nAlert |1F6FEB ind720 [one]\nAlert |1F6FEB ind720 [two]"},
      {"a list in an alert", "> [!TIP]\n> - a", "AlertTitle |238636 ind720 [b#238636:Tip]\nListParagraph list1.0 |238636 ind1440 [a]"},
      {"lower case is a quote", "> [!note]\n> t", "Quote |5B6ABF ind720 [[!note]][ ][t]"},
      {"an unknown kind is a quote", "> [!HINT]\n> t", "Quote |5B6ABF ind720 [[!HINT]][ ][t]"},
      {"the marker later is a quote", "> first\n>\n> [!NOTE]", "Quote |5B6ABF ind720 [first]\nQuote |5B6ABF ind720 [[!NOTE]]"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.markdown), c.expected) << c.name;
  // The description does not show shading, so the fill is read from the first shaded paragraph in
  // the XML.
  const auto shading = export_ok("> [!NOTE]\n> x").document.select_node("//w:p/w:pPr/w:shd");
  EXPECT_STREQ(shading.node().attribute("w:fill").value(), "F3F2EF");
}

TEST(MarkdownToDocx, InlineTagsThePreviewShowsAreFormatting) {
  // Tags combine with the emphasis around them, so a superscript in italics is [i^:b]. A closing
  // tag that was never opened changes no format but still ends the run, which is why "a</sub>b"
  // comes out as two runs.
  const std::vector<BodyCase> cases = {
      {"subscript", "H<sub>2</sub>O", "[H][_:2][O]"},
      {"superscript", "x<sup>2</sup>", "[x][^:2]"},
      {"nested in emphasis", "*a<sup>b</sup>*", "[i:a][i^:b]"},
      {"strong and em tags", "<strong>s</strong> <em>e</em>", "[b:s][ ][i:e]"},
      {"struck tags", "<del>d</del><s>s</s>", "[s:d][s:s]"},
      {"keyboard keys as code", "<kbd>Ctrl</kbd>", "[c:Ctrl]"},
      {"a line break tag", "a<br>b", "[a][BR][b]"},
      {"a stray closing tag", "a</sub>b", "[a][b]"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.markdown), c.expected) << c.name;
}

TEST(MarkdownToDocx, EmojiShortNamesBecomeEmoji) {
  // Only a known name between two colons is replaced, so the ":30:" in a time stays. In a heading
  // the text shows the emoji, but the bookmark is made from the short name: "Go :tada:" gives
  // h1_go_tada.
  const std::vector<BodyCase> cases = {
      {"one name", "Launch :rocket:", "[Launch 🚀]"},
      {"names with signs and digits", ":+1: :100:", "[👍 💯]"},
      {"an unknown name stays", ":not_an_emoji: :smile:", "[:not_an_emoji: 😄]"},
      {"a time is no name", "at 10:30:45", "[at 10:30:45]"},
      {"in a heading", "# Go :tada:", "Heading1 @h1_go_tada [Go 🎉]"},
      {"not in code", "`:rocket:`", "[c::rocket:]"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.markdown), c.expected) << c.name;
}

// Each item its own paragraph at its own level, the parent before its children: a nested item
// used to be glued onto its parent's paragraph, which sat a level too deep.
TEST(MarkdownToDocx, EveryListItemIsAParagraphAtItsLevel) {
  // Only an item's first paragraph has a list position; a later one, or text after a nested list,
  // has the same indent and no marker. An item without text still gets an empty paragraph, as its
  // marker would otherwise be lost. Word knows nine levels, 0 to 8, so the tenth item stays at
  // level 8 with an indent of 9 × 720 = 6480.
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
         // Adds the items 2 to 10, each two blanks deeper than the one before: level 1 gives "  -
         // 2".
         std::string nested;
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

// What Word needs to draw a level's marker: the kind of number, and the text around it, in which
// %1 stands for the number of the first level.
struct LevelDefinition {
  std::string format;
  std::string text;
};

// Level `level` of the definition numbering `num_id` refers to, and that numbering's start there.
std::pair<LevelDefinition, std::string> numbering_level(const pugi::xml_document& numbering, int num_id, int level) {
  // Word reaches a level in two steps: the paragraph's numbering names an abstract definition, and
  // that holds the levels. Anything missing on the way reads as an empty string, which is what the
  // rows without a start value expect.
  const auto root = numbering.child("w:numbering");
  const auto num = root.find_child_by_attribute("w:num", "w:numId", std::to_string(num_id).c_str());
  const std::string abstract_id = num.child("w:abstractNumId").attribute("w:val").value();
  const auto abstract = root.find_child_by_attribute("w:abstractNum", "w:abstractNumId", abstract_id.c_str());
  const auto lvl = abstract.find_child_by_attribute("w:lvl", "w:ilvl", std::to_string(level).c_str());
  // The start belongs to the numbering, not to the definition, so lists that share a definition
  // can still begin at different numbers.
  const auto override_level = num.find_child_by_attribute("w:lvlOverride", "w:ilvl", std::to_string(level).c_str());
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
  // The placeholder counts levels from 1, while the level itself counts from 0, so an ordered list
  // at level 1 has the text "%2.". Nested bullets stay in numbering 1 at a deeper level, but the
  // nested ordered list gets numbering 2, because it needs a start of its own: 7.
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
  const auto exported = export_ok("1. a\n2. b\n\ntext\n\n1. c\n\n- d\n\n- e");
  // The bullets d and e are one loose list, so they share numbering 3 in spite of the blank line
  // between them.
  EXPECT_EQ(describe_body(exported.document),
            "ListParagraph list1.0 ind720 [a]\nListParagraph list1.0 ind720 [b]\n[text]\n"
            "ListParagraph list2.0 ind720 [c]\nListParagraph list3.0 ind720 [d]\nListParagraph list3.0 ind720 [e]");
  const auto numbering = parse_part(exported.entries, "word/numbering.xml");
  // The second ordered list has to say that it starts at 1, or Word would carry on from the first
  // and show 3.
  EXPECT_EQ(numbering_level(numbering, 2, 0).second, "1");
  const auto types = parse_part(exported.entries, "[Content_Types].xml");
  EXPECT_TRUE(types.child("Types").find_child_by_attribute("Override", "PartName", "/word/numbering.xml"));
  // The part is written only on demand: a document without lists has none.
  EXPECT_FALSE(export_ok("no list").entries.contains("word/numbering.xml"));
}

TEST(MarkdownToDocx, ShortDelimiterRowsStillMakeTables) {
  // "TABLE 2x1" means rows by columns, the header row included, so a header with no body is 1x1.
  // One dash per column is enough for the delimiter row, with or without a colon. The row in a
  // fence makes sure that accepting such short rows leaves code as it was.
  const std::vector<BodyCase> cases = {
      {"one dash", "|a|b|\n|-|-|\n|1|2|", "TABLE 2x2"},
      {"colon and dash", "|a|\n|:-|\n|1|", "TABLE 2x1"},
      {"without outer pipes", "a|b\n-|-:\n1|2", "TABLE 2x2"},
      {"in a block quote", "> |a|\n> |-|", "TABLE 1x1"},
      {"in a fence it stays code", "```\n|a|\n|-|\n```", "CodeBlock [cz20:|a|][BR][cz20:|-|]"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.markdown), c.expected) << c.name;
}

TEST(MarkdownToDocx, DashCellsInATableBodyStayAsWritten) {
  // The body row has the shape of a short delimiter row, but by then the table has its delimiter,
  // so the dashes are cell text.
  const auto exported = export_ok("|a|b|\n|---|---|\n| - | - |");
  const auto table = exported.document.child("w:document").child("w:body").child("w:tbl");
  // Steps over the header row.
  const auto body_row = *std::next(table.children("w:tr").begin());
  EXPECT_STREQ(body_row.child("w:tc").child("w:p").child("w:r").child("w:t").text().get(), "-");
}

TEST(MarkdownToDocx, TablesAreWordTables) {
  // The rows are uneven on purpose: the first body row lacks its third cell and the second has a
  // fourth. The table keeps the three columns of its header, so the first is filled up and "extra"
  // is dropped.
  const auto exported = export_ok("Before\n\n| a | **b** | c |\n|:--|:-:|--:|\n| 1 | 2<br>3 |\n| x | y | z | extra |\n\nNext");
  EXPECT_EQ(describe_body(exported.document), "[Before]\nTABLE 3x3\n[Next]");
  const auto table = exported.document.child("w:document").child("w:body").child("w:tbl");

  int grid_width = 0;
  // The columns together must fill the text width exactly. 8504 does not divide by 3, as 3 × 2834
  // is 8502, so the remainder has to go to some column.
  for (const auto& column : table.child("w:tblGrid").children("w:gridCol")) grid_width += column.attribute("w:w").as_int();
  EXPECT_EQ(grid_width, 8504);
  EXPECT_STREQ(table.child("w:tblPr").child("w:tblBorders").child("w:insideH").attribute("w:val").value(), "single");

  std::vector<pugi::xml_node> rows(table.children("w:tr").begin(), table.children("w:tr").end());
  ASSERT_EQ(rows.size(), 3u);
  // Marks the row that Word repeats at the top of each page; on a body row it would repeat data.
  EXPECT_TRUE(rows[0].child("w:trPr").child("w:tblHeader"));
  EXPECT_FALSE(rows[1].child("w:trPr").child("w:tblHeader"));
  // One entry per column, in the order of the delimiter row. It holds for header, body and
  // filled-up cells alike.
  const char* alignments[] = {"left", "center", "right"};
  for (const auto& row : rows) {
    std::vector<pugi::xml_node> cells(row.children("w:tc").begin(), row.children("w:tc").end());
    // Also guards the loop below, which uses the column number as an index into the three
    // alignments.
    ASSERT_EQ(cells.size(), 3u);
    for (std::size_t column = 0; column < cells.size(); ++column) {
      const auto paragraph = cells[column].child("w:p");
      // Word takes a cell without a paragraph for a damaged file, so even an empty cell needs one.
      ASSERT_TRUE(paragraph);
      EXPECT_STREQ(paragraph.child("w:pPr").child("w:jc").attribute("w:val").value(), alignments[column]);
    }
  }
  // The source has a plain "a" here: header cells are written in bold, and the "**b**" next to it
  // looks the same.
  EXPECT_EQ(testing::describe_paragraph(rows[0].child("w:tc").child("w:p")), "[b:a]");
  EXPECT_EQ(testing::describe_paragraph(std::next(rows[0].children("w:tc").begin())->child("w:p")), "[b:b]");
  EXPECT_EQ(testing::describe_paragraph(std::next(rows[1].children("w:tc").begin())->child("w:p")), "[2][BR][3]");
  // The cell that was missing in the source: present, with an empty paragraph.
  EXPECT_EQ(testing::describe_paragraph(std::next(rows[1].children("w:tc").begin(), 2)->child("w:p")), "");
}

// The empty line between the two tables is an empty paragraph. It has to be there, because Word
// joins tables that directly follow each other into one.
TEST(MarkdownToDocx, TableAtTheEndInsideAListItemAndNextToAnother) {
  EXPECT_EQ(body_of("| a | b |\n|---|---|\n| 1 | 2 |"), "TABLE 2x2");
  EXPECT_EQ(body_of("- item\n\n  | a |\n  |---|\n  | 1 |"), "ListParagraph list1.0 ind720 [item]\nTABLE 2x1");
  EXPECT_EQ(body_of("| a |\n|---|\n\n| b |\n|---|"), "TABLE 1x1\n\nTABLE 1x1");
}

}  // namespace
}  // namespace ferlune::testing
