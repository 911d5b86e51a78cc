/*
 * Feeds small WordprocessingML bodies, built by string helpers, to the document walk and checks
 * the Markdown, plain text, title, picture records and warnings that come back. The helpers nest:
 * runs go into paragraphs, paragraphs into cells, cells into rows and tables, and `document_xml`
 * wraps the result. Many tests go through `walk`, which supplies the shared relationship and
 * numbering maps; those that need other maps, full styles or broken XML call `walk_document_body`
 * themselves. Notes take the longer way: the body first, then the note parts, then `finish`.
 */
#include <gtest/gtest.h>

#include "support/docx_builder.hpp"
#include "tovrel/docx.hpp"

namespace tovrel {
namespace {

using testing::document_xml;

// `rId3` points to a folder, so it gives no file name, and the test of unresolvable pictures
// relies on that. `rId99` and `rId404` must stay absent, since tests use them as missing ids.
const RelationshipMap RELATIONSHIPS = {
    {"rId1", {"https://example.com/docs", "http://x/relationships/hyperlink"}},
    {"rId2", {"media/image1.png", "http://x/relationships/image"}},
    {"rId3", {"media/", "http://x/relationships/image"}},
};
// Keyed by numbering id and level; true is a numbered level, false a bulleted one. Id 9 must stay
// absent, because a test uses it as an unknown one.
const NumberingMap NUMBERING = {{{"1", 0}, false}, {{"1", 1}, false}, {{"2", 0}, true}, {{"2", 1}, true}};

// The picture counter starts at 0 on each call, so the placeholders of each result begin with
// `__img_0__`.
BodyWalkResult walk(std::string_view body, const StyleHeadings& headings = {}) {
  std::size_t counter = 0;
  return walk_document_body(document_xml(body), headings, RELATIONSHIPS, NUMBERING, counter);
}

// The text goes in as raw XML, so callers write `&lt;` for a less-than sign. `xml:space` marks
// blanks at the ends as significant, which matters where runs such as `bold` and ` not` are
// joined.
std::string run(std::string_view text, std::string_view properties = "") {
  return "<w:r>" + (properties.empty() ? "" : "<w:rPr>" + std::string(properties) + "</w:rPr>") +
         "<w:t xml:space=\"preserve\">" + std::string(text) + "</w:t></w:r>";
}

std::string paragraph(std::string_view content, std::string_view properties = "") {
  return "<w:p>" + (properties.empty() ? "" : "<w:pPr>" + std::string(properties) + "</w:pPr>") +
         std::string(content) + "</w:p>";
}

std::string styled(std::string_view style, std::string_view text) {
  return paragraph(run(text), "<w:pStyle w:val=\"" + std::string(style) + "\"/>");
}

// Writes both the level and the numbering id; a case that lacks one of them has to spell out its
// own `w:numPr`.
std::string list_item(std::string_view numbering_id, int level, std::string_view text) {
  return paragraph(run(text), "<w:numPr><w:ilvl w:val=\"" + std::to_string(level) + "\"/><w:numId w:val=\"" +
                                  std::string(numbering_id) + "\"/></w:numPr>");
}

// Takes whole paragraphs or tables, not bare text, which would stand outside any run.
std::string cell(std::string_view content) { return "<w:tc>" + std::string(content) + "</w:tc>"; }
std::string row(std::string_view cells) { return "<w:tr>" + std::string(cells) + "</w:tr>"; }
std::string table(std::string_view rows) { return "<w:tbl>" + std::string(rows) + "</w:tbl>"; }

// Returns a complete run, so it stands beside `run` in a paragraph and is not passed into it.
// `embed` is a relationship id and `description` the alternative text.
std::string drawing(std::string_view embed, std::string_view description) {
  return "<w:r><w:drawing><wp:inline><wp:docPr id=\"1\" name=\"Picture 1\" descr=\"" +
         std::string(description) + "\"/><a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"" +
         std::string(embed) + "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
}

TEST(WalkDocumentBody, HeadingsFromStyleIdsAndStyleNames) {
  // `Heading2` gets its level from its id and `Titre1` from the map. `Heading7` is held at 6, the
  // deepest level Markdown has, and `Quote`, which is neither, stays body text.
  const BodyWalkResult result =
      walk(styled("Heading2", "Intro") + styled("Titre1", "Main") + styled("Heading1", "Later") +
               styled("Heading7", "Deep") + styled("Quote", "Body"),
           {{"Titre1", 1}});
  EXPECT_EQ(result.markdown, "## Intro\n\n# Main\n\n# Later\n\n###### Deep\n\nBody\n");
  EXPECT_EQ(result.plain_text, "Intro\n\nMain\n\nLater\n\nDeep\n\nBody\n");
  // The title is the first heading of level 1: `Intro` comes earlier but has level 2, and `Later`
  // comes after `Main`.
  EXPECT_EQ(result.title, "Main");
}

TEST(WalkDocumentBody, BulletListEndsWithABlankLine) {
  // Items follow each other without a blank line, indented by two blanks per level. Plain text
  // drops the marker but keeps the indent, so the nested item becomes `  c`.
  const BodyWalkResult result = walk(list_item("1", 0, "a") + list_item("1", 0, "b") +
                                     list_item("1", 1, "c") + paragraph(run("after")));
  EXPECT_EQ(result.markdown, "- a\n- b\n  - c\n\nafter\n");
  EXPECT_EQ(result.plain_text, "a\nb\n  c\n\nafter\n");
}

TEST(WalkDocumentBody, NumberedListsCountPerLevel) {
  // The nested level has its own count and level 0 goes on after it, so `d` is 2. Nested items are
  // indented by three blanks, the width of `1. `, so that Markdown puts them inside the item
  // above.
  const BodyWalkResult result = walk(list_item("2", 0, "a") + list_item("2", 1, "b") +
                                     list_item("2", 1, "c") + list_item("2", 0, "d"));
  EXPECT_EQ(result.markdown, "1. a\n   1. b\n   2. c\n2. d\n");
}

TEST(WalkDocumentBody, ListRules) {
  // Id 9 is not in the map and falls back to a bullet, while id 0 means no numbering in this
  // format. Without a style, a paragraph needs both id and level to be a list item, and a heading
  // style beats both. In the last two cases the empty paragraph writes no line of its own, and one
  // blank line still separates `b` from the list.
  const std::vector<std::tuple<std::string_view, std::string, std::string_view>> cases = {
      {"unknown numbering is a bullet", list_item("9", 0, "x"), "- x\n"},
      {"numbering id 0 is no list", list_item("0", 0, "x"), "x\n"},
      {"numbering without a level is no list",
       paragraph(run("x"), "<w:numPr><w:numId w:val=\"2\"/></w:numPr>"), "x\n"},
      {"a numbered heading stays a heading",
       paragraph(run("x"), "<w:pStyle w:val=\"Heading1\"/><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"2\"/></w:numPr>"),
       "# x\n"},
      {"an empty list item still ends the list",
       list_item("1", 0, "a") + list_item("1", 0, "") + paragraph(run("b")), "- a\n\nb\n"},
      {"an empty paragraph element keeps the list open for the blank line",
       list_item("1", 0, "a") + "<w:p/>" + paragraph(run("b")), "- a\n\nb\n"},
  };
  for (const auto& [name, body, expected] : cases) EXPECT_EQ(walk(body).markdown, expected) << name;
}

TEST(WalkDocumentBody, RunFormatting) {
  // The markers enclose a run's own text, so the blank that starts ` not` stays outside the bold.
  // Deleted text and field instructions are left out, while insertions and content controls are
  // read through. The undefined entity `&unknown;` leaves its paragraph without output, even for
  // the text before it.
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {paragraph(run("bold", "<w:b/>") + run(" not", "<w:b w:val=\"false\"/>")), "**bold** not\n"},
      {paragraph(run("still", "<w:b w:val=\"off\"/>")), "**still**\n"},
      {paragraph(run("both", "<w:b/><w:i w:val=\"1\"/>") + run(" plain")), "***both*** plain\n"},
      // Formatting of the paragraph mark is not a run's formatting.
      {paragraph(run("plain"), "<w:rPr><w:b/></w:rPr>"), "plain\n"},
      {paragraph("<w:r><w:t>a</w:t><w:br/><w:t>b</w:t><w:tab/><w:t>c</w:t></w:r>"), "a\\\nb c\n"},
      {paragraph("<w:r><w:t>kept</w:t><w:delText>deleted</w:delText><w:instrText>TOC</w:instrText></w:r>"),
       "kept\n"},
      {paragraph("<w:ins><w:r><w:t>inserted</w:t></w:r></w:ins><w:sdt><w:sdtContent><w:r><w:t> control</w:t></w:r></w:sdtContent></w:sdt>"),
       "inserted control\n"},
      {paragraph(run("a &lt; b &amp; &unknown;")), ""},
      {paragraph(run("x*y_z")), "x\\*y_z\n"},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(walk(body).markdown, expected) << body;
}

// Literal text of the document must not turn into Markdown syntax in the preview.
TEST(WalkDocumentBody, DocumentTextIsEscaped) {
  // Escaping depends on the place. `1.` and `#` are escaped at the start of a line, also after a
  // break, but not in the middle, as `2019.` shows. An underscore inside a word stays, and `snake`
  // plus `_case` shows that this is judged on the joined runs. Markers the walk adds itself stay
  // as they are.
  const std::vector<std::tuple<std::string_view, std::string, std::string_view>> cases = {
      {"tags a preview would drop", paragraph(run("&lt;title&gt; and &lt;date&gt;")), "\\<title> and \\<date>\n"},
      {"not a heading", paragraph(run("#topics#")), "\\#topics#\n"},
      {"a code line", styled("SourceCode", "# include"), "\\# include\n"},
      {"not a bullet", paragraph(run("* not a bullet")), "\\* not a bullet\n"},
      {"not a numbered item", paragraph(run("1. Definitions.")), "1\\. Definitions.\n"},
      {"not bold", paragraph(run("call __init__ first")), "call \\_\\_init\\_\\_ first\n"},
      {"runs split inside a word", paragraph(run("snake") + run("_case")), "snake_case\n"},
      {"inside emphasis", paragraph(run("*x* [y]", "<w:b/>")), "**\\*x\\* \\[y\\]**\n"},
      {"emphasis markers stay", paragraph(run("a ") + run("b", "<w:i/>")), "a *b*\n"},
      {"a line start after a break",
       paragraph("<w:r><w:t>a</w:t><w:br/><w:t>1. b</w:t></w:r>"), "a\\\n1\\. b\n"},
      {"list item text", list_item("1", 0, "# x"), "- \\# x\n"},
      {"heading text", styled("Heading1", "#x"), "# \\#x\n"},
      {"mid-line characters stay", paragraph(run("in 2019. a - b # c")), "in 2019. a - b # c\n"},
      {"link text", paragraph("<w:hyperlink r:id=\"rId1\">" + run("[x]") + "</w:hyperlink>"),
       "[\\[x\\]](https://example.com/docs)\n"},
  };
  for (const auto& [name, body, expected] : cases) EXPECT_EQ(walk(body).markdown, expected) << name;
}

TEST(WalkDocumentBody, CellTextIsEscapedForTheTableAndPlainTextIsNot) {
  const BodyWalkResult result = walk(table(row(cell(paragraph(run("&lt;td&gt; | *a* \\ b"))) +
                                               cell(paragraph(run("#1 \\|"))))));
  // A pipe would end the cell, so it is escaped, and a backslash right before it is doubled: `\|`
  // becomes `\\\|`. The backslash before a blank stays single, and `#` is left alone because the
  // cell's text does not start a line.
  EXPECT_EQ(result.markdown, "| \\<td> \\| \\*a\\* \\ b | #1 \\\\\\| |\n|---|---|\n");
  EXPECT_EQ(result.plain_text, "<td> | *a* \\ b\t#1 \\|\n");
}

TEST(WalkDocumentBody, TabsAndBreaks) {
  // A tab is a blank in Markdown and a real tab in plain text, except in a cell, where a tab would
  // look like the next column. A break is a backslash at the line's end, `<br>` in a Markdown
  // cell, and nothing at the end of a paragraph. `w:tab` under `w:tabs` describes a tab stop, not
  // text.
  const std::vector<std::tuple<std::string_view, std::string, std::string_view, std::string_view>> cases = {
      {"tab in body text", paragraph(run("Name:") + "<w:r><w:tab/></w:r>" + run("Joe")), "Name: Joe\n",
       "Name:\tJoe\n"},
      {"table of contents line", paragraph("<w:r><w:t>Definitions</w:t><w:tab/><w:t>1</w:t></w:r>"),
       "Definitions 1\n", "Definitions\t1\n"},
      {"tab stops of the paragraph are no tabs",
       paragraph(run("x"), "<w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs>"), "x\n", "x\n"},
      {"break in body text", paragraph("<w:r><w:t>a</w:t><w:br/><w:t>b</w:t></w:r>"), "a\\\nb\n", "a\nb\n"},
      {"carriage return element", paragraph("<w:r><w:t>a</w:t><w:cr/><w:t>b</w:t></w:r>"), "a\\\nb\n",
       "a\nb\n"},
      {"break at the paragraph's end", paragraph("<w:r><w:t>a</w:t><w:br/></w:r>"), "a\n", "a\n"},
      {"break and tab in a cell",
       table(row(cell(paragraph("<w:r><w:t>a</w:t><w:br/><w:t>b</w:t><w:tab/><w:t>c</w:t></w:r>")) +
                 cell(paragraph(run("d"))))),
       "| a<br>b c | d |\n|---|---|\n", "a\nb c\td\n"},
  };
  for (const auto& [name, body, markdown, plain] : cases) {
    const BodyWalkResult result = walk(body);
    EXPECT_EQ(result.markdown, markdown) << name;
    EXPECT_EQ(result.plain_text, plain) << name;
  }
}

TEST(WalkDocumentBody, TargetsCannotAddLinks) {
  // In `rIdPicture` and `rIdEvil` a `)` would end the Markdown target early and the rest would
  // read as a second link. `rIdLink` has a blank, which an unbracketed Markdown target cannot
  // contain.
  const RelationshipMap relationships = {
      {"rIdPicture", {"media/a.png) [click](javascript:alert(2)", "http://x/relationships/image"}},
      {"rIdLink", {"https://example.com/a b(c)", "http://x/relationships/hyperlink"}},
      {"rIdEvil", {"x) [y](javascript:alert(1)", "http://x/relationships/hyperlink"}},
  };
  std::size_t counter = 0;
  const BodyWalkResult result = walk_document_body(
      document_xml(paragraph(drawing("rIdPicture", "alt")) +
                   paragraph("<w:hyperlink r:id=\"rIdLink\">" + run("spaced") + "</w:hyperlink>") +
                   paragraph("<w:hyperlink r:id=\"rIdEvil\">" + run("evil") + "</w:hyperlink>")),
      StyleHeadings{}, relationships, NUMBERING, counter);
  // Blanks become `%20`, `(` becomes `%28` and `)` becomes `%29`. Square brackets can stay, since
  // they do not end a target.
  EXPECT_EQ(result.markdown,
            "![__img_0__](a.png%29%20[click]%28javascript:alert%282%29)\n\n"
            "[spaced](https://example.com/a%20b%28c%29)\n\n"
            "[evil](x%29%20[y]%28javascript:alert%281%29)\n");
  ASSERT_EQ(result.images.size(), 1u);
  // The record keeps the name as the relationship gives it; the encoding belongs to the Markdown
  // alone.
  EXPECT_EQ(result.images[0].file_name, "a.png) [click](javascript:alert(2)");
}

TEST(WalkDocumentBody, Hyperlinks) {
  // Both runs form one link with the bold markers inside its text, and ` now` stays outside
  // because its run follows the end tag.
  const BodyWalkResult resolved = walk(paragraph(
      "<w:hyperlink r:id=\"rId1\">" + run("see ") + run("docs", "<w:b/>") + "</w:hyperlink>" + run(" now")));
  EXPECT_EQ(resolved.markdown, "[see **docs**](https://example.com/docs) now\n");
  EXPECT_EQ(resolved.plain_text, "see docs now\n");
  EXPECT_TRUE(resolved.warnings.empty());

  // With no target to link to, the text is still kept, and the missing id becomes the warning's
  // location.
  const BodyWalkResult missing = walk(paragraph("<w:hyperlink r:id=\"rId99\">" + run("text") + "</w:hyperlink>"));
  EXPECT_EQ(missing.markdown, "text\n");
  ASSERT_EQ(missing.warnings.size(), 1u);
  EXPECT_EQ(missing.warnings[0], (ConversionWarning{WarningCode::SkippedElement,
                                                    "hyperlink relationship 'rId99' not found in rels",
                                                    std::string("rId99")}));

  // Table-of-contents and bookmark links carry no relationship id: a link inside the document, no
  // warning (its bookmark missing here, it keeps the bookmark's name).
  const BodyWalkResult bookmark =
      walk(paragraph("<w:hyperlink w:anchor=\"_Toc1\" w:history=\"1\">" + run("Chapter") + "</w:hyperlink>"));
  EXPECT_EQ(bookmark.markdown, "[Chapter](#_Toc1)\n");
  EXPECT_TRUE(bookmark.warnings.empty());
}

TEST(WalkDocumentBody, PicturesBecomePlaceholdersWithRecords) {
  // The same file is used twice. Placeholders are numbered by use, not by file, so there are two
  // records with one path. The description `Chart` goes into the record, while the Markdown
  // carries the placeholder as its alternative text.
  const BodyWalkResult result = walk(paragraph(run("Figure: ") + drawing("rId2", "Chart")) +
                                     paragraph(drawing("rId2", "")));
  EXPECT_EQ(result.markdown, "Figure: ![__img_0__](image1.png)\n\n![__img_1__](image1.png)\n");
  EXPECT_EQ(result.plain_text, "Figure: __img_0__\n\n__img_1__\n");
  // A picture's bytes are known by its package path.
  EXPECT_EQ(result.images, (std::vector<ImageRecord>{{"__img_0__", "Chart", "image1.png", "word/media/image1.png"},
                                                     {"__img_1__", "", "image1.png", "word/media/image1.png"}}));
}

TEST(WalkDocumentBody, UnresolvablePicturesWarn) {
  // The first id is missing from the map and the second has a target without a file name; both are
  // reported in the same words.
  for (std::string_view id : {"rId404", "rId3"}) {
    const BodyWalkResult result = walk(paragraph(drawing(id, "x")));
    EXPECT_EQ(result.markdown, "");
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_EQ(result.warnings[0].message, "image relationship '" + std::string(id) + "' not found in rels");
    EXPECT_EQ(result.warnings[0].location, std::string(id));
    EXPECT_TRUE(result.images.empty());
  }
  // A drawing without a picture (a shape) gives nothing and no warning.
  EXPECT_TRUE(walk(paragraph("<w:r><w:drawing><wp:docPr descr=\"shape\"/></w:drawing></w:r>")).warnings.empty());
}

TEST(WalkDocumentBody, PictureInsideAHyperlinkIsPartOfTheLink) {
  // The picture stands where the link text would be, so its own brackets must stay unescaped
  // inside those of the link.
  const BodyWalkResult result =
      walk(paragraph("<w:hyperlink r:id=\"rId1\">" + drawing("rId2", "Logo") + "</w:hyperlink>"));
  EXPECT_EQ(result.markdown, "[![__img_0__](image1.png)](https://example.com/docs)\n");
}

TEST(WalkDocumentBody, Tables) {
  // The first row becomes the header. In the third, the paragraphs of a cell are joined by one
  // blank, and the empty one between them adds none: `x y`. The break becomes `<br>` because a
  // Markdown row has to stay on one line.
  const BodyWalkResult result =
      walk(table(row(cell(paragraph(run("A"))) + cell(paragraph(run("B")))) +
                 row(cell(paragraph(run("1"))) + cell(paragraph(run("2")))) +
                 row(cell(paragraph(run("x")) + paragraph("") + paragraph(run("y"))) +
                     cell(paragraph("<w:r><w:t>line</w:t><w:br/><w:t>break | bar</w:t></w:r>")))) +
           paragraph(run("after")));
  EXPECT_EQ(result.markdown,
            "| A | B |\n|---|---|\n| 1 | 2 |\n| x y | line<br>break \\| bar |\n\nafter\n");
  EXPECT_EQ(result.plain_text, "A\tB\n1\t2\nx y\tline\nbreak | bar\n\nafter\n");
}

TEST(WalkDocumentBody, HeadingsAndListsInCellsArePlainCellText) {
  // Block markers such as `#` and `1.` have no effect in a Markdown cell, so just the text is
  // kept. The heading in the cell does not set the title either.
  const BodyWalkResult result =
      walk(table(row(cell(styled("Heading1", "Head")) + cell(list_item("2", 0, "item")))));
  EXPECT_EQ(result.markdown, "| Head | item |\n|---|---|\n");
  EXPECT_FALSE(result.title);
}

TEST(WalkDocumentBody, TableRowsWiderThanTheFirstRowKeepTheirCells) {
  // The header is padded to the widest row, so its final width depends on rows that come later.
  // Plain text shows the padding as trailing tabs.
  const BodyWalkResult result =
      walk(table(row(cell(paragraph(run("Merged title")))) +
                 row(cell(paragraph(run("a"))) + cell(paragraph(run("b"))) + cell(paragraph(run("c"))))));
  EXPECT_EQ(result.markdown, "| Merged title |  |  |\n|---|---|---|\n| a | b | c |\n");
  EXPECT_EQ(result.plain_text, "Merged title\t\t\na\tb\tc\n");
}

TEST(WalkDocumentBody, NestedTableTextJoinsTheEnclosingCell) {
  // Markdown cannot put a table inside a table. The inner cells are read as text, joined by blanks
  // to the paragraphs around them, and the outer row keeps its two columns.
  const std::string inner = table(row(cell(paragraph(run("i1"))) + cell(paragraph(run("i2")))));
  const BodyWalkResult result = walk(table(row(cell(paragraph(run("H1"))) + cell(paragraph(run("H2")))) +
                                           row(cell(paragraph(run("before")) + inner + paragraph(run("after"))) +
                                               cell(paragraph(run("z"))))));
  EXPECT_EQ(result.markdown, "| H1 | H2 |\n|---|---|\n| before i1 i2 after | z |\n");
}

TEST(WalkDocumentBody, TableEndsAList) {
  // The list has to be closed with a blank line before the table, or the header row could be read
  // as more text of the item.
  const BodyWalkResult result = walk(list_item("1", 0, "item") + table(row(cell(paragraph(run("A"))))) +
                                     paragraph(run("after")));
  EXPECT_EQ(result.markdown, "- item\n\n| A |\n|---|\n\nafter\n");
  EXPECT_EQ(result.plain_text, "item\n\nA\n\nafter\n");

  // Right after a numbered item and between tables too.
  const BodyWalkResult numbered = walk(list_item("2", 0, "one") + table(row(cell(paragraph(run("A"))))) +
                                       table(row(cell(paragraph(run("B"))))) + list_item("2", 1, "two"));
  // The tables ended the list, so `two` has no item to nest under: it starts at 1 and is not
  // indented, although its level is 1.
  EXPECT_EQ(numbered.markdown, "1. one\n\n| A |\n|---|\n\n| B |\n|---|\n\n1. two\n");
}

// A few kilobytes of document can declare a header row that every row is padded to.
TEST(WalkDocumentBody, WideTableIsCutAtTheCellLimit) {
  // Each short row is padded to this width, so it costs 100,000 cells although it holds one.
  constexpr std::size_t header_cells = 100'000;
  constexpr std::size_t rows = 5'000;
  std::string header;
  for (std::size_t column = 0; column < header_cells; ++column) header += "<w:tc><w:p/></w:tc>";
  std::string body = "<w:tr>" + header + "</w:tr>";
  for (std::size_t index = 0; index < rows; ++index) body += row(cell(paragraph(run("r" + std::to_string(index)))));
  const BodyWalkResult result = walk(table(body) + paragraph(run("after")));
  // 1,000,000 cells: the header and nine rows.
  EXPECT_NE(result.markdown.find("| r8 |"), std::string::npos);
  EXPECT_EQ(result.markdown.find("| r9 |"), std::string::npos);
  // The cut ends this table but not the walk: the paragraph behind it is still written.
  EXPECT_TRUE(result.markdown.ends_with("|\n\nafter\n"));
  // Plain text is cut at the same row as the Markdown.
  EXPECT_NE(result.plain_text.find("r8\t"), std::string::npos);
  EXPECT_EQ(result.plain_text.find("r9\t"), std::string::npos);
  // 4,991 rows are left out, yet the limit is reported once for the table.
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_EQ(result.warnings[0], (ConversionWarning{WarningCode::ResourceLimitReached,
                                                   "table cells exceeded limit (1000000)",
                                                   std::string("table 1")}));
}

TEST(WalkDocumentBody, TablesTogetherAreCutAtTheDocumentLimit) {
  // Ten tables of exactly 1,000,000 cells each use up the document's 10,000,000.
  std::string header;
  for (std::size_t column = 0; column < 100'000; ++column) header += "<w:tc><w:p/></w:tc>";
  std::string full_table = "<w:tr>" + header + "</w:tr>";
  // Header and nine rows make 10 times 100,000 cells, which meets the limit of a single table
  // without passing it.
  for (int index = 0; index < 9; ++index) full_table += row(cell(paragraph(run("x"))));
  std::string body;
  for (int index = 0; index < 11; ++index) body += table(full_table);
  const BodyWalkResult result = walk(body + paragraph(run("after")));
  // The ten full tables add no warning. The eleventh finds the document's count used up and adds
  // this one, naming itself by its position counted from 1.
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_EQ(result.warnings[0], (ConversionWarning{WarningCode::ResourceLimitReached,
                                                   "table cells exceeded limit (10000000)",
                                                   std::string("table 11")}));
  EXPECT_TRUE(result.markdown.ends_with("|\n\nafter\n"));
}

TEST(WalkDocumentBody, AlternateContentReadsOnlyTheFallback) {
  // The two branches are alternative forms of one object, so reading both would repeat it; here
  // they differ to show which was read. The text box paragraph closes while the outer one is still
  // open, and so it is written first.
  const std::string body = paragraph(
      run("before ") +
      "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\">" + drawing("rId2", "choice") +
      "<w:t>choice text</w:t></mc:Choice><mc:Fallback><w:pict><v:shape><v:imagedata r:id=\"rId2\"/>"
      "<v:textbox><w:txbxContent>" + paragraph(run("box text")) +
      "</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r>" +
      run("after"));
  const BodyWalkResult result = walk(body);
  EXPECT_EQ(result.markdown, "box text\n\nbefore after\n");
  // The drawing is skipped along with its choice, and `v:imagedata` in the fallback makes no
  // record.
  EXPECT_TRUE(result.images.empty());
  EXPECT_TRUE(result.warnings.empty());
}

TEST(WalkDocumentBody, EmptyChoiceElementDoesNotStartSkipping) {
  // A self-closed `mc:Choice` has nothing to skip. If the walk began skipping here and missed the
  // end, `kept` would be lost.
  const BodyWalkResult result =
      walk(paragraph("<mc:AlternateContent><mc:Choice Requires=\"x\"/></mc:AlternateContent>" + run("kept")));
  EXPECT_EQ(result.markdown, "kept\n");
}

TEST(WalkDocumentBody, DrawingTextBoxKeepsTheEnclosingParagraph) {
  // One paragraph opens inside another. The walk has to set `anchor ` aside and take it up again
  // after the text box, or the inner end tag would finish the outer paragraph too early.
  const std::string body = paragraph(
      run("anchor ") + "<w:r><w:drawing><wp:anchor><wp:docPr id=\"2\" name=\"Text Box\"/><a:graphic><a:graphicData>"
      "<wps:wsp><wps:txbx><w:txbxContent>" + paragraph(run("inside")) +
      "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>" +
      run("text"));
  EXPECT_EQ(walk(body).markdown, "inside\n\nanchor text\n");
}

TEST(WalkDocumentBody, MainPartCutOffMidParagraphKeepsFinishedParagraphs) {
  const std::string full = document_xml(paragraph(run("first")) + table(row(cell(paragraph(run("c"))))) +
                                        paragraph(run("second")) + paragraph(run("cut here")));
  // Ends the XML right after `cut`, inside the last `w:t`. That paragraph never reaches its end
  // tag and is left out, while the ones closed before it, and the table, remain.
  const std::string cut = full.substr(0, full.find("cut") + 3);
  std::size_t counter = 0;
  const BodyWalkResult result = walk_document_body(cut, StyleHeadings{}, RELATIONSHIPS, NUMBERING, counter);
  EXPECT_EQ(result.markdown, "first\n\n| c |\n|---|\n\nsecond\n");
  EXPECT_TRUE(result.warnings.empty());
}

TEST(WalkDocumentBody, MismatchedTagEndsTheWalkQuietly) {
  std::size_t counter = 0;
  // `</w:x>` does not match `<w:t>`, and reading stops there. `after` is well formed but comes
  // later, so it is lost together with `lost`.
  const BodyWalkResult result = walk_document_body(
      document_xml(paragraph(run("kept")) + "<w:p><w:r><w:t>lost</w:x></w:r></w:p>" + paragraph(run("after"))),
      StyleHeadings{}, RELATIONSHIPS, NUMBERING, counter);
  EXPECT_EQ(result.markdown, "kept\n");
}

TEST(WalkDocumentBody, ParagraphsOutsideTheBodyAreIgnored) {
  std::size_t counter = 0;
  // The first paragraph is a child of `w:document`, beside `w:body`. The maps can be empty because
  // nothing here refers to them.
  const BodyWalkResult result = walk_document_body(
      "<w:document><w:p><w:r><w:t>outside</w:t></w:r></w:p><w:body><w:p><w:r><w:t>inside</w:t></w:r></w:p></w:body></w:document>",
      StyleHeadings{}, {}, {}, counter);
  EXPECT_EQ(result.markdown, "inside\n");
}

TEST(WalkDocumentBody, DeeplyNestedContentDoesNotOverflowTheStack) {
  // With half a million open elements, a function call per level could use up the stack, so the
  // walk must not recurse with the nesting. The `w:sdt` wrappers add no text or line breaks.
  constexpr int depth = 500'000;
  std::string nested;
  for (int level = 0; level < depth; ++level) nested += "<w:sdt>";
  nested += "<w:p><w:r><w:t>deep</w:t></w:r></w:p>";
  for (int level = 0; level < depth; ++level) nested += "</w:sdt>";
  EXPECT_EQ(walk(nested).markdown, "deep\n");
}

TEST(WalkDocumentBody, EmptyDocumentGivesEmptyTexts) {
  // A paragraph of blanks counts as empty, and with nothing written there is no closing line feed
  // either.
  const BodyWalkResult result = walk(paragraph("") + paragraph(run("  ")));
  EXPECT_EQ(result.markdown, "");
  EXPECT_EQ(result.plain_text, "");
}

// A complex field is spread over sibling runs: begin, instruction, separate, shown text, end. The
// walk has to carry state from run to run, since no element encloses the field. What stands
// between `separate` and `end` is the text a reader sees.
std::string field(std::string_view instruction, std::string_view shown) {
  return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\">" +
         std::string(instruction) + "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" +
         run(shown) + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}

// Start and end are adjacent, so this marks a position rather than a range of text. The id is the
// same for each bookmark; links find theirs by name.
std::string bookmark(std::string_view name) {
  return "<w:bookmarkStart w:id=\"7\" w:name=\"" + std::string(name) + "\"/><w:bookmarkEnd w:id=\"7\"/>";
}

// Has `w:anchor` and no `r:id`, so the target lies inside the document and the relationship map is
// not consulted.
std::string anchor_link(std::string_view anchor, std::string_view text) {
  return "<w:hyperlink w:anchor=\"" + std::string(anchor) + "\">" + run(text) + "</w:hyperlink>";
}

TEST(WalkDocumentBody, FieldLinksAndBookmarks) {
  // The `\l` switch supplies the fragment, and the tip after `\o` is dropped. A bookmark in a
  // heading resolves to the anchor made from the heading's text: `Getting started` gives
  // `getting-started`, and the second `Notes` gives `notes-1`. A link can precede its bookmark, so
  // targets are settled after the whole body is read. That is also when it is known whether body
  // text needs an `<a id>`, which is written just for bookmarks that a link leads to.
  const std::vector<std::tuple<std::string_view, std::string, std::string_view>> cases = {
      {"a HYPERLINK field", paragraph(field(" HYPERLINK \"https://example.org/a\" ", "site")),
       "[site](https://example.org/a)\n"},
      {"its bookmark switch gives the fragment",
       paragraph(field(" HYPERLINK \"https://example.org/a\" \\l \"part\" \\o \"tip\" ", "part")),
       "[part](https://example.org/a#part)\n"},
      {"a simple field", paragraph("<w:fldSimple w:instr=\" HYPERLINK &quot;https://example.org/b&quot; \">" + run("b") +
                                   "</w:fldSimple>"),
       "[b](https://example.org/b)\n"},
      {"another field stays text", paragraph(field(" PAGE ", "7")), "7\n"},
      {"a bookmark in a heading: the heading's anchor",
       paragraph(bookmark("_Toc1") + run("Getting started"), "<w:pStyle w:val=\"Heading1\"/>") +
           paragraph(anchor_link("_Toc1", "Start")),
       "# Getting started\n\n[Start](#getting-started)\n"},
      {"a link before its heading", paragraph(field(" HYPERLINK \\l \"later\" ", "see below")) +
                                        paragraph(bookmark("later") + run("Later"), "<w:pStyle w:val=\"Heading2\"/>"),
       "[see below](#later)\n\n## Later\n"},
      {"a bookmark in body text: an anchor where it is",
       paragraph(run("Term") + bookmark("term")) + paragraph(anchor_link("term", "the term")),
       "Term<a id=\"term\"></a>\n\n[the term](#term)\n"},
      {"a bookmark no link leads to leaves nothing", paragraph(run("Quiet") + bookmark("quiet")), "Quiet\n"},
      {"repeated headings get numbered anchors",
       paragraph(run("Notes"), "<w:pStyle w:val=\"Heading1\"/>") +
           paragraph(bookmark("second") + run("Notes"), "<w:pStyle w:val=\"Heading1\"/>") +
           paragraph(anchor_link("second", "again")),
       "# Notes\n\n# Notes\n\n[again](#notes-1)\n"},
  };
  for (const auto& [name, body, expected] : cases) EXPECT_EQ(walk(body).markdown, expected) << name;
}

TEST(DocumentWalk, NotesBecomeFootnotesInTheOrderOfTheirReferences) {
  // The endnote is referred to first and the footnote second, so they become 1 and 2. Their ids, 1
  // and 5, play no part in the numbers shown.
  const std::string body = document_xml(paragraph(run("One") + "<w:r><w:endnoteReference w:id=\"1\"/></w:r>" + run(" two") +
                                                  "<w:r><w:footnoteReference w:id=\"5\"/></w:r>" + run(".")));
  // The separator entry with id -1 and note 6 have no reference in the body, so neither appears in
  // the output.
  const std::string footnotes =
      "<w:footnotes><w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>"
      "<w:footnote w:id=\"5\"><w:p>" + run("Foot ") + "<w:hyperlink r:id=\"rIdNote\">" + run("link") +
      "</w:hyperlink></w:p><w:p>" + run("second paragraph") + "</w:p></w:footnote>"
      "<w:footnote w:id=\"6\"><w:p>" + run("never referred to") + "</w:p></w:footnote></w:footnotes>";
  const std::string endnotes = "<w:endnotes><w:endnote w:id=\"1\"><w:p>" + run("End") + "</w:p></w:endnote></w:endnotes>";
  std::size_t counter = 0;
  DocumentWalk walk(DocumentStyles{}, NUMBERING, counter);
  // The body goes first, because its references decide which notes are used and how they are
  // numbered.
  walk.walk_body(body, RELATIONSHIPS);
  ASSERT_TRUE(walk.refers_to_notes());
  // Each note part comes with its own relationships: `rIdNote` is in the map passed here and not
  // in the one for the body.
  walk.walk_notes("word/footnotes.xml", footnotes, {{"rIdNote", {"https://example.com/note", "http://x/relationships/hyperlink"}}});
  walk.walk_notes("word/endnotes.xml", endnotes, {});
  const BodyWalkResult result = walk.finish();
  // The notes are sorted by number, although the footnotes were read before the endnotes. Four
  // blanks keep the second paragraph inside its footnote; plain text does without them.
  EXPECT_EQ(result.markdown,
            "One[^1] two[^2].\n\n[^1]: End\n\n[^2]: Foot [link](https://example.com/note)\n\n    second paragraph\n");
  EXPECT_EQ(result.plain_text, "One[1] two[2].\n\n[1] End\n\n[2] Foot link\n\nsecond paragraph\n");
}

TEST(WalkDocumentBody, StylesGiveListsCodeAndEmphasis) {
  // Unlike the heading map, these styles also carry lists, code and emphasis. `Numbered` has both
  // a heading level and a numbering, to show which of them wins.
  DocumentStyles styles;
  styles.paragraph["ListBullet"].numbering_id = "1";
  styles.paragraph["ListBullet"].numbering_level = 0;
  styles.paragraph["Numbered"].heading_level = 2;
  styles.paragraph["Numbered"].numbering_id = "2";
  styles.paragraph["Numbered"].numbering_level = 0;
  styles.paragraph["SourceCode"].code = true;
  styles.character["Strong"].bold = true;
  styles.character["VerbatimChar"].code = true;
  // Settings in the paragraph or run override the style: id 0 takes `ListBullet` out of its list,
  // and `w:b` with 0 undoes `Strong`. A heading level beats the numbering. Code text is not
  // escaped, so its fence must be longer than any row of backticks inside, four for a line of
  // three. A heading has to fit on one line, so its break becomes a blank.
  const std::vector<std::tuple<std::string_view, std::string, std::string_view>> cases = {
      {"a list style", styled("ListBullet", "a") + styled("ListBullet", "b"), "- a\n- b\n"},
      {"numbering switched off in the paragraph",
       paragraph(run("x"), "<w:pStyle w:val=\"ListBullet\"/><w:numPr><w:numId w:val=\"0\"/></w:numPr>"), "x\n"},
      {"a numbered heading style", styled("Numbered", "2.1 Grants"), "## 2.1 Grants\n"},
      {"code lines make one block", styled("SourceCode", "int a;") + styled("SourceCode", "  *b = 1;") + paragraph(run("after")),
       "```\nint a;\n  *b = 1;\n```\n\nafter\n"},
      {"a code line holding fences", styled("SourceCode", "```"), "````\n```\n````\n"},
      {"character styles", paragraph(run("bold", "<w:rStyle w:val=\"Strong\"/>") + run(" and ") +
                                     run("f(x)", "<w:rStyle w:val=\"VerbatimChar\"/>")),
       "**bold** and `f(x)`\n"},
      {"the run's own setting wins", paragraph(run("plain", "<w:rStyle w:val=\"Strong\"/><w:b w:val=\"0\"/>")), "plain\n"},
      {"a heading's line break is a blank", paragraph(run("Contact") + "<w:r><w:br/></w:r>" + run("and hours"),
                                                      "<w:pStyle w:val=\"Heading1\"/>"),
       "# Contact and hours\n"},
  };
  for (const auto& [name, body, expected] : cases) {
    std::size_t counter = 0;
    // Calls the function directly because `walk` accepts a heading map and not full styles.
    EXPECT_EQ(walk_document_body(document_xml(body), styles, RELATIONSHIPS, NUMBERING, counter).markdown, expected)
        << name;
  }
}

}  // namespace
}  // namespace tovrel
