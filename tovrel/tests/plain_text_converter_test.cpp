/*
 * Checks that plain text passes through the converter untouched, that bytes which are not UTF-8
 * are decoded with a warning or refused in strict mode, and which extensions are accepted.
 */
#include <gtest/gtest.h>

#include "tovrel/text_decoding.hpp"
#include "tovrel/tovrel.hpp"

namespace tovrel {
namespace {

TEST(PlainTextConverter, ReturnsTheTextUnchanged) {
  // Mixed line endings, markup, a backslash escape and trailing blank lines would each show up any
  // normalizing or escaping.
  const std::string markdown = "# Heading\r\n\n| a | b |\n*not escaped* \\_\n\n\n";
  const Result<ConversionResult> result = PlainTextConverter().convert(byte_view(markdown), {});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->markdown, markdown);
  EXPECT_EQ(result->plain_text, markdown);
  EXPECT_TRUE(result->warnings.empty());
  EXPECT_FALSE(result->title);
}

TEST(PlainTextConverter, CarriesTheDecodingWarningAndFailsUnderStrictMode) {
  // A lone E9 byte is not valid UTF-8; read as Latin-1 it is é.
  const std::string latin1 = "caf\xE9";
  const Result<ConversionResult> result = PlainTextConverter().convert(byte_view(latin1), {});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->markdown, "caf\u00E9");
  ASSERT_EQ(result->warnings.size(), 1u);

  ConversionOptions strict;
  strict.strict = true;
  EXPECT_FALSE(convert_bytes(byte_view(latin1), "txt", strict));
}

TEST(PlainTextConverter, AcceptsItsExtensionsOnly) {
  const PlainTextConverter converter;
  for (std::string_view extension :
       {"txt", "text", "log", "md", "markdown", "rst", "ini", "cfg", "conf", "toml", "yaml", "yml"}) {
    EXPECT_TRUE(converter.can_convert(extension)) << extension;
  }
  // Matching is case-sensitive, so callers must pass the extension in lower case.
  EXPECT_FALSE(converter.can_convert("TXT"));
  EXPECT_FALSE(converter.can_convert("json"));
}

}  // namespace
}  // namespace tovrel
