/*
 * Feeds small XML strings through the "xml" conversion and compares whole outputs or error texts,
 * so a change of one space or column number shows up. The success cases check both renderings of a
 * single result: plain text, and the same text inside a Markdown fence. The rest check refusals
 * and the two limits on depth, one on indentation and one on nesting, with input built by a small
 * generator.
 */
#include <gtest/gtest.h>

#include "support/text_conversion.hpp"
#include "tovrel/tovrel.hpp"

namespace tovrel {
namespace {

using testing::convert;
using testing::converted;
using testing::expect_failure;

TEST(XmlConverter, ReindentsItems) {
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
    // The expected strings leave out the final newline, because the plain text ends with one and
    // the fence needs one before it closes.
    EXPECT_EQ(result.plain_text, std::string(output) + "\n") << xml;
    EXPECT_EQ(result.markdown, "```xml\n" + std::string(output) + "\n```\n") << xml;
  }
  EXPECT_EQ(converted("\xEF\xBB\xBF<r/>", "xml").plain_text, "<r/>\n");
  EXPECT_EQ(converted("<r>```</r>", "xml").markdown, "```xml\n<r>```</r>\n```\n");
  // Trimming the text pulls the backticks up beside the tag. Left on their own line, they would
  // close the three-backtick fence early.
  EXPECT_EQ(converted("<r>\n```\n</r>", "xml").markdown, "```xml\n<r>```</r>\n```\n");
}

TEST(XmlConverter, Failures) {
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
  // The byte FF cannot occur in UTF-8, so this input fails with its own error kind and not as a
  // malformed document.
  const Result<ConversionResult> invalid = convert("<a>\xFF</a>", "xml");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().kind(), ConvertErrorKind::InvalidUtf8);
}

// An opening tag takes three bytes, so the element at level n starts at column 3(n - 1) + 1: level
// 1025 starts at 3073.
std::string nested_elements(int depth) {
  std::string xml;
  for (int level = 0; level < depth; ++level) xml += "<e>";
  for (int level = 0; level < depth; ++level) xml += "</e>";
  return xml;
}

TEST(XmlConverter, IndentationStopsGrowingDeepDown) {
  constexpr int DEPTH = 1024;
  const ConversionResult result = converted(nested_elements(DEPTH), "xml");
  // Each line holds at most 256 spaces and a tag.
  EXPECT_LT(result.plain_text.size(), std::size_t{2} * DEPTH * (256 + 6));
  // At two spaces a level, the cap is reached 128 levels down. The newline in front proves the run
  // is exactly 256 long.
  EXPECT_NE(result.plain_text.find("\n" + std::string(256, ' ') + "<e>"), std::string::npos);
  EXPECT_EQ(result.plain_text.find(std::string(257, ' ')), std::string::npos);
}

// 200,000 levels (1.4 MB) used to write 104 MB.
TEST(XmlConverter, DeeperThanTheLimitIsRefused) {
  expect_failure(nested_elements(1025), "xml",
                 "malformed document: invalid XML: elements nested deeper than 1024 at line 1, column 3073");
  expect_failure(nested_elements(200'000), "xml", "malformed document: invalid XML: elements nested deeper than 1024");
}

}  // namespace
}  // namespace tovrel
