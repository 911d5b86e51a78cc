/*
 * Pins down the exact Markdown that the writer functions produce. Text from a document passes
 * through an escaping function chosen by where it will stand (running text, a line start, a table
 * cell, a link text or a link target), and the render functions put tables, formatted runs and
 * code together from such pieces. The aim in each table is the same: escape what Markdown would
 * read as syntax and leave the rest readable. Plain text variants leave out both markers and
 * escapes.
 */
#include <gtest/gtest.h>

#include "tovrel/markdown_writer.hpp"

namespace tovrel {
namespace {

TEST(EscapeTableCell, Table) {
  // If bars were escaped first, their new backslashes would be doubled as well and the bar would
  // divide the cell again. A line feed becomes one <br>, with or without a carriage return before
  // it, and a lone carriage return is dropped. Emphasis marks are not touched here.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"a|b", "a\\|b"},
      // Backslashes are doubled before bars are escaped.
      {"\\|", "\\\\\\|"},
      {"x\r\ny", "x<br>y"},
      {"x\ny", "x<br>y"},
      {"x\ry", "xy"},
      {"x\n\r\ny", "x<br><br>y"},
      {" *kept* _as_ is ", " *kept* _as_ is "},
  };
  for (const auto& [cell, expected] : cases) EXPECT_EQ(escape_table_cell(cell), expected) << cell;
}

TEST(RenderTable, HeaderSeparatorAndRows) {
  // The header sets the width: the short row is filled with an empty cell.
  EXPECT_EQ(render_table({"a", "b"}, {{"c"}}), "| a | b |\n|---|---|\n| c |  |\n");
  // A longer row loses its extra cells, and an empty row still gives a line.
  EXPECT_EQ(render_table({"a"}, {{"1", "dropped"}, {}}), "| a |\n|---|\n| 1 |\n|  |\n");
  EXPECT_EQ(render_table({"p|q"}, {{"x\ny"}}), "| p\\|q |\n|---|\n| x<br>y |\n");
}

TEST(RenderTable, EmptyHeaderGivesNothingEvenWithRows) {
  EXPECT_EQ(render_table({}, {{"a", "b"}}), "");
  EXPECT_EQ(render_plain_table({}, {{"a", "b"}}), "");
}

TEST(RenderPlainTable, TabSeparatedToTheHeaderWidthUnescaped) {
  // The row with one value still gets its tab, so columns stay aligned. Bars and outer blanks are
  // kept as they are.
  EXPECT_EQ(render_plain_table({"a", "b"}, {{"1"}, {"2", "3", "dropped"}, {"x|y", " z "}}),
            "a\tb\n1\t\n2\t3\nx|y\t z \n");
}

TEST(RenderRuns, Table) {
  struct Case {
    std::string_view name;
    // The flags after the text are, in order, bold, italic, text that is already Markdown, and
    // code.
    std::vector<TextRun> runs;
    std::string_view expected;
  };
  // Neighbouring runs with the same format share one pair of markers. Blanks at the edges move
  // outside, because a marker next to white space would not open or close emphasis; this includes
  // the no-break and the ideographic space. When the format changes, the old markers close before
  // the new ones open: bold "a" and bold italic "b" give two closing stars followed by three
  // opening ones. Code runs skip escaping, since a backslash inside a code span would be shown.
  const std::vector<Case> cases = {
      {"nothing", {}, ""},
      {"plain bold plain", {{"Hello ", false, false}, {"world", true, false}, {"!", false, false}},
       "Hello **world**!"},
      {"bold runs group", {{"a", true, false}, {" ", true, false}, {"b", true, false}}, "**a b**"},
      {"bold then italic",
       {{" a", true, false}, {"b", false, true}},
       " **a***b*"},
      {"bold blank disappears", {{"a", false, false}, {" ", true, false}, {"b", false, false}}, "ab"},
      {"bold italic keeps blanks outside", {{" x ", true, true}}, " ***x*** "},
      {"bold then bold italic never nest", {{"a", true, false}, {"b", true, true}}, "**a*****b***"},
      {"run text escaped, markers not", {{"*_#", false, false}, {"a_b", false, true}}, "\\*\\_#*a_b*"},
      {"unicode blanks stay outside", {{"\u00A0x\u3000", true, false}}, "\u00A0**x**\u3000"},
      {"plain white space unchanged", {{"  a  ", false, false}}, "  a  "},
      {"code runs join one span, unescaped", {{"see ", false, false}, {"a*b", false, false, false, true},
                                              {"_c", false, false, false, true}, {".", false, false}},
       "see `a*b_c`."},
      {"bold code", {{"f()", true, false, false, true}}, "**`f()`**"},
  };
  for (const Case& c : cases) EXPECT_EQ(render_runs(c.runs), c.expected) << c.name;
}

TEST(RenderRuns, EscapesInsideEmphasisAndAcrossRunBoundaries) {
  struct Case {
    std::string_view name;
    std::vector<TextRun> runs;
    std::string_view expected;
  };
  // Escaping looks across the border between runs. In "snake" and "_case" the underscore stands
  // between letters once joined and stays bare, while the outer underscores of "__in" and "it__"
  // are escaped. A run that is already Markdown passes through unchanged, but its neighbours are
  // still escaped.
  const std::vector<Case> cases = {
      {"star inside bold", {{"*x*", true, false}}, "**\\*x\\***"},
      {"brackets inside italic", {{" [1] ", false, true}}, " *\\[1\\]* "},
      {"word split into runs stays one word", {{"snake", false, false}, {"_case", false, false}}, "snake_case"},
      {"delimiters split across runs", {{"__in", false, false}, {"it__", false, false}}, "\\_\\_init\\_\\_"},
      {"markdown runs kept as they are",
       {{"a*", false, false}, {"[x](y)", false, false, true}, {"*b", false, false}},
       "a\\*[x](y)\\*b"},
      {"markdown run inside a bold group", {{"see ", true, false}, {"[x](y)", true, false, true}}, "**see [x](y)**"},
  };
  for (const Case& c : cases) EXPECT_EQ(render_runs(c.runs), c.expected) << c.name;
}

// What the document says must reach the reader: each character class at a line start and in the
// middle of a line, and what must stay as it is so the Markdown stays readable.
TEST(EscapeMarkdownText, Table) {
  // Cases on both sides of a rule stand together. "a < b" keeps its sign because a blank follows,
  // while "<t" could open a tag. "1234567890." has ten digits, one more than a list marker may
  // have. "--" is harmless on a first line but would turn the line above it into a heading, so it
  // is escaped after "title". One backslash is enough to spoil a rule or a table's delimiter row:
  // "- - -" gets one, and so does "|:-|-:|" under a line with bars, while "| - |" has no line
  // above it.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      // Raw HTML and autolinks.
      {"<title> and <date>", "\\<title> and \\<date>"},
      {"</p> <!-- c --> <?php", "\\</p> \\<!-- c --> \\<?php"},
      {"<https://example.com>", "\\<https://example.com>"},
      {"a < b > c", "a < b > c"},
      {"x<", "x<"},
      // Entities.
      {"&amp; &copy; &#169; &#xA9;", "\\&amp; \\&copy; \\&#169; \\&#xA9;"},
      {"AT&T & more &; &#; &x", "AT&T & more &; &#; &x"},
      // Emphasis, code, links.
      {"call __init__ first", "call \\_\\_init\\_\\_ first"},
      {"snake_case_name", "snake_case_name"},
      {"_lead and trail_", "\\_lead and trail\\_"},
      {"5 * 3 = 15", "5 * 3 = 15"},
      {"2*3*4", "2\\*3\\*4"},
      {"**not bold**", "\\*\\*not bold\\*\\*"},
      {"use `code`", "use \\`code\\`"},
      {"see [1] and [x](y)", "see \\[1\\] and \\[x\\](y)"},
      {"![alt](src)", "!\\[alt\\](src)"},
      // Backslashes: before punctuation or a line end they would escape or break.
      {"C:\\Users\\x", "C:\\Users\\x"},
      {"a\\*b", "a\\\\\\*b"},
      {"end\\", "end\\\\"},
      // Line starts.
      {"#topics#", "\\#topics#"},
      {"# comment in code", "\\# comment in code"},
      {"> quoted", "\\> quoted"},
      {"* not a bullet", "\\* not a bullet"},
      {"- dash", "\\- dash"},
      {"+ plus", "\\+ plus"},
      {"-dash", "-dash"},
      {"1. Definitions.", "1\\. Definitions."},
      {"12) twelve", "12\\) twelve"},
      {"2019.", "2019\\."},
      {"1234567890. too long for a marker", "1234567890. too long for a marker"},
      {"3.14 is pi", "3.14 is pi"},
      {"---", "\\---"},
      {"- - -", "\\- - -"},
      {"--", "--"},
      {"===", "==="},
      {"title\n===", "title\n\\==="},
      {"title\n--", "title\n\\--"},
      {"a | b\n--- | ---", "a | b\n\\--- | ---"},
      {"a | b\n|:-|-:|", "a | b\n|:\\-|-:|"},
      {"| - |", "| - |"},
      {"== Title ==", "== Title =="},
      {"~~~ fence", "\\~~~ fence"},
      {"~~ two", "~~ two"},
      {"  # indented", "  \\# indented"},
      // Mid-line the same characters are text.
      {"a # b > c - d + e 1. f", "a # b > c - d + e 1. f"},
      {"in 2019. then", "in 2019. then"},
      // Every line of a text starts a line.
      {"one\n# two\n1. three", "one\n\\# two\n1\\. three"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(escape_markdown_text(text), expected) << text;
}

TEST(EscapeMarkdownLineStarts, WriterSyntaxIsLeftAlone) {
  // Here the input already holds the writer's own markers, so a leading star or bracket must
  // survive. The lines after a hard break are still line starts: "- b" and "2. c" would otherwise
  // become list items.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"**bold** start", "**bold** start"},
      {"*italic*", "*italic*"},
      {"[link](x)", "[link](x)"},
      {"a\\\n- b\\\n2. c", "a\\\n\\- b\\\n2\\. c"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(escape_markdown_line_starts(text), expected) << text;
}

TEST(EscapeLinks, TargetsAndTexts) {
  // Characters that could end the target early, such as blanks, parentheses, angle brackets and
  // line feeds, are percent-encoded. With ")" written as %29, the rest of "media/a.png)
  // [click]..." stays inside the one target. Query and fragment characters are kept, so the
  // address still works, and a backslash is doubled.
  const std::vector<std::pair<std::string_view, std::string_view>> destinations = {
      {"media/image1.png", "media/image1.png"},
      {"https://example.com/a?b=c&d#e", "https://example.com/a?b=c&d#e"},
      {"media/a.png) [click](javascript:alert(2)", "media/a.png%29%20[click]%28javascript:alert%282%29"},
      {"my picture.png", "my%20picture.png"},
      {"<x>", "%3Cx%3E"},
      {"a\nb\tc", "a%0Ab%09c"},
      {"a\\b", "a\\\\b"},
  };
  for (const auto& [target, expected] : destinations) EXPECT_EQ(escape_link_destination(target), expected) << target;

  // Brackets are escaped so that the text cannot close early; parentheses may stay, since without
  // the bare bracket they start no target. Each line feed becomes a blank, because an empty line
  // would end the paragraph and the link with it.
  const std::vector<std::pair<std::string_view, std::string_view>> texts = {
      {"Chart", "Chart"},
      {"x](javascript:alert(3)) ![y", "x\\](javascript:alert(3)) !\\[y"},
      // A backslash escapes only punctuation: before a letter it is text, before "]" it is doubled.
      {"back\\slash\\]", "back\\slash\\\\\\]"},
      {"two\n\nlines", "two  lines"},
  };
  for (const auto& [text, expected] : texts) EXPECT_EQ(escape_link_text(text), expected) << text;
}

TEST(WriteHardBreaks, LineFeedsBecomeBackslashBreaks) {
  EXPECT_EQ(write_hard_breaks("a\nb"), "a\\\nb");
  // Both \r\n and a lone \r count as one break, whereas escape_table_cell drops the lone \r.
  EXPECT_EQ(write_hard_breaks("a\r\nb\rc"), "a\\\nb\\\nc");
  // The empty line gets a backslash of its own; left empty it would split the paragraph.
  EXPECT_EQ(write_hard_breaks("a\n\nb"), "a\\\n\\\nb");
  EXPECT_EQ(write_hard_breaks("plain"), "plain");
}

TEST(RenderMarkdownTable, CellEscapesKeepTheirMeaning) {
  // The cell is already Markdown, so its backslashes are kept. escape_table_cell would double them
  // and turn "\[" back into a live bracket.
  EXPECT_EQ(escape_markdown_table_cell("\\[x\\] a|b\nc"), "\\[x\\] a\\|b<br>c");
  EXPECT_EQ(render_markdown_table({"**H**", "\\<t>"}, {{"a|b"}}),
            "| **H** | \\<t> |\n|---|---|\n| a\\|b |  |\n");
}

TEST(RunsPlainText, JoinsTextsIgnoringFormatting) {
  EXPECT_EQ(runs_plain_text({{"a ", true, false}, {"b", false, true}, {" c", false, false}}), "a b c");
  EXPECT_EQ(runs_plain_text({}), "");
}

TEST(CodeSpan, FenceAndPaddingKeepTheCodeAsItIs) {
  // The fence is longer than the backticks inside, so "a`b" takes two. Code that starts with a
  // backtick is padded, or that backtick would join the fence. Markdown strips one blank from each
  // side when both ends have one, so " both " gets an extra pair; " left" loses nothing and gets
  // none. Blanks alone are returned without a span.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"", ""},
      {"x", "`x`"},
      {"a`b", "``a`b``"},
      {"`tick", "`` `tick ``"},
      {" both ", "`  both  `"},
      {" left", "` left`"},
      {"   ", "   "},
      {"two\nlines", "`two lines`"},
  };
  for (const auto& [code, span] : cases) EXPECT_EQ(code_span(code), span) << code;
}

TEST(CodeFence, LongerThanAnyBacktickRunAtALineStart) {
  // A run counts when at most three spaces precede it, even with text after it: four backticks
  // before "y" call for a fence of five. Three is the minimum, so two backticks change nothing.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"", "```"},
      {"plain", "```"},
      {"a ``` b", "```"},
      {"``", "```"},
      {"```", "````"},
      {"x\n   ````y", "`````"},
      {"x\n    ````", "```"},  // four spaces make it code, not a fence
  };
  for (const auto& [content, fence] : cases) EXPECT_EQ(code_fence(content), fence) << content;
  // The content has no final line feed, so one is added to put the closing fence on its own line.
  EXPECT_EQ(fenced_code_block("sh", "a\n```\nb"), "````sh\na\n```\nb\n````");
}

}  // namespace
}  // namespace tovrel
