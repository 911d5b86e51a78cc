/*
 * Checks that a JSON document is parsed and written again with two-space indents, fenced in the
 * Markdown and bare in the plain text. Bad syntax, numbers out of range and nesting that is too
 * deep fail with a position, while input in another encoding is converted with a warning.
 */
#include <gtest/gtest.h>

#include "support/text_conversion.hpp"
#include "tovrel/tovrel.hpp"

namespace tovrel {
namespace {

using testing::convert;
using testing::converted;
using testing::expect_failure;

TEST(JsonConverter, PrettyPrintsInKeyOrder) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"{\"b\":1,\"a\":1}", "{\n  \"b\": 1,\n  \"a\": 1\n}"},  // the document's key order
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
  for (std::string_view json : {"[1,]", "{} {}", "", "1e400", "{\"a\" 1}"}) {
    expect_failure(json, "json", "malformed document: invalid JSON: ");
  }
  const Result<ConversionResult> trailing = convert("[1,]", "json");
  EXPECT_EQ(trailing.error().display_text().find("[json.exception"), std::string::npos);
  // The closing bracket after the comma is the fourth character.
  EXPECT_NE(trailing.error().display_text().find("line 1, column 4"), std::string::npos);

  // Builds depth arrays inside each other. With 128, the error is at column 128, the bracket that
  // opens one level too many.
  auto arrays = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(convert(arrays(127), "json"));
  const Result<ConversionResult> too_deep = convert(arrays(128), "json");
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().display_text(),
            "malformed document: invalid JSON: nesting deeper than 127 levels at line 1, column 128");
  // Brackets inside strings do not count.
  EXPECT_TRUE(convert("[\"" + std::string(500, '[') + "\"]", "json"));

  // A lone \xE9 is not UTF-8, so the text is read as Latin-1 and one warning says so.
  const ConversionResult latin1 = converted("\"caf\xE9\"", "json");
  EXPECT_EQ(latin1.plain_text, "\"caf\u00E9\"\n");
  EXPECT_EQ(latin1.warnings.size(), 1U);
}

}  // namespace
}  // namespace tovrel
