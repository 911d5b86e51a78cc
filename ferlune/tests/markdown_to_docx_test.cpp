#include "ferlune/markdown_to_docx.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/markdown_export.hpp"

namespace ferlune::testing {
namespace {

const std::string kRule = [] {
  std::string rule;
  for (int i = 0; i < 50; ++i) rule += "\u2500";
  return rule;
}();

// What each kind of Markdown becomes. Lists are Word lists (their markers live in the numbering
// part), quotes carry a bar, a code block is one paragraph.
TEST(MarkdownToDocx, BlocksAndSpansBecomeTheseParagraphs) {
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
  const std::vector<std::string> inputs = {
      "[^1]:", "[^]: x", "x[^1]\n\n[^1]:", "$", "$$", "$$\n$$", "$\\frac{$", "$\\frac{a}$", "> [!NOTE]",
      "> [!NOTE]\n> > [!TIP]", "- [ ]", "<sub><sup>x", "</b></b>x", std::string(200, '{') + "$" + std::string(200, '{') + "$",
      "$" + std::string(500, '{') + "x$", "# \xEE\x80\x80" "9" "\xEE\x80\x81", "\xEE\x80\x82" "0" "\xEE\x80\x81",
      "| $a|b$ |\n|---|\n| c |", "<details>\n<summary>S</summary>\n\nbody\n\n</details>",
  };
  for (const auto& input : inputs) {
    const auto docx = markdown_to_docx(input, {});
    ASSERT_TRUE(docx) << input;
    const auto entries = read_zip_entries(*docx);
    for (const auto& [name, bytes] : entries) {
      if (name.ends_with(".xml") || name.ends_with(".rels")) parse_part(entries, name);
    }
  }
}

// --- md4c's gaps -----------------------------------------------------------------------

TEST(MarkdownToDocx, EntitiesAndNullCharactersAreDecoded) {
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
    EXPECT_EQ(entries.at("word/document.xml").find("&#"), std::string::npos) << c.name;
    EXPECT_EQ(describe_body(parse_part(entries, "word/document.xml")), c.expected) << c.name;
  }
}

TEST(MarkdownToDocx, EveryTextKeepsItsBlanks) {
  const auto exported = export_ok("a  *b*  c\n\n```\n  indented\n```");
  for (const auto& t : exported.document.select_nodes("//w:t")) {
    EXPECT_STREQ(t.node().attribute("xml:space").value(), "preserve");
  }
}

}  // namespace
}  // namespace ferlune::testing
