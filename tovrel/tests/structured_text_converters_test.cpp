/*
 * Checks the converters for CSV, XML, JSON and notebooks, along with the code fences they write.
 * Inputs are short strings passed through convert_bytes with an extension that selects the
 * converter. Successful cases go through a helper that unwraps the result, and failures through
 * one that compares the start of the error text. Most expectations sit in tables of input and
 * output, so a new case is usually one more row.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tovrel/markdown_writer.hpp"
#include "tovrel/tovrel.hpp"

namespace tovrel {
namespace {

Result<ConversionResult> convert(std::string_view data, std::string_view extension) {
  return convert_bytes(byte_view(data), extension, ConversionOptions{});
}

// Unwraps a result that should be a success. On an error it records the failure and returns an
// empty result, so the caller's loop can go on to its other cases.
ConversionResult converted(std::string_view data, std::string_view extension) {
  Result<ConversionResult> result = convert(data, extension);
  EXPECT_TRUE(result) << data << ": " << (result ? "" : result.error().display_text());
  return result ? std::move(result).value() : ConversionResult{};
}

// Compares only the start of the message, as a position or detail may follow it. The fatal check
// needs a void function and leaves only this helper, not the calling test.
void expect_failure(std::string_view data, std::string_view extension, std::string_view prefix) {
  const Result<ConversionResult> result = convert(data, extension);
  ASSERT_FALSE(result) << data;
  EXPECT_TRUE(result.error().display_text().starts_with(prefix))
      << data << ": " << result.error().display_text();
}

// A run of backticks counts only if it starts a line after at most three spaces and is at least
// three long; the fence is then one longer. For "x\n   ````y" the run is 4 and the fence 5. The
// two backticks of "``" cannot close a fence, so the minimum of three stays.
TEST(CodeFence, LongerThanAnyBacktickRunAtALineStart) {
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
  EXPECT_EQ(fenced_code_block("sh", "a\n```\nb"), "````sh\na\n```\nb\n````");
}

TEST(ConvertBytes, SourceFileFenceOutlastsBackticksInTheCode) {
  EXPECT_EQ(converted("s = '''\n```\n'''\n", "py").markdown, "````python\ns = '''\n```\n'''\n````\n");
}

TEST(CsvConverter, TablesFromRecords) {
  // The rows cover the choices a CSV reader has to make. All three line endings end a record and
  // blank lines are skipped. Spaces around a field are kept, a quote inside an unquoted field is
  // literal, and text after a closing quote is appended to the field. Pipes and backslashes are
  // escaped, and a line feed inside a quoted field becomes <br>.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      // A longer row widens the header instead of losing its cell.
      {"a,b\n1,2,3\n4\n", "| a | b |  |\n|---|---|---|\n| 1 | 2 | 3 |\n| 4 |  |  |\n"},
      {"\"x, \"\"y\"\"\",z\n", "| x, \"y\" | z |\n|---|---|\n"},
      {"\n\n\n", ""},
      {"h1,h2\n", "| h1 | h2 |\n|---|---|\n"},
      {"a,b\r\n1,2\r\n", "| a | b |\n|---|---|\n| 1 | 2 |\n"},
      {"a,b\r1,2\r", "| a | b |\n|---|---|\n| 1 | 2 |\n"},
      {"a\n\n\nb\n", "| a |\n|---|\n| b |\n"},
      {"\"line\nbreak\",x\n", "| line<br>break | x |\n|---|---|\n"},
      {"\"ab\"cd,e\n", "| abcd | e |\n|---|---|\n"},
      {"a\"b,c\n", "| a\"b | c |\n|---|---|\n"},
      {" a , b \n", "|  a  |  b  |\n|---|---|\n"},
      {"\"\",x\n", "|  | x |\n|---|---|\n"},
      {"a|b,c\\d\n", "| a\\|b | c\\\\d |\n|---|---|\n"},
      {"no line feed", "| no line feed |\n|---|\n"},
  };
  for (const auto& [csv, markdown] : cases) {
    const ConversionResult result = converted(csv, "csv");
    EXPECT_EQ(result.markdown, markdown) << csv;
    EXPECT_TRUE(result.warnings.empty()) << csv;
    EXPECT_FALSE(result.title);
  }
  // The header is widened in the plain text too, which is why its line ends in a tab before the
  // line feed.
  EXPECT_EQ(converted("a,b\n1,2,3\n", "csv").plain_text, "a\tb\t\n1\t2\t3\n");
}

TEST(CsvConverter, LargeFileIsOneTable) {
  // Far more rows than are rendered at a time, the widest one last.
  std::string csv = "h\n";
  // These rows have one column and only the row appended after them has two, so the header's width
  // is not known until the whole file has been read.
  for (int row = 0; row < 10'000; ++row) csv += std::to_string(row) + "\n";
  csv += "x,y\n";
  const ConversionResult result = converted(csv, "csv");
  EXPECT_TRUE(result.markdown.starts_with("| h |  |\n|---|---|\n| 0 |  |\n"));
  // Two lines for the header and its rule, then 10,000 numbered rows and the last one.
  EXPECT_EQ(std::count(result.markdown.begin(), result.markdown.end(), '\n'), 2 + 10'001);
  // The search starts at 1 to step over the header at 0. Finding nothing shows that rendering in
  // batches did not repeat it.
  EXPECT_EQ(result.markdown.find("| h |", 1), std::string::npos);
  EXPECT_TRUE(result.markdown.ends_with("| 9999 |  |\n| x | y |\n"));
  EXPECT_EQ(std::count(result.plain_text.begin(), result.plain_text.end(), '\n'), 1 + 10'001);
}

TEST(CsvConverter, DecodingWarningAndUnterminatedQuote) {
  // The byte E9 followed by a comma is not valid UTF-8, so the fallback encoding is used and has
  // to be reported.
  const ConversionResult latin1 = converted("caf\xE9,x\n", "csv");
  EXPECT_EQ(latin1.markdown, "| caf\u00E9 | x |\n|---|---|\n");
  ASSERT_EQ(latin1.warnings.size(), 1U);
  EXPECT_EQ(latin1.warnings[0].message, "decoded from windows-1252 encoding (fallback)");
  // Nothing to show (a line feed in UTF-16): the decoding warning goes too.
  const ConversionResult empty = converted(std::string_view("\xFF\xFE\n\x00", 4), "csv");
  // The input above was given its length of 4 because it holds a NUL byte, at which a view made
  // from the bare literal would stop.
  EXPECT_EQ(empty.markdown, "");
  EXPECT_TRUE(empty.warnings.empty());

  // The message tells a fault in the header from one in a later row, and the line is the one where
  // the quote opens, not the end of the file where the fault is noticed.
  expect_failure("\"open,x\n", "csv",
                 "malformed document: failed to parse CSV header: unterminated quoted field "
                 "starting at line 1");
  expect_failure("a\nb\n\"open\n", "csv",
                 "malformed document: failed to parse CSV row: unterminated quoted field "
                 "starting at line 3");
}

TEST(XmlConverter, ReindentsItems) {
  // Child elements get two spaces per level, while an element holding only text stays on one line
  // with the text trimmed. Comments, CDATA sections and processing instructions follow each other
  // without a break. Start tags are kept as written, spaces included, but end tags are written
  // anew, so "</a >" becomes "</a>".
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"<root><child>t</child><empty/></root>",
       "<root>\n  <child>t</child>\n  <empty/>\n</root>"},
      {"<?xml version=\"1.0\"?>\n<r>\n  <a>x</a>\n</r>\n",
       "<?xml version=\"1.0\"?>\n<r>\n  <a>x</a>\n</r>"},
      {"<!DOCTYPE note [\n<!ELEMENT note (#PCDATA)>\n]><note>hi</note>",
       "<!DOCTYPE note [\n<!ELEMENT note (#PCDATA)>\n]>\n<note>hi</note>"},
      {"<r><!-- c --><![CDATA[<raw>]]><?pi data?></r>",
       "<r>\n  <!-- c --><![CDATA[<raw>]]><?pi data?>\n</r>"},
      {"<a  x='1'  ><b /></a >", "<a  x='1'  >\n  <b />\n</a>"},
      {"<a><b></ b\n></a>", "<a>\n  <b>\n  </b>\n</a>"},
      {"<r>  a &amp; b  </r>", "<r>a &amp; b</r>"},
      {"<r><a>1</a>text<b/></r>", "<r>\n  <a>1</a>text<b/>\n</r>"},
  };
  for (const auto& [xml, output] : cases) {
    const ConversionResult result = converted(xml, "xml");
    EXPECT_EQ(result.plain_text, std::string(output) + "\n") << xml;
    EXPECT_EQ(result.markdown, "```xml\n" + std::string(output) + "\n```\n") << xml;
  }
  EXPECT_EQ(converted("\xEF\xBB\xBF<r/>", "xml").plain_text, "<r/>\n");
  EXPECT_EQ(converted("<r>```</r>", "xml").markdown, "```xml\n<r>```</r>\n```\n");
  // Trimming pulls the backticks up behind the start tag. They no longer begin a line, so a fence
  // of three is enough.
  EXPECT_EQ(converted("<r>\n```\n</r>", "xml").markdown, "```xml\n<r>```</r>\n```\n");
}

TEST(XmlConverter, Failures) {
  // A mismatched end tag is reported where it stands: in the second row "</a>" follows two tags of
  // three characters, hence column 7. An element left open is reported at its start tag.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"\n", "malformed document: empty XML input"},
      {"<a><b></a></b>", "malformed document: invalid XML: end tag </a> does not close <b> at line 1, column 7"},
      {"<a>", "malformed document: invalid XML: element <a> is not closed at line 1, column 1"},
      {"</a>", "malformed document: invalid XML: end tag </a> without an open element"},
      {"<a><!-- x</a>", "malformed document: invalid XML: unterminated comment"},
      {"<a x=1/>", "malformed document: invalid XML: malformed start tag"},
      {"<!ELEMENT x ANY><x/>", "malformed document: invalid XML: unexpected declaration"},
  };
  for (const auto& [xml, prefix] : cases) expect_failure(xml, "xml", prefix);
  // FF cannot occur in UTF-8. Unlike CSV and JSON input, XML is refused here instead of being
  // decoded with a fallback.
  const Result<ConversionResult> invalid = convert("<a>\xFF</a>", "xml");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().kind(), ConvertErrorKind::InvalidUtf8);
}

TEST(XmlConverter, IndentationStopsGrowingDeepDown) {
  // Without a limit, indentation would grow with the square of the depth: two spaces per level
  // over 50,000 levels, for start and end tags, is about 5 billion spaces.
  constexpr int DEPTH = 50'000;
  std::string xml;
  for (int level = 0; level < DEPTH; ++level) xml += "<e>";
  for (int level = 0; level < DEPTH; ++level) xml += "</e>";
  const ConversionResult result = converted(xml, "xml");
  // Each line holds at most 256 spaces and a tag.
  EXPECT_LT(result.plain_text.size(), std::size_t{2} * DEPTH * (256 + 6));
  // Together the two searches fix the limit: 256 spaces do occur, and 257 in a row do not. At two
  // spaces per level it is reached at level 128.
  EXPECT_NE(result.plain_text.find("\n" + std::string(256, ' ') + "<e>"), std::string::npos);
  EXPECT_EQ(result.plain_text.find(std::string(257, ' ')), std::string::npos);
}

TEST(JsonConverter, PrettyPrintsInKeyOrder) {
  // Keys are sorted, and a repeated key keeps its last value. The 20-digit integer is above the
  // signed 64-bit maximum but fits the unsigned one, so it must not turn into a floating-point
  // number. The backticks in the last row come after a quote and need no longer fence.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"{\"b\":1,\"a\":1}", "{\n  \"a\": 1,\n  \"b\": 1\n}"},
      {"42", "42"},
      {" \"s\" ", "\"s\""},
      {"[[],{},[1,2.5,-3e2,true,null]]",
       "[\n  [],\n  {},\n  [\n    1,\n    2.5,\n    -300.0,\n    true,\n    null\n  ]\n]"},
      {"12345678901234567890", "12345678901234567890"},
      {"{\"k\":1,\"k\":2}", "{\n  \"k\": 2\n}"},
      {"\"\\u00e9\\n\"", "\"\u00E9\\n\""},
      {"\"```\"", "\"```\""},
  };
  for (const auto& [json, written] : cases) {
    const ConversionResult result = converted(json, "json");
    EXPECT_EQ(result.markdown, "```json\n" + std::string(written) + "\n```\n") << json;
    EXPECT_EQ(result.plain_text, std::string(written) + "\n") << json;
  }
}

TEST(JsonConverter, FailuresAndDepth) {
  // 1e400 is well-formed JSON but exceeds the range of a double, so it is refused too.
  for (std::string_view json : {"[1,]", "{} {}", "", "1e400", "{\"a\" 1}"}) {
    expect_failure(json, "json", "malformed document: invalid JSON: ");
  }
  const Result<ConversionResult> trailing = convert("[1,]", "json");
  // The JSON library's own message prefix must not reach the user, but the position has to. In
  // "[1,]" the closing bracket that breaks the syntax is the fourth character.
  EXPECT_EQ(trailing.error().display_text().find("[json.exception"), std::string::npos);
  EXPECT_NE(trailing.error().display_text().find("line 1, column 4"), std::string::npos);

  auto arrays = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // Both sides of the limit are tried: 127 nested arrays pass, and with 128 the bracket at column
  // 128 is the one reported.
  EXPECT_TRUE(convert(arrays(127), "json"));
  const Result<ConversionResult> too_deep = convert(arrays(128), "json");
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().display_text(),
            "malformed document: invalid JSON: nesting deeper than 127 levels at line 1, column 128");
  // Brackets inside strings do not count.
  EXPECT_TRUE(convert("[\"" + std::string(500, '[') + "\"]", "json"));

  const ConversionResult latin1 = converted("\"caf\xE9\"", "json");
  EXPECT_EQ(latin1.plain_text, "\"caf\u00E9\"\n");
  EXPECT_EQ(latin1.warnings.size(), 1U);
}

TEST(IpynbConverter, CellsAsMarkdownAndFencedCode) {
  // The cells cover a source given as a list of lines, one given as a string, a raw cell that
  // itself holds a fence, a code cell without source, an unknown type and an entry that is not an
  // object.
  const ConversionResult result = converted(
      R"nb({"metadata":{"kernelspec":{"language":"julia"}},"cells":[
        {"cell_type":"markdown","source":["# Intro\n","text"]},
        {"cell_type":"code","source":"println(1)"},
        {"cell_type":"raw","source":"raw ```\n```"},
        {"cell_type":"code","source":[]},
        {"cell_type":"heading","source":"h"},
        3
      ]})nb",
      "ipynb");
  // The empty code cell leaves no trace, not even a warning. Cells are joined by one blank line
  // with no line feed at the end, and the raw cell needs four backticks around its own three.
  EXPECT_EQ(result.markdown,
            "# Intro\ntext\n\n```julia\nprintln(1)\n```\n\n````\nraw ```\n```\n````");
  EXPECT_EQ(result.plain_text, "# Intro\ntext\n\nprintln(1)\n\nraw ```\n```");
  EXPECT_EQ(result.title, "Intro");
  ASSERT_EQ(result.warnings.size(), 2U);
  // Cells are numbered from 0 over all entries, including those that gave no output, so the
  // heading cell is number 4. The bare 3 has no type and is reported with an empty one.
  EXPECT_EQ(result.warnings[0],
            (ConversionWarning{WarningCode::SkippedElement, "unknown cell type: \"heading\"", "cell 4"}));
  EXPECT_EQ(result.warnings[1].message, "unknown cell type: \"\"");
  EXPECT_EQ(result.warnings[1].location, "cell 5");
}

TEST(IpynbConverter, LanguageAndTitle) {
  // The code language falls back to python when the metadata names none. A title in the metadata
  // wins over a heading; otherwise the first heading of level one is used, with the spaces around
  // it trimmed. "## Two" has the wrong level and "#Three" lacks the space, so "Four" is the title.
  const std::vector<std::tuple<std::string_view, std::string_view, std::optional<std::string>>> cases = {
      {R"nb({"cells":[{"cell_type":"code","source":"print(1)"}]})nb", "```python\nprint(1)\n```",
       std::nullopt},
      {R"nb({"metadata":{"language_info":{"name":"r"}},"cells":[{"cell_type":"code","source":"x"}]})nb",
       "```r\nx\n```", std::nullopt},
      {R"nb({"metadata":{"title":"Meta"},"cells":[{"cell_type":"markdown","source":"# Intro"}]})nb",
       "# Intro", "Meta"},
      {R"nb({"cells":[{"cell_type":"markdown","source":"## Two\n#Three\n  # Four  "}]})nb",
       "## Two\n#Three\n  # Four  ", "Four"},
      {R"nb({"cells":[{"cell_type":"markdown","source":"##x\n#y"}]})nb", "##x\n#y", std::nullopt},
      {R"nb({"cells":[]})nb", "", std::nullopt},
  };
  for (const auto& [notebook, markdown, title] : cases) {
    const ConversionResult result = converted(notebook, "ipynb");
    EXPECT_EQ(result.markdown, markdown) << notebook;
    EXPECT_EQ(result.title, title) << notebook;
  }
}

TEST(IpynbConverter, Failures) {
  // Notebooks are read more strictly than plain JSON: invalid UTF-8 is an error here, with no
  // fallback encoding. A byte order mark is refused as well, although the XML converter skips it.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"\xEF\xBB\xBF{\"cells\":[]}", "malformed document: invalid JSON: "},
      {"[]", "malformed document: notebook root is not a JSON object"},
      {"{\"cells\":{}}", "malformed document: notebook missing \"cells\" array"},
      {"{}", "malformed document: notebook missing \"cells\" array"},
      {"{\"cells\":[\xE9]}", "malformed document: invalid UTF-8: "},
      {"{\"cells\":[", "malformed document: invalid JSON: "},
  };
  for (const auto& [notebook, prefix] : cases) expect_failure(notebook, "ipynb", prefix);
}

TEST(TextFormats, EachExtensionReachesItsConverter) {
  // An extension is accepted in upper case and with a leading dot. The notebook row is the only
  // one without a final line feed, since a Markdown cell is passed on as it stands.
  const std::vector<std::tuple<std::string_view, std::string_view, std::string_view>> cases = {
      {"json", "1", "```json\n1\n```\n"},
      {"xml", "<r>1</r>", "```xml\n<r>1</r>\n```\n"},
      {"csv", "1", "| 1 |\n|---|\n"},
      {"html", "1", "1\n"},
      {"HTM", "1", "1\n"},
      {".ipynb", R"nb({"cells":[{"cell_type":"markdown","source":"1"}]})nb", "1"},
  };
  for (const auto& [extension, data, markdown] : cases) {
    EXPECT_EQ(converted(data, extension).markdown, markdown) << extension;
  }
}

}  // namespace
}  // namespace tovrel
