#include "ferlune/markdown_to_docx.hpp"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "ferlune/base64.hpp"
#include "support/docx_reader.hpp"

namespace ferlune {
namespace {

using testing::describe_body;
using testing::parse_part;
using testing::read_zip_entries;

struct Exported {
  std::map<std::string, std::string> entries;
  pugi::xml_document document;
};

Exported export_ok(std::string_view markdown, const std::vector<ExportImage>& images = {}) {
  auto docx = markdown_to_docx(markdown, images);
  Exported out;
  if (!docx) {
    ADD_FAILURE() << "export failed: " << docx.error().display_text();
    return out;
  }
  out.entries = read_zip_entries(*docx);
  out.document = parse_part(out.entries, "word/document.xml");
  return out;
}

std::string body_of(std::string_view markdown, const std::vector<ExportImage>& images = {}) {
  return describe_body(export_ok(markdown, images).document);
}

void append_bytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// A small grey picture file: PNG, or BMP to show the re-encoding.
std::string picture_file(int width, int height, bool png = true) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height * 3), 0x80);
  std::string bytes;
  if (png) stbi_write_png_to_func(append_bytes, &bytes, width, height, 3, pixels.data(), width * 3);
  else stbi_write_bmp_to_func(append_bytes, &bytes, width, height, 3, pixels.data());
  return bytes;
}

ExportImage picture(std::uint32_t width, std::uint32_t height) { return {encode_base64(picture_file(4, 3)), width, height}; }

const std::string kRule = [] {
  std::string rule;
  for (int i = 0; i < 50; ++i) rule += "\u2500";
  return rule;
}();

struct BodyCase {
  const char* name;
  std::string markdown;
  std::string expected;
};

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

// --- lists ----------------------------------------------------------------------------

