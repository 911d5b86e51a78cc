/*
 * Runs HTML fragments through convert_bytes and compares the Markdown exactly, blanks and line
 * ends included. Most tests are tables of named cases that pass through expect_markdown and
 * markdown_of; the others look at the title, the plain text, the errors or the depth guard.
 * Together they fix how blocks are separated, how far nested content is indented, which characters
 * are escaped, and what happens to pages nested too deep.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "converter/html_depth_guard.hpp"
#include "tovrel/tovrel.hpp"

namespace tovrel {
namespace {

Result<ConversionResult> convert_html(std::string_view html) {
  return convert_bytes(byte_view(html), "html", ConversionOptions{});
}

// A failed conversion is recorded and yields an empty string, so the remaining cases still run.
// ASSERT_TRUE cannot be used here because it needs a function returning void.
std::string markdown_of(std::string_view html) {
  const Result<ConversionResult> result = convert_html(html);
  EXPECT_TRUE(result) << html << ": " << (result ? "" : result.error().display_text());
  return result ? result->markdown : std::string();
}

// The views do not own their text, so cases have to be built from string literals or other storage
// that outlives the check.
struct HtmlCase {
  std::string_view name;
  std::string_view html;
  std::string_view markdown;
};

void expect_markdown(const std::vector<HtmlCase>& cases) {
  for (const HtmlCase& each : cases) EXPECT_EQ(markdown_of(each.html), each.markdown) << each.name;
}

TEST(HtmlConverter, BasicConstructs) {
  // These cases pin exact blanks. Two quoted paragraphs are parted by two lines of "> " and the
  // quote closes with a bare ">", while an empty heading loses the blank after its hashes. A code
  // element inside pre adds no backticks of its own.
  expect_markdown({
      {"empty input", "", ""},
      {"heading and paragraph", "<h1> Title </h1><p>Body</p>", "# Title\n\nBody\n"},
      {"ordered list", "<ol><li>a</li><li>b</li></ol>", "1. a\n2. b\n"},
      {"nested unordered list", "<ul><li>a<ul><li>b</li><li>c</li></ul></li></ul>",
       "- a\n  - b\n  - c\n"},
      {"bold link", "<a href=\"x\"><b>t</b></a>", "[**t**](x)\n"},
      {"link without href", "<a>t</a>", "t\n"},
      {"empty link", "<p><a href=\"x\"></a></p>", "[](x)\n"},
      {"image without alt", "<img src=\"p.png\">", "![](p.png)\n"},
      {"checked checkbox", "<input type=\"checkbox\" checked>done", "[x] done\n"},
      {"unchecked checkbox", "<input type=\"checkbox\">open", "[ ] open\n"},
      {"checkbox type is case-sensitive", "<input type=\"Checkbox\">x", "x\n"},
      {"code in pre keeps spaces", "<pre><code>a  b</code></pre>", "```\na  b\n```\n"},
      {"quote of two paragraphs", "<blockquote><p>a</p><p>b</p></blockquote>",
       "> a\n> \n> \n> b\n>\n"},
      {"script, style and head dropped",
       "<head><title>t</title><style>p{}</style></head><script>x()</script><p>kept</p>",
       "kept\n"},
      {"empty heading", "<h2></h2>", "##\n"},
      {"rule", "<p>a</p><hr><p>b</p>", "a\n\n---\n\nb\n"},
      {"inline code", "<p>run <code>make</code> now</p>", "run `make` now\n"},
      {"emphasis", "<p><em>i</em> and <strong>b</strong></p>", "*i* and **b**\n"},
      {"white space collapsed", "<p>a \n\t b</p>", "a b\n"},
  });
}

TEST(HtmlConverter, TitleFromTitleElementOrFirstHeading) {
  // The title is trimmed, and one that is blank after trimming counts as missing, so the first
  // heading takes over. With neither there is no title, not an empty one.
  const std::vector<std::pair<std::string_view, std::optional<std::string>>> cases = {
      {"<title> Page </title><h1>Head</h1>", "Page"},
      {"<title>  </title><h1>Head</h1>", "Head"},
      {"<p>no title</p>", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [html, title] : cases) {
    const Result<ConversionResult> result = convert_html(html);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->title, title) << html;
    EXPECT_TRUE(result->warnings.empty());
  }
}

TEST(HtmlConverter, PlainTextTwin) {
  // Plain text drops the markers but keeps the words: a link gives its text, an image its alt
  // text, and each table row a line of its own.
  const Result<ConversionResult> result = convert_html(
      "<h1>T</h1><p><b>bold</b> <a href=\"x\">link</a> <img alt=\"pic\" src=\"p.png\"></p>"
      "<ul><li>a</li></ul><table><tr><th>h</th></tr><tr><td>c</td></tr></table>");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->plain_text, "T\n\nbold link pic\n\na\n\nh\nc\n");
}

// Each of these was seen on a real documentation page.
TEST(HtmlConverter, MarkupInTableCellsStaysInTheCell) {
  expect_markdown({
      {"emphasis, code, link, image and checkbox",
       "<table><tr><th>Version</th><th>Changes</th></tr>"
       "<tr><td><b>1.2</b></td><td><code>x</code> <a href=\"u\">see</a> "
       "<img alt=\"i\" src=\"s\"> <input type=\"checkbox\" checked>ok</td></tr></table>",
       "| Version | Changes |\n|---|---|\n| **1.2** | `x` [see](u) ![i](s) [x] ok |\n"},
      {"white space collapsed, br a line break, blocks a space",
       "<table><tr><td>a\n  b<br>c</td><td><p>x</p><p>y</p></td></tr></table>",
       "| a b<br>c | x y |\n|---|---|\n"},
      {"bar and backslash escaped", "<table><tr><td>a|b\\</td></tr></table>",
       "| a\\|b\\\\ |\n|---|\n"},
  });
}

TEST(HtmlConverter, SectioningElementsBreakBlocks) {
  for (std::string_view tag : {"div", "section", "article", "header", "footer", "nav", "aside",
                               "main", "figure", "figcaption", "address", "details", "summary",
                               "dl", "dt", "dd", "form", "fieldset", "center"}) {
    // Two neighbours of the same tag are enough: an element treated as inline would give "ab" on
    // one line.
    const std::string html = "<" + std::string(tag) + ">a</" + std::string(tag) + "><" +
                             std::string(tag) + ">b</" + std::string(tag) + ">";
    EXPECT_EQ(markdown_of(html), "a\n\nb\n") << tag;
  }
}

TEST(HtmlConverter, ListItemsWithBlocksAndNestedLists) {
  // Later content of an item is indented by the width of its marker, two columns for "- " and
  // three for "1. ". In the three-level case c therefore sits at 3 + 3 = 6 columns; with less it
  // would leave its parent item. A start value too large is held at 999999999, since Markdown list
  // numbers have at most nine digits, and an unreadable one falls back to 1.
  expect_markdown({
      {"paragraph right after the marker", "<ol><li><p>one</p></li><li><p>two</p></li></ol>",
       "1. one\n2. two\n"},
      {"later block of the item after an empty line", "<ul><li><p>one</p><p>more</p></li></ul>",
       "- one\n\n  more\n"},
      {"item's paragraphs in a quote", "<blockquote><ul><li><p>a</p><p>b</p></li></ul></blockquote>",
       "> - a\n>\n>   b\n>\n"},
      {"list nested in an ordered item", "<ol><li>a<ul><li>b</li></ul></li><li>c</li></ol>",
       "1. a\n   - b\n2. c\n"},
      {"three levels", "<ol><li>a<ol><li>b<ul><li>c</li></ul></li></ol></li></ol>",
       "1. a\n   1. b\n      - c\n"},
      {"table in an item", "<ul><li>a<table><tr><td>t</td></tr></table>b</li></ul>",
       "- a\n\n  | t |\n  |---|\n\n  b\n"},
      {"text after a nested list", "<ul><li>a<ul><li>b</li></ul>note</li><li>c</li></ul>",
       "- a\n  - b\n\n  note\n- c\n"},
      {"start honoured", "<ol start=\"7\"><li>a</li><li>b</li></ol>", "7. a\n8. b\n"},
      {"start of zero", "<ol start=\"0\"><li>a</li></ol>", "0. a\n"},
      {"bad start", "<ol start=\"x\"><li>a</li></ol>", "1. a\n"},
      {"start beyond nine digits", "<ol start=\"12345678901\"><li>a</li></ol>", "999999999. a\n"},
      {"code block in an item", "<ul><li>run<pre>make\nrun</pre></li></ul>",
       "- run\n\n  ```\n  make\n  run\n  ```\n"},
  });
}

TEST(HtmlConverter, AngleBracketsInTextAreEscaped) {
  // Escaping the opening bracket is enough, as a closing one alone cannot form a tag. Code is
  // shown literally, so a backslash there would become visible.
  expect_markdown({
      {"running text", "<p>a &lt;string&gt; b</p>", "a &lt;string> b\n"},
      {"cell", "<table><tr><td>&lt;x&gt;</td></tr></table>", "| &lt;x> |\n|---|\n"},
      {"not in code", "<p><code>&lt;T&gt;</code></p>", "`<T>`\n"},
      {"not in pre", "<pre>&lt;T&gt;</pre>", "```\n<T>\n```\n"},
  });
}

TEST(HtmlConverter, PreHoldsNoMarkers) {
  // Inside a fence Markdown markers would appear as plain characters, so inline elements leave
  // only their text and a checkbox leaves nothing.
  expect_markdown({
      {"bold, italic, link", "<pre><b>make</b> <i>x</i> <a href=\"u\">y</a></pre>",
       "```\nmake x y\n```\n"},
      {"image gives its alt text", "<pre>see <img alt=\"fig\" src=\"f.png\"></pre>",
       "```\nsee fig\n```\n"},
      {"checkbox", "<pre><input type=\"checkbox\" checked>x</pre>", "```\nx\n```\n"},
      {"br", "<pre>a<br>b</pre>", "```\na\nb\n```\n"},
      {"fence longer than a backtick line", "<pre>a\n```\nb</pre>", "````\na\n```\nb\n````\n"},
  });
}

TEST(HtmlConverter, TablesKeepEveryCell) {
  // The widest row sets the column count and shorter rows are filled with empty cells, so colspan
  // 3 yields one filled cell and two empty ones. A Markdown table has exactly one header row: the
  // first row takes that place even without th, and further header-section rows move to the body.
  // A cell cannot hold a table, so the outer table is dissolved into blocks instead.
  expect_markdown({
      {"body rows only: first row is the header",
       "<table><tr><td>a</td><td>b</td></tr><tr><td>1</td><td>2</td></tr></table>",
       "| a | b |\n|---|---|\n| 1 | 2 |\n"},
      {"header section and body",
       "<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>1</td></tr><tr><td>2</td></tr>"
       "</tbody></table>",
       "| h |\n|---|\n| 1 |\n| 2 |\n"},
      {"colspan", "<table><tr><th colspan=\"3\">wide</th></tr><tr><td>1</td><td>2</td><td>3</td>"
                  "</tr></table>",
       "| wide |  |  |\n|---|---|---|\n| 1 | 2 | 3 |\n"},
      {"narrow header widened", "<table><tr><th>a</th></tr><tr><td>1</td><td>2</td></tr></table>",
       "| a |  |\n|---|---|\n| 1 | 2 |\n"},
      {"second header-section row is a body row",
       "<table><thead><tr><th>h1</th></tr><tr><th>h2</th></tr></thead><tr><td>b</td></tr></table>",
       "| h1 |\n|---|\n| h2 |\n| b |\n"},
      {"tfoot ends the header section",
       "<table><thead><tr><th>h</th></tr></thead><tfoot><tr><td>f</td></tr></tfoot></table>",
       "| h |\n|---|\n| f |\n"},
      {"caption above the table", "<table><caption>Cap</caption><tr><td>a</td></tr></table>",
       "Cap\n\n| a |\n|---|\n"},
      {"a table holding a table is laid out as blocks",
       "<table><tr><td>x<table><tr><td>n1</td><td>n2</td></tr></table></td><td>y</td></tr>"
       "</table>",
       "x\n\n| n1 | n2 |\n|---|---|\n\ny\n"},
      {"text after the table is its own paragraph", "<table><tr><td>a</td></tr></table>after",
       "| a |\n|---|\n\nafter\n"},
      {"empty table", "<table></table><p>x</p>", "x\n"},
  });
}

TEST(HtmlConverter, ColspanIsCappedAsInBrowsers) {
  const std::string markdown =
      markdown_of("<table><tr><td colspan=\"100000000\">a</td></tr></table>");
  // With the span capped at 1000 columns, a row has 1001 bars. The header and the delimiter line
  // make two such rows, 2002 bars in all.
  EXPECT_EQ(std::count(markdown.begin(), markdown.end(), '|'), 2 * 1001);
}

TEST(HtmlConverter, HeadingHoldsNoLineBreak) {
  // A heading written with hashes ends at the line end, so a break inside it becomes a blank;
  // otherwise "b" would fall out of the heading.
  expect_markdown({
      {"br", "<h2>a<br>b</h2>", "## a b\n"},
      {"block inside", "<h3><div>a</div><div>b</div></h3>", "### a b\n"},
  });
}

TEST(HtmlConverter, TextIsEscapedLikeEveryConvertersText) {
  // Markers are escaped only where Markdown would read them: "1." at the start of a line is,
  // "Chapter 1." is not, and neither is a number behind a link's opening bracket. Code spans that
  // touch are merged, because the backticks between them would join into a run of two and break
  // both spans. A link inside code splits the span, as brackets within backticks would be literal.
  expect_markdown({
      {"a heading marker", "<p># not a heading</p>", "\\# not a heading\n"},
      {"a list number", "<p>1. not a list</p>", "1\\. not a list\n"},
      {"a bullet", "<p>- not a bullet</p>", "\\- not a bullet\n"},
      {"stars and underscores", "<p>a *b* _c_</p>", "a \\*b\\* \\_c\\_\n"},
      {"a quote marker", "<p>&gt; not quoted</p>", "\\> not quoted\n"},
      {"a number inside a line", "<p>Chapter 1. Intro</p>", "Chapter 1. Intro\n"},
      {"a link's text opening the line", "<p><a href=\"#s1\">1. Start</a></p>", "[1. Start](#s1)\n"},
      {"a definition term", "<dl><dt>#define</dt><dd>a macro</dd></dl>", "\\#define\n\na macro\n"},
      {"a heading's closing hashes", "<h2>C #</h2>", "## C \\#\n"},
      {"code right after code", "<p>f(<var>address</var><code>)</code>;</p>", "f(`address)`;\n"},
      {"a link in code after code", "<p><code>&lt;<a href=\"x\">y</a>&gt;</code></p>", "`<`[`y`](x)`>`\n"},
      {"code spans apart", "<p><code>a</code> <code>b</code>x<code>c</code></p>", "`a` `b`x`c`\n"},
      {"code keeps its text", "<p><code>a*b</code> and <tt>x_y</tt></p>", "`a*b` and `x_y`\n"},
  });
}

TEST(HtmlConverter, BlanksAroundLinksStayOutsideTheBrackets) {
  // HTML ignores the slash in <a id="x"/>, so that anchor stays open and swallows the blank before
  // the next link. The blank has to survive outside the brackets. In a target, a raw blank would
  // end the address, so it is written as %20.
  expect_markdown({
      {"after an XHTML anchor", "<p>see<a id=\"x\"/> <a href=\"y\">the page</a></p>", "see [the page](y)\n"},
      {"blanks at the text's edges", "<p>under the<a href=\"p\"> PAM </a>stack</p>", "under the [PAM](p) stack\n"},
      {"a link inside code", "<p><code>a <a href=\"x\">b</a> c</code></p>", "`a` [`b`](x) `c`\n"},
      {"a target with blanks", "<p><a href=\"a b.html\">x</a></p>", "[x](a%20b.html)\n"},
  });
}

TEST(HtmlConverter, DepthGuard) {
  // An empty close string leaves the elements open, which tests depth without any end tags.
  auto nested = [](std::string_view open, std::string_view close, int depth) {
    std::string html;
    for (int level = 0; level < depth; ++level) html += open;
    html += "x";
    for (int level = 0; level < depth; ++level) html += close;
    return html;
  };
  // A page nested too deep is converted with its deep part flattened: its text stays.
  const std::vector<std::pair<std::string, std::string_view>> deep = {
      {nested("<div>", "</div>", 100'000), "x\n"},
      {nested("<div>", "", 1'025), "x\n"},
      {nested("<div>", "</div>", 1'000), "x\n"},
      {nested("<div>", "</div>", 1'024), "x\n"},
      {nested("<div>", "", 1'100) + "<p>deep</p>" + std::string(1'100 * 6, ' ') + "<p>after</p>",
       "x\n\ndeep\n\nafter\n"},
  };
  // The cases straddle the limit: 1,024 levels are kept and 1,025 are flattened, with the same
  // text either way. In the last one, text after the unclosed deep part must still come out as
  // separate paragraphs. Only the start of the page is printed on failure, as the pages are huge.
  for (const auto& [html, expected] : deep) EXPECT_EQ(markdown_of(html), expected) << html.substr(0, 40);
  // Tables too deep are left out, so the rows the page opened inside them join the deepest table
  // kept: their cells are empty but for the text's.
  const std::string tables = markdown_of(nested("<table><tr><td>", "</td></tr></table>", 100'000));
  // The output is too long to spell out, so its start, its end and its set of characters are
  // checked instead.
  EXPECT_TRUE(tables.starts_with("|  |\n|---|\n|  |\n")) << tables.substr(0, 40);
  EXPECT_TRUE(tables.ends_with("|  |\n| x |\n"));
  EXPECT_EQ(tables.find_first_not_of("| -x\n"), std::string::npos);

  // What the count leaves untouched: up to the limit, void elements, optional end tags, raw text,
  // foreign content and elements the parser closes by themselves.
  std::vector<std::string> shallow = {nested("<div>", "</div>", 1'024), nested("<p><br><li><img>", "", 5'000),
                                      "<plaintext>" + nested("<div>", "", 5'000),
                                      "<svg>" + nested("<path/>", "", 5'000) + "</svg>",
                                      nested("<a href=\"x\">link ", "", 5'000), nested("<h2>a", "", 5'000)};
  // The parser reads the content of these elements as text, so 5,000 div tags inside them open
  // nothing and must not be counted.
  for (std::string_view raw : {"script", "style", "textarea", "title", "xmp", "iframe"}) {
    const std::string tag(raw);
    shallow.push_back("<" + tag + ">" + nested("<div>", "", 5'000) + "</" + tag + ">");
  }
  // A false result means the page needed no flattening.
  for (const std::string& html : shallow) EXPECT_FALSE(html::flattened_beyond_limit(html)) << html.substr(0, 40);
  // Stray end tags do not hide depth.
  EXPECT_TRUE(html::flattened_beyond_limit(nested("<div></span>", "", 1'025)));
  // Flattening leaves out the deep tags only.
  EXPECT_EQ(html::flattened_beyond_limit(nested("<b>", "</b>", 1'026)), nested("<b>", "</b>", 1'024));
}

TEST(HtmlConverter, RefusesInvalidUtf8AndDropsTheByteOrderMark) {
  // Unlike source files, HTML has no windows-1252 fallback: the same stray byte is an error here.
  const Result<ConversionResult> invalid = convert_html("<p>caf\xE9</p>");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().kind(), ConvertErrorKind::InvalidUtf8);
  EXPECT_EQ(invalid.error().display_text(), "invalid UTF-8 content");
  // The three bytes of the mark are valid UTF-8, so they have to be removed explicitly or they
  // would open the Markdown.
  EXPECT_EQ(markdown_of("\xEF\xBB\xBF<p>x</p>"), "x\n");
}

}  // namespace
}  // namespace tovrel
