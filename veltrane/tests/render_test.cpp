/*
 * Compares what render_markdown returns with whole expected strings, so even a changed space or
 * newline fails a test. Small helpers turn blocks into a one-page document, nested strings into a
 * table and a callback into render options, and the results go straight into the renderer. Block
 * behaviour sits in one table of cases run by a single loop, while HTML cells, page selection and
 * the text conversions have tests of their own.
 */
#include <gtest/gtest.h>

#include "veltrane/render.hpp"

namespace veltrane {
namespace {

// The number is what a page selection is matched against, not the position in the vector, so a
// document of several pages needs a distinct number for each.
PdfDocument document_of(std::vector<Block> blocks, std::uint32_t number = 1) {
  PdfDocument document;
  Page page;
  page.number = number;
  page.blocks = std::move(blocks);
  document.pages.push_back(std::move(page));
  return document;
}

// Cases name only the ListItemInfo fields they need and leave the rest at their defaults: "deep"
// sets no number and is expected to come out as "1.".
TextBlock list_item(std::string text, ListItemInfo info) {
  TextBlock block = plain_text_block(std::move(text));
  block.list = info;
  return block;
}

TextBlock inline_block(std::vector<InlineElement> inlines) { return TextBlock{.inlines = std::move(inlines)}; }

Table table_of(const std::vector<std::vector<std::string>>& rows) {
  Table table;
  for (const std::vector<std::string>& row : rows) {
    TableRow table_row;
    for (const std::string& text : row) table_row.cells.push_back(table_cell_from_text(text));
    table.rows.push_back(std::move(table_row));
  }
  table.header_rows = 1;
  return table;
}

// Cleanup is reset before the change runs, so the expected strings show the renderer's own output,
// and a change could still set cleanup again. The parameter is a plain function pointer, so only
// lambdas without captures fit.
RenderOptions with(void (*change)(RenderOptions&)) {
  RenderOptions options;
  options.cleanup.reset();
  change(options);
  return options;
}

const RenderOptions PLAIN = with([](RenderOptions&) {});

TEST(RenderMarkdown, Blocks) {
  Table spanning = table_of({{"h1", "h2"}, {"a", "b"}});
  // Rendered twice below: a pipe table cannot express spans, so PLAIN drops them, while the HTML
  // case expects rowspan 2 and colspan 3.
  spanning.rows[1].cells[0].rowspan = 2;
  spanning.rows[1].cells[1].colspan = 3;
  // The second row is one cell short, and the expected pipe row stays short instead of being
  // padded. Left alignment gives a bare "---", with no leading colon.
  Table aligned = table_of({{"l", "c", "r"}, {"1", "2"}});
  aligned.rows[0].cells[1].alignment = CellAlignment::Center;
  aligned.rows[0].cells[2].alignment = CellAlignment::Right;
  aligned.rows[0].cells[0].alignment = CellAlignment::Left;
  Table two_paragraph_cell = table_of({{"x"}, {"y"}});
  // A pipe row must fit on one line, so both the block boundary and the line break are expected to
  // become a space: "one two three".
  two_paragraph_cell.rows[1].cells[0].content = {plain_text_block("one"), inline_block({InlineText{"two"}, InlineLineBreak{}, InlineText{"three"}})};
  Table headless = table_of({{"a"}, {"b"}});
  headless.header_rows = 0;
  headless.rows[0].cells[0].colspan = 2;
  const RenderOptions html = with([](RenderOptions& options) { options.html_tables = true; });
  // A level 3 heading is clamped to "##" here; with the limit at 0 below, it loses its marks but
  // keeps the space that follows them.
  const RenderOptions shallow = with([](RenderOptions& options) { options.max_heading_level = 2; });
  const RenderOptions no_headings = with([](RenderOptions& options) { options.max_heading_level = 0; });
  const RenderOptions unescaped = with([](RenderOptions& options) { options.escape_markdown = false; });
  const RenderOptions hard = with([](RenderOptions& options) {
    options.hard_breaks = true;
    options.bullet = '*';
    options.image_prefix = "img/";
  });
  // Two list cases test the edges of the letter arithmetic, where lowercase letter n is 0x60 + n.
  // Number 27 gives 0x7B, which is "{", as nothing wraps to "aa"; 0xD800 - 0x60 gives 0xD800, a
  // surrogate and no valid character, so "a" is expected instead. Spacers do not pile up: two
  // after the raw block still leave one blank line.
  const struct {
    std::string name;
    std::vector<Block> blocks;
    RenderOptions options;
    std::string markdown;
  } cases[] = {
      {"heading and paragraph", {heading_block("Title", 1), plain_text_block("Body.")}, PLAIN, "# Title\n\nBody.\n\n"},
      {"heading level beyond the limit", {heading_block("Deep", 3)}, shallow, "## Deep\n\n"},
      {"no heading marks at all", {heading_block("Flat", 3)}, no_headings, " Flat\n\n"},
      {"blank paragraphs write nothing",
       {plain_text_block(" \t\n"), inline_block({InlineLineBreak{}}), inline_block({}), inline_block({InlineImage{"p.png", "A picture"}})},
       PLAIN, "![A picture](p.png)\n\n"},
      {"list items",
       {list_item("first", {.unordered = true}), list_item("deep", {.numbering = ListNumbering::Decimal, .level = 2}),
        list_item("four", {.number = 4, .numbering = ListNumbering::LowerRoman}),
        list_item("two", {.number = 2, .numbering = ListNumbering::UpperAlpha}),
        list_item("beyond z", {.number = 27, .numbering = ListNumbering::LowerAlpha}),
        list_item("no letter", {.number = 0xD800 - 0x60, .numbering = ListNumbering::LowerAlpha})},
       PLAIN, "- first\n    1. deep\niv. four\nB. two\n{. beyond z\na. no letter\n"},
      {"bullet, hard breaks and image prefix",
       {list_item("item", {.unordered = true}), inline_block({InlineText{"a"}, InlineLineBreak{}, InlineText{"b"}}), ImageBlock{"alt", "x.png"}},
       hard, "* item\n\na  \nb\n\n![alt](img/x.png)\n\n"},
      {"emphasis and code marks escaped, a backslash only before punctuation",
       {plain_text_block("*a* _b_ [c] `d` \\ \\* 2 * 3 | # + - > 1.")}, PLAIN,
       "\\*a\\* \\_b\\_ [c] \\`d\\` \\ \\\\\\* 2 * 3 | # + - > 1.\n\n"},
      {"an underscore within a word stays as written", {plain_text_block("gnulib_m4 and bin_PROGRAMS _x")}, PLAIN,
       "gnulib_m4 and bin_PROGRAMS \\_x\n\n"},
      {"brackets only where they would make a link", {plain_text_block("[c] [t](u) [r]: x [s][t]")}, PLAIN,
       "[c] [t\\](u) [r\\]: x [s\\][t]\n\n"},
      {"angle brackets as the document has them, unless they would read as markup",
       {plain_text_block("#include <stdio.h> a < b <b>bold</b> <!-- c --> <https://x.org> <me@x.org>")}, PLAIN,
       "#include <stdio.h> a < b \\<b>bold\\</b> \\<!-- c --> \\<https://x.org> \\<me@x.org>\n\n"},
      {"an ampersand escaped only where it would read as a reference",
       {plain_text_block("&amp; &#38; &#x26; & AT&T &x")}, PLAIN, "\\&amp; \\&#38; \\&#x26; & AT&T &x\n\n"},
      {"a block that would read as a heading, quote, list or rule",
       {plain_text_block("# not a heading"), plain_text_block("> not a quote"), plain_text_block("2019. A year"),
        plain_text_block("---"), plain_text_block("#include is no heading")},
       PLAIN, "\\# not a heading\n\n\\> not a quote\n\n2019\\. A year\n\n\\---\n\n#include is no heading\n\n"},
      {"nothing escaped when switched off", {plain_text_block("*a* <b>")}, unescaped, "*a* <b>\n\n"},
      {"styles nest in their order",
       {inline_block({InlineText{.text = "bi", .bold = true, .italic = true}, InlineText{" "},
                      InlineText{.text = "bs", .bold = true, .strikethrough = true}, InlineText{" "},
                      InlineText{.text = "u", .underline = true, .superscript = true, .subscript = true}})},
       PLAIN, "***bi*** **~~bs~~** <u><sub><sup>u</sup></sub></u>\n\n"},
      {"links",
       {inline_block({InlineLink{"site", "https://a.example/x_y", std::nullopt}, InlineText{" "}, InlineLink{"t", "u", "T"}})},
       PLAIN, "[site](https://a.example/x_y) [t](u \"T\")\n\n"},
      {"rules, spacers and raw text", {HorizontalRule{}, Spacer{}, Break{}, RawBlock{"<raw *kept*>"}, Spacer{}, Spacer{}},
       PLAIN, "\n---\n\n<raw *kept*>\n\n"},
      {"a spacer first", {Spacer{}}, PLAIN, "\n\n"},
      {"pipe table with a short row and alignments", {aligned}, PLAIN,
       "| l | c | r |\n| --- | :---: | ---: |\n| 1 | 2 |\n\n"},
      {"a spanning cell without HTML tables stays a pipe table", {spanning}, PLAIN, "| h1 | h2 |\n| --- | --- |\n| a | b |\n\n"},
      {"a spanning cell as HTML",
       {spanning},
       html,
       "<table>\n<thead>\n<tr><th>h1</th><th>h2</th></tr>\n</thead>\n<tbody>\n"
       "<tr><td rowspan=\"2\">a</td><td colspan=\"3\">b</td></tr>\n</tbody>\n</table>\n\n"},
      {"an HTML table without header rows", {headless}, html,
       "<table>\n<tbody>\n<tr><td colspan=\"2\">a</td></tr>\n<tr><td>b</td></tr>\n</tbody>\n</table>\n\n"},
      {"a cell of two blocks is one line", {two_paragraph_cell}, PLAIN, "| x |\n| --- |\n| one two three |\n\n"},
      {"bars, angle brackets and entities in cells",
       {table_of({{"a|b", "<T>"}, {"&lt;", "*x*"}})}, PLAIN, "| a\\|b | \\<T> |\n| --- | --- |\n| \\&lt; | \\*x\\* |\n\n"},
      {"a table without rows or with an empty first row", {Table{}, table_of({{}, {"x"}})}, PLAIN, ""},
  };
  for (const auto& item : cases) {
    // The case name is printed on a failure, and EXPECT_EQ lets the remaining cases run.
    EXPECT_EQ(render_markdown(document_of(item.blocks), item.options), item.markdown) << item.name;
  }
}

TEST(RenderMarkdown, HtmlCellKeepsItsNewlineAndHeaderBeyondTheRows) {
  Table table = table_of({{"a"}});
  // In an HTML cell, unlike a pipe cell, the line break survives as a newline; the two blocks are
  // still joined by a space, and "<" becomes "&lt;".
  table.rows[0].cells[0].content = {plain_text_block("one"), inline_block({InlineText{"two"}, InlineLineBreak{}, InlineText{"x<y"}})};
  table.rows[0].cells[0].colspan = 2;
  // Asks for more header rows than exist: the single row goes into thead, and tbody is still
  // written, empty.
  table.header_rows = 5;
  const RenderOptions html = with([](RenderOptions& options) { options.html_tables = true; });
  EXPECT_EQ(render_markdown(document_of({table}), html),
            "<table>\n<thead>\n<tr><th colspan=\"2\">one two\nx&lt;y</th></tr>\n</thead>\n<tbody>\n</tbody>\n</table>\n\n");
}

TEST(RenderMarkdown, PagesOutsideTheSelectionAreSkipped) {
  PdfDocument document = document_of({plain_text_block("one")}, 1);
  document.pages.push_back(document_of({plain_text_block("two")}, 2).pages[0]);
  RenderOptions options = PLAIN;
  options.pages = PageSelection::list({2});
  EXPECT_EQ(render_markdown(document, options), "two\n\n");
  options.pages = PageSelection::list({7});
  EXPECT_EQ(render_markdown(document, options), "");
}

TEST(RenderMarkdown, RomanNumeralsAndPlainText) {
  // 1994 splits into M, CM, XC and IV. Zero has no numeral and gives an empty string, and 4000
  // simply repeats M a fourth time.
  EXPECT_EQ(to_roman(1994), "MCMXCIV");
  EXPECT_EQ(to_roman(0), "");
  EXPECT_EQ(to_roman(4000), "MMMM");
  // Styles vanish, a line break becomes a newline, a link leaves its text without the address, and
  // an image leaves its alternative text or, lacking one, nothing.
  EXPECT_EQ(plain_text_of_inlines({InlineText{.text = "a", .bold = true}, InlineLineBreak{}, InlineLink{"l", "u", std::nullopt},
                                   InlineImage{"s", "alt"}, InlineImage{"s", std::nullopt}}),
            "a\nlalt");
}

}  // namespace
}  // namespace veltrane