// Each item its own paragraph at its own level, the parent before its children: a nested item
// used to be glued onto its parent's paragraph, which sat a level too deep.
TEST(MarkdownToDocx, EveryListItemIsAParagraphAtItsLevel) {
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

struct LevelDefinition {
  std::string format;
  std::string text;
};

// Level `level` of the definition numbering `num_id` refers to, and that numbering's start there.
std::pair<LevelDefinition, std::string> numbering_level(const pugi::xml_document& numbering, int num_id, int level) {
  const auto root = numbering.child("w:numbering");
  const auto num = root.find_child_by_attribute("w:num", "w:numId", std::to_string(num_id).c_str());
  const std::string abstract_id = num.child("w:abstractNumId").attribute("w:val").value();
  const auto abstract = root.find_child_by_attribute("w:abstractNum", "w:abstractNumId", abstract_id.c_str());
  const auto lvl = abstract.find_child_by_attribute("w:lvl", "w:ilvl", std::to_string(level).c_str());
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
  EXPECT_EQ(describe_body(exported.document),
            "ListParagraph list1.0 ind720 [a]\nListParagraph list1.0 ind720 [b]\n[text]\n"
            "ListParagraph list2.0 ind720 [c]\nListParagraph list3.0 ind720 [d]\nListParagraph list3.0 ind720 [e]");
  const auto numbering = parse_part(exported.entries, "word/numbering.xml");
  EXPECT_EQ(numbering_level(numbering, 2, 0).second, "1");
  const auto types = parse_part(exported.entries, "[Content_Types].xml");
  EXPECT_TRUE(types.child("Types").find_child_by_attribute("Override", "PartName", "/word/numbering.xml"));
  EXPECT_FALSE(export_ok("no list").entries.contains("word/numbering.xml"));
}

// --- code, quotes and alerts -----------------------------------------------------------

TEST(MarkdownToDocx, CodeBlocksStayOneParagraphEach) {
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
  const auto shading = export_ok("> [!NOTE]\n> x").document.select_node("//w:p/w:pPr/w:shd");
  EXPECT_STREQ(shading.node().attribute("w:fill").value(), "F3F2EF");
}

// --- inline formatting -----------------------------------------------------------------

TEST(MarkdownToDocx, InlineTagsThePreviewShowsAreFormatting) {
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

// --- links and headings ----------------------------------------------------------------

TEST(MarkdownToDocx, LinksIntoTheDocumentLeadToHeadingBookmarks) {
  const std::vector<BodyCase> cases = {
      {"a link to a later heading", "[go](#getting-started)\n\n## Getting Started",
       "[L>h1_getting_started:go]\nHeading2 @h1_getting_started [Getting Started]"},
      {"a repeated heading takes the next id", "# A\n\n# A\n\n[second](#a-1)",
       "Heading1 @h1_a [A]\nHeading1 @h2_a_1 [A]\n[L>h2_a_1:second]"},
      {"punctuation and code in the heading", "## `make` & run!\n\n[x](#make-run)",
       "Heading2 @h1_make_run [c:make][ & run!]\n[L>h1_make_run:x]"},
      {"a letter outside ASCII leaves the id, as in the preview", "# Café\n\n[x](#caf%C3%A9)\n\n[y](#caf)",
       "Heading1 @h1_caf [Café]\n[x]\n[L>h1_caf:y]"},
      {"an escaped fragment", "# A b\n\n[x](#a%2Db)", "Heading1 @h1_a_b [A b]\n[L>h1_a_b:x]"},
      {"a closing sequence of the heading is no part of its id", "# Title ##\n\n[x](#title)",
       "Heading1 @h1_title [Title]\n[L>h1_title:x]"},
      {"a link to no heading keeps its text", "# A\n\n[x](#b)", "Heading1 @h1_a [A]\n[x]"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.markdown), c.expected) << c.name;
}

// A link the preview would not follow is written as its text: never a hyperlink that runs
// something or opens a local file.
TEST(MarkdownToDocx, LinksThePreviewRefusesStayText) {
  const std::vector<BodyCase> cases = {
      {"script", "[x](javascript:alert(1))", "[x]"},
      {"script in capitals", "[x](JavaScript:alert(1))", "[x]"},
      {"script behind an entity", "[x](&#106;avascript:alert(1))", "[x]"},
      {"script with a tab inside", "[x](<java\tscript:alert(1)>)", "[x]"},
      {"data", "[x](data:text/html,hi)", "[x]"},
      {"file", "[x](file:///etc/passwd)", "[x]"},
      {"web", "[x](https://example.com)", "[L:x]"},
      {"mail", "[x](mailto:a@example.com)", "[L:x]"},
      {"relative", "[x](docs/a.md)", "[L:x]"},
      {"a bare address", "see https://example.com/a now", "[see ][L:https://example.com/a][ now]"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.markdown), c.expected) << c.name;
  const auto relationships = parse_part(export_ok("[x](javascript:alert(1))").entries, "word/_rels/document.xml.rels");
  EXPECT_FALSE(relationships.child("Relationships").find_child_by_attribute("Relationship", "TargetMode", "External"));
}

// --- math ------------------------------------------------------------------------------

TEST(MarkdownToDocx, MathBecomesOfficeMath) {
  const std::vector<BodyCase> cases = {
      {"inline", "Energy $E = mc^2$ here", "[Energy ][M:E=mc2][ here]"},
      {"display", "$$\n\\frac{a}{b}\n$$", "[MATH:ab]"},
      {"display within a paragraph", "before\n$$\nx\n$$\nafter", "[before]\n[MATH:x]\n[after]"},
      {"a thin space keeps its backslash's meaning", "$a\\,b$", "[M:a\u2009b]"},
      {"unconverted TeX shows as code", "$\\begin{matrix}a\\end{matrix}$", "[c:\\begin{matrix}a\\end{matrix}]"},
      {"two dollars are no formula", "$$5 and $$6", "[$$5 and $$6]"},
      {"a price is no formula when the pair spans lines", "costs $5\nor $6", "[costs $5][ ][or $6]"},
      {"in code it stays", "`$x$`", "[c:$x$]"},
      {"underscores inside stay math", "$a_1 * b_2$", "[M:a1∗b2]"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.markdown), c.expected) << c.name;
  const auto math = export_ok("$x^2$").document.select_node("//m:oMath/m:sSup");
  EXPECT_TRUE(math) << "a superscript as Office Math";
}

// --- footnotes -------------------------------------------------------------------------

struct Footnotes {
  std::string body;
  std::vector<std::string> notes;  // each note's paragraphs, as describe_body gives them
};

Footnotes footnotes_of(std::string_view markdown) {
  const auto exported = export_ok(markdown);
  Footnotes out{describe_body(exported.document), {}};
  if (!exported.entries.contains("word/footnotes.xml")) return out;
  const auto part = parse_part(exported.entries, "word/footnotes.xml");
  for (const auto& note : part.child("w:footnotes").children("w:footnote")) {
    if (note.attribute("w:type")) continue;
    std::string text;
    for (const auto& p : note.children("w:p")) text += (text.empty() ? "" : "\n") + testing::describe_paragraph(p);
    out.notes.push_back(std::to_string(note.attribute("w:id").as_int()) + ": " + text);
  }
  return out;
}

TEST(MarkdownToDocx, FootnotesAreWordFootnotes) {
  struct FootnoteCase {
    const char* name;
    std::string markdown;
    std::string body;
    std::vector<std::string> notes;
  };
  const std::vector<FootnoteCase> cases = {
      {"one note", "Text[^1].\n\n[^1]: The note.", "[Text][FN1][.]", {"1: FootnoteText [FNM][ ][The note.]"}},
      {"numbered by first reference, named by any label", "a[^z] b[^a]\n\n[^a]: A\n[^z]: Z",
       "[a][FN1][ b][FN2]",
       {"1: FootnoteText [FNM][ ][Z]", "2: FootnoteText [FNM][ ][A]"}},
      {"a second reference shows the number raised", "a[^n] b[^n]\n\n[^n]: N",
       "[a][FN1][ b][^:1]", {"1: FootnoteText [FNM][ ][N]"}},
      {"continued lines and formatting", "x[^1]\n\n[^1]: First *line*\n    second line.\n\n    Second paragraph.",
       "[x][FN1]",
       {"1: FootnoteText [FNM][ ][First ][i:line][ ][second line.]\nFootnoteText [Second paragraph.]"}},
      {"a note never referenced is left out", "x\n\n[^1]: unused", "[x]", {}},
      {"a reference to no note stays text", "x[^2]\n\n[^1]: one", "[x[^2]]", {}},
      {"a definition in a fence is code", "```\n[^1]: code\n```\n\nx[^1]", "CodeBlock [cz20:[^1]: code]\n[x[^1]]", {}},
      {"in a table cell", "| a |\n|---|\n| b[^1] |\n\n[^1]: n", "TABLE 2x1", {"1: FootnoteText [FNM][ ][n]"}},
  };
  for (const auto& c : cases) {
    const Footnotes got = footnotes_of(c.markdown);
    EXPECT_EQ(got.body, c.body) << c.name;
    EXPECT_EQ(got.notes, c.notes) << c.name;
  }
}

// The footnotes part has relationships of its own: a link in a note needs its target there.
TEST(MarkdownToDocx, LinksInFootnotesResolve) {
  const auto exported = export_ok("# Target\n\nx[^1]\n\n[^1]: see [site](https://example.com/) and [up](#target)");
  const auto notes = parse_part(exported.entries, "word/footnotes.xml");
  const auto relationships = parse_part(exported.entries, "word/_rels/footnotes.xml.rels");
  const auto external = notes.select_node("//w:hyperlink[@r:id]").node();
  ASSERT_TRUE(external);
  const auto target = relationships.child("Relationships")
                          .find_child_by_attribute("Relationship", "Id", external.attribute("r:id").value());
  EXPECT_STREQ(target.attribute("Target").value(), "https://example.com/");
  EXPECT_STREQ(notes.select_node("//w:hyperlink[@w:anchor]").node().attribute("w:anchor").value(), "h1_target");
  const auto settings = parse_part(exported.entries, "word/settings.xml");
  EXPECT_TRUE(settings.select_node("//w:footnotePr/w:footnote[@w:id='-1']"));
  const auto types = parse_part(exported.entries, "[Content_Types].xml");
  EXPECT_TRUE(types.child("Types").find_child_by_attribute("Override", "PartName", "/word/footnotes.xml"));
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

TEST(MarkdownToDocx, ExportImageReferences) {
  const std::vector<ExportImage> one = {picture(400, 300)};
  const std::string placed = "[PIC 3810000x2857500]";
  const std::vector<BodyCase> cases = {
      {"picture splits its paragraph", "x ![d](export-image-0) y", "[x ]\n" + placed + "\n[ y]"},
      {"leading plus", "![d](export-image-+0)", placed},
      {"leading zeros", "![d](export-image-00)", placed},
      {"index out of range", "![d](export-image-1)", "[d]"},
      {"bare prefix", "![d](export-image-)", "[d]"},
      {"lone plus", "![d](export-image-+)", "[d]"},
      {"not a number", "![d](export-image-x)", "[d]"},
      {"negative", "![d](export-image--0)", "[d]"},
      {"prefix case matters", "![d](Export-image-0)", "[d]"},
      {"beyond 64 bits", "![d](export-image-99999999999999999999)", "[d]"},
      {"entity in the URL", "![d](export-image-&#48;)", placed},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.markdown, one), c.expected) << c.name;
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

TEST(MarkdownToDocx, DashCellsInATableBodyStayAsWritten) {
  const auto exported = export_ok("|a|b|\n|---|---|\n| - | - |");
  const auto table = exported.document.child("w:document").child("w:body").child("w:tbl");
  const auto body_row = *std::next(table.children("w:tr").begin());
  EXPECT_STREQ(body_row.child("w:tc").child("w:p").child("w:r").child("w:t").text().get(), "-");
}

TEST(MarkdownToDocx, LinkTargetsAreExternalRelationships) {
  struct LinkCase {
    std::string markdown;
    std::string target;
  };
  const std::vector<LinkCase> cases = {
      {"[t](https://example.com/a?b=1&amp;c=2)", "https://example.com/a?b=1&c=2"},
      {"[t](<https://example.com/a b>)", "https://example.com/a%20b"},
      {"[t](https://example.com/é)", "https://example.com/%C3%A9"},
      {"[t](https://example.com/{x}|^`)", "https://example.com/%7Bx%7D%7C%5E%60"},
      {"[t](https://example.com/100%)", "https://example.com/100%25"},
      {"[t](https://example.com/%C3%A9)", "https://example.com/%C3%A9"},
      {"[t](https://example.com/a#b#c)", "https://example.com/a#b%23c"},
      {"<https://example.com/auto>", "https://example.com/auto"},
      {"<someone@example.com>", "mailto:someone@example.com"},
      {"[t](docs/page.md)", "docs/page.md"},
  };
  for (const auto& c : cases) {
    const auto exported = export_ok(c.markdown);
    const auto relationships = parse_part(exported.entries, "word/_rels/document.xml.rels");
    const auto link = exported.document.child("w:document").child("w:body").child("w:p").child("w:hyperlink");
    ASSERT_TRUE(link) << c.markdown;
    const std::string id = link.attribute("r:id").value();
    const auto relationship =
        relationships.child("Relationships").find_child_by_attribute("Relationship", "Id", id.c_str());
    EXPECT_EQ(std::string(relationship.attribute("Target").value()), c.target) << c.markdown;
    EXPECT_STREQ(relationship.attribute("TargetMode").value(), "External") << c.markdown;
    EXPECT_STREQ(link.child("w:r").child("w:rPr").child("w:rStyle").attribute("w:val").value(), "Hyperlink");
  }
}

// --- tables ----------------------------------------------------------------------------

TEST(MarkdownToDocx, TablesAreWordTables) {
  const auto exported = export_ok("Before\n\n| a | **b** | c |\n|:--|:-:|--:|\n| 1 | 2<br>3 |\n| x | y | z | extra |\n\nNext");
  EXPECT_EQ(describe_body(exported.document), "[Before]\nTABLE 3x3\n[Next]");
  const auto table = exported.document.child("w:document").child("w:body").child("w:tbl");

  int grid_width = 0;
  for (const auto& column : table.child("w:tblGrid").children("w:gridCol")) grid_width += column.attribute("w:w").as_int();
  EXPECT_EQ(grid_width, 8504);
  EXPECT_STREQ(table.child("w:tblPr").child("w:tblBorders").child("w:insideH").attribute("w:val").value(), "single");

  std::vector<pugi::xml_node> rows(table.children("w:tr").begin(), table.children("w:tr").end());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0].child("w:trPr").child("w:tblHeader"));
  EXPECT_FALSE(rows[1].child("w:trPr").child("w:tblHeader"));
  const char* alignments[] = {"left", "center", "right"};
  for (const auto& row : rows) {
    std::vector<pugi::xml_node> cells(row.children("w:tc").begin(), row.children("w:tc").end());
    ASSERT_EQ(cells.size(), 3u);
    for (std::size_t column = 0; column < cells.size(); ++column) {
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

TEST(MarkdownToDocx, TableAtTheEndInsideAListItemAndNextToAnother) {
  EXPECT_EQ(body_of("| a | b |\n|---|---|\n| 1 | 2 |"), "TABLE 2x2");
  EXPECT_EQ(body_of("- item\n\n  | a |\n  |---|\n  | 1 |"), "ListParagraph list1.0 ind720 [item]\nTABLE 2x1");
  EXPECT_EQ(body_of("| a |\n|---|\n\n| b |\n|---|"), "TABLE 1x1\n\nTABLE 1x1");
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

// --- pictures --------------------------------------------------------------------------

TEST(MarkdownToDocx, PicturesAreSizedAndWideOnesScaledToTheColumn) {
  EXPECT_EQ(body_of("![d](export-image-0)", {picture(400, 300)}), "[PIC 3810000x2857500]");
  // 1,200 px is 11,430,000 EMU, wider than the 5,400,040 EMU column: scaled, aspect kept.
  EXPECT_EQ(body_of("![d](export-image-0)", {picture(1200, 300)}), "[PIC 5400040x1350010]");
  EXPECT_EQ(body_of("![d](export-image-0)", {picture(4294967295u, 4294967295u)}), "[PIC 5400040x5400040]");
  // Taller than the drawing schema allows: capped there, aspect kept.
  EXPECT_EQ(body_of("![d](export-image-0)", {picture(400, 4294967295u)}), "[PIC 2539999x27273042316900]");
}

TEST(MarkdownToDocx, AReusedPictureHasOneMediaPartAndUniqueDrawingIds) {
  const auto exported = export_ok("![a](export-image-1)\n\n![b](export-image-1)\n\n![c](export-image-0)",
                                  {picture(10, 10), picture(20, 20)});
  int media = 0;
  for (const auto& [name, bytes] : exported.entries) {
    if (name.starts_with("word/media/")) {
      ++media;
      EXPECT_TRUE(bytes.starts_with("\x89PNG")) << name;
    }
  }
  EXPECT_EQ(media, 2);
  std::set<std::string> ids;
  for (const auto& node : exported.document.select_nodes("//wp:docPr")) ids.insert(node.node().attribute("id").value());
  EXPECT_EQ(ids.size(), 3u);
  const auto blips = exported.document.select_nodes("//a:blip");
  ASSERT_EQ(blips.size(), 3u);
  EXPECT_STREQ(blips[0].node().attribute("r:embed").value(), blips[1].node().attribute("r:embed").value());
  EXPECT_STRNE(blips[0].node().attribute("r:embed").value(), blips[2].node().attribute("r:embed").value());
}

TEST(MarkdownToDocx, OtherPictureFormatsAreStoredAsPng) {
  const auto exported = export_ok("![a](export-image-0)", {{encode_base64(picture_file(5, 4, false)), 5, 4}});
  EXPECT_TRUE(exported.entries.at("word/media/image1.png").starts_with("\x89PNG\r\n\x1a\n"));
}

// A PNG header alone, claiming `width` × `height` pixels: no bitmap behind it.
std::string png_header(std::uint32_t width, std::uint32_t height) {
  std::string bytes("\x89PNG\r\n\x1a\n", 8);
  const auto be32 = [&](std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xFF);
  };
  be32(13);
  bytes += "IHDR";
  be32(width);
  be32(height);
  bytes += std::string("\x08\x06\x00\x00\x00", 5);
  be32(0);  // the checksum is not what is being tested
  return bytes;
}

TEST(MarkdownToDocx, UnreadablePicturesFailTheExport) {
  struct FailureCase {
    const char* name;
    std::string data;
  };
  const std::vector<FailureCase> cases = {
      {"not Base64", "!!!!"},
      {"Base64 without padding", "aGVsbG8"},
      {"bytes that are no picture", encode_base64("hello, world")},
      {"a truncated PNG", encode_base64(picture_file(8, 8).substr(0, 40))},
      {"a header claiming 60,000 × 60,000 pixels", encode_base64(png_header(60000, 60000))},
  };
  for (const auto& c : cases) {
    const auto docx = markdown_to_docx("![d](export-image-0)", {{c.data, 10, 10}});
    ASSERT_FALSE(docx) << c.name;
    EXPECT_EQ(docx.error().kind(), DocxErrorKind::InvalidImageData) << c.name;
    EXPECT_TRUE(docx.error().display_text().starts_with("Invalid image data: ")) << c.name << ": " << docx.error().display_text();
  }
  // Only a referenced picture is read.
  EXPECT_TRUE(markdown_to_docx("no pictures here", {{"!!!!", 10, 10}}));
}

// Refused from the header, before any bitmap exists: one claim the decoder would refuse too,
// one just within its own limit.
TEST(MarkdownToDocx, LargePictureRefusalNamesTheSize) {
  for (const auto& [width, height] : {std::pair{60000u, 60000u}, std::pair{8000u, 6000u}}) {
    const auto docx = markdown_to_docx("![d](export-image-0)", {{encode_base64(png_header(width, height)), 1, 1}});
    ASSERT_FALSE(docx);
    EXPECT_EQ(docx.error().display_text(), fmt::format("Invalid image data: the picture is {} × {} pixels, more than 40 megapixels", width, height));
  }
}

// --- the package -----------------------------------------------------------------------

TEST(MarkdownToDocx, PackageHoldsEveryPartWellFormed) {
  const auto exported = export_ok("# H\n\n[l](https://example.com)\n\n![p](export-image-0)", {picture(4, 3)});
  const std::vector<std::string> expected = {"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                                             "word/document.xml", "word/styles.xml", "word/settings.xml",
                                             "docProps/core.xml", "docProps/app.xml", "word/media/image1.png"};
  EXPECT_EQ(exported.entries.size(), expected.size());
  for (const auto& name : expected) {
    ASSERT_TRUE(exported.entries.contains(name)) << name;
    if (!name.ends_with(".png")) parse_part(exported.entries, name);
  }
  const auto types = parse_part(exported.entries, "[Content_Types].xml");
  for (const char* extension : {"rels", "xml", "png"}) {
    EXPECT_TRUE(types.child("Types").find_child_by_attribute("Default", "Extension", extension)) << extension;
  }
  for (const char* part : {"/word/document.xml", "/word/styles.xml", "/word/settings.xml", "/docProps/core.xml", "/docProps/app.xml"}) {
    EXPECT_TRUE(types.child("Types").find_child_by_attribute("Override", "PartName", part)) << part;
  }
  const auto body = exported.document.child("w:document").child("w:body");
  const auto section = body.last_child();
  EXPECT_STREQ(section.name(), "w:sectPr");
  EXPECT_EQ(section.child("w:pgSz").attribute("w:w").as_int(), 11906);
  EXPECT_EQ(section.child("w:pgSz").attribute("w:h").as_int(), 16838);
  const auto margins = section.child("w:pgMar");
  EXPECT_EQ(margins.attribute("w:top").as_int(), 1985);
  for (const char* side : {"w:left", "w:right", "w:bottom"}) EXPECT_EQ(margins.attribute(side).as_int(), 1701) << side;
  EXPECT_EQ(margins.attribute("w:header").as_int(), 851);
  EXPECT_EQ(margins.attribute("w:footer").as_int(), 992);
}

TEST(MarkdownToDocx, EmptyTextGivesAnEmptyBody) {
  const auto exported = export_ok("");
  const auto body = exported.document.child("w:document").child("w:body");
  EXPECT_STREQ(body.first_child().name(), "w:sectPr");
  EXPECT_EQ(body.first_child(), body.last_child());
}

TEST(MarkdownToDocx, StylesDefineTheHeadingsAndTheLinkStyle) {
  const auto styles = parse_part(export_ok("").entries, "word/styles.xml");
  const auto root = styles.child("w:styles");
  EXPECT_TRUE(root.find_child_by_attribute("w:style", "w:styleId", "Normal"));
  int previous_size = 100;
  for (int level = 1; level <= 6; ++level) {
    const std::string id = "Heading" + std::to_string(level);
    const auto style = root.find_child_by_attribute("w:style", "w:styleId", id.c_str());
    ASSERT_TRUE(style) << id;
    EXPECT_EQ(std::string(style.child("w:name").attribute("w:val").value()), "heading " + std::to_string(level));
    EXPECT_EQ(style.child("w:pPr").child("w:outlineLvl").attribute("w:val").as_int(), level - 1);
    EXPECT_TRUE(style.child("w:rPr").child("w:b")) << id;
    const int size = style.child("w:rPr").child("w:sz").attribute("w:val").as_int();
    EXPECT_LE(size, previous_size) << id;
    previous_size = size;
  }
  EXPECT_EQ(root.find_child_by_attribute("w:style", "w:styleId", "Heading1").child("w:rPr").child("w:sz").attribute("w:val").as_int(), 32);
  EXPECT_EQ(previous_size, 22);
  const auto link = root.find_child_by_attribute("w:style", "w:styleId", "Hyperlink");
  ASSERT_TRUE(link);
  EXPECT_STREQ(link.attribute("w:type").value(), "character");
  EXPECT_STREQ(link.child("w:rPr").child("w:u").attribute("w:val").value(), "single");
  // One paragraph per code block, apart from the next one.
  const auto code = root.find_child_by_attribute("w:style", "w:styleId", "CodeBlock");
  EXPECT_GT(code.child("w:pPr").child("w:spacing").attribute("w:after").as_int(), 0);
}

TEST(MarkdownToDocx, PropertiesFollowSchemaOrder) {
  const auto exported = export_ok(
      "[**_~~`x`~~_**](https://e.com) **_~~y~~_** <sup>2</sup>\n\n```\nz\n```\n\n> - [ ] q\n\n> [!NOTE]\n> n");
  const std::vector<std::string> run_order = {"w:rStyle", "w:rFonts", "w:b", "w:bCs", "w:i", "w:iCs", "w:strike",
                                              "w:color", "w:sz", "w:szCs", "w:u", "w:shd", "w:vertAlign"};
  const std::vector<std::string> paragraph_order = {"w:pStyle", "w:keepNext", "w:keepLines", "w:numPr", "w:pBdr",
                                                    "w:shd", "w:spacing", "w:ind", "w:contextualSpacing", "w:jc"};
  const auto check = [](const pugi::xpath_node_set& nodes, const std::vector<std::string>& order) {
    for (const auto& node : nodes) {
      std::size_t last = 0;
      for (const auto& child : node.node().children()) {
        const auto at = std::find(order.begin(), order.end(), child.name());
        ASSERT_NE(at, order.end()) << child.name();
        const auto position = static_cast<std::size_t>(at - order.begin());
        EXPECT_GE(position, last) << child.name();
        last = position;
      }
    }
  };
  check(exported.document.select_nodes("//w:rPr"), run_order);
  check(exported.document.select_nodes("//w:pPr"), paragraph_order);
}

// The entry times are fixed, and ZIP keeps local time: the bytes must not follow the clock or
// the time zone.
TEST(MarkdownToDocx, SameInputGivesTheSameBytesInEveryTimeZone) {
  const std::string markdown = "# A\n\n- b\n\n![c](export-image-0)";
  const char* saved = std::getenv("TZ");
  const std::string saved_zone = saved ? saved : "";
  std::vector<std::string> packages;
  for (const char* zone : {"UTC0", "JST-9", "PST8PDT"}) {
    setenv("TZ", zone, 1);
    tzset();
    const auto docx = markdown_to_docx(markdown, {picture(4, 3)});
    ASSERT_TRUE(docx);
    packages.push_back(*docx);
  }
  if (saved) setenv("TZ", saved_zone.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  EXPECT_EQ(packages[0], packages[1]);
  EXPECT_EQ(packages[0], packages[2]);
}

}  // namespace
}  // namespace ferlune
