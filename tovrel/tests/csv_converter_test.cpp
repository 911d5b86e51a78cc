#include <gtest/gtest.h>

#include <algorithm>

#include "support/text_conversion.hpp"
#include "tovrel/tovrel.hpp"

namespace tovrel {
namespace {

using testing::converted;

TEST(CsvConverter, TablesFromRecords) {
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
  EXPECT_EQ(converted("a,b\n1,2,3\n", "csv").plain_text, "a\tb\t\n1\t2\t3\n");
}

TEST(CsvConverter, LargeFileIsOneTable) {
  // Far more rows than are rendered at a time, the widest one last.
  std::string csv = "h\n";
  for (int row = 0; row < 10'000; ++row) csv += std::to_string(row) + "\n";
  csv += "x,y\n";
  const ConversionResult result = converted(csv, "csv");
  EXPECT_TRUE(result.markdown.starts_with("| h |  |\n|---|---|\n| 0 |  |\n"));
  EXPECT_EQ(std::count(result.markdown.begin(), result.markdown.end(), '\n'), 2 + 10'001);
  EXPECT_EQ(result.markdown.find("| h |", 1), std::string::npos);
  EXPECT_TRUE(result.markdown.ends_with("| 9999 |  |\n| x | y |\n"));
  EXPECT_EQ(std::count(result.plain_text.begin(), result.plain_text.end(), '\n'), 1 + 10'001);
}

TEST(CsvConverter, RowsPastTheCellLimitAreDroppedWithAWarning) {
  const ConversionWarning dropped{WarningCode::ResourceLimitReached, "table cells exceeded limit (10000000)",
                                  std::nullopt};
  const std::string wide_line(3'333'333, ',');  // 3,333,334 cells: room for the header and one row
  const ConversionResult result = converted(wide_line + "\n1" + wide_line + "\n2" + wide_line + "\n", "csv");
  EXPECT_EQ(std::count(result.markdown.begin(), result.markdown.end(), '\n'), 3);
  EXPECT_NE(result.markdown.find("\n| 1 |"), std::string::npos);
  EXPECT_EQ(result.markdown.find("\n| 2 |"), std::string::npos);
  EXPECT_EQ(result.warnings, std::vector<ConversionWarning>{dropped});

  // A header alone past the limit leaves no table at all.
  const ConversionResult nothing = converted(std::string(10'000'000, ',') + "\n1\n", "csv");
  EXPECT_EQ(nothing.markdown, "");
  EXPECT_EQ(nothing.warnings, std::vector<ConversionWarning>{dropped});
}

// Every row is filled to the widest, so one long line would make every short row as long: a
// 70 KB file used to write 10 million cells.
TEST(CsvConverter, RowsPastTheEmptyCellLimitAreDroppedWithAWarning) {
  std::string csv(1'000, ',');  // 1,001 cells: each row of one cell is filled with 1,000 empty ones
  for (int row = 0; row < 1'001; ++row) csv += "\n" + std::to_string(row);
  const ConversionResult result = converted(csv, "csv");
  EXPECT_EQ(std::count(result.plain_text.begin(), result.plain_text.end(), '\n'), 1 + 1'000);
  EXPECT_NE(result.plain_text.find("\n999\t"), std::string::npos);
  EXPECT_EQ(result.plain_text.find("\n1000\t"), std::string::npos);
  EXPECT_EQ(result.warnings, (std::vector<ConversionWarning>{{WarningCode::ResourceLimitReached,
                                                               "table empty cells exceeded limit (1000000)",
                                                               std::nullopt}}));
}

TEST(CsvConverter, DecodingWarningAndUnterminatedQuote) {
  const ConversionResult latin1 = converted("caf\xE9,x\n", "csv");
  EXPECT_EQ(latin1.markdown, "| caf\u00E9 | x |\n|---|---|\n");
  ASSERT_EQ(latin1.warnings.size(), 1U);
  EXPECT_EQ(latin1.warnings[0].message, "decoded from windows-1252 encoding (fallback)");
  // Nothing to show (a line feed in UTF-16): the decoding warning goes too.
  const ConversionResult empty = converted(std::string_view("\xFF\xFE\n\x00", 4), "csv");
  EXPECT_EQ(empty.markdown, "");
  EXPECT_TRUE(empty.warnings.empty());

  // A quote never closed takes the rest of the text into its field, with a warning.
  const std::vector<std::tuple<std::string_view, std::string_view, std::string_view>> unterminated = {
      {"\"open,x\n", "| open,x |\n|---|\n", "unterminated quoted field starting at line 1: the rest of the file is read as that field"},
      {"a\nb\n\"open\nc,d\n", "| a |\n|---|\n| b |\n| open<br>c,d |\n", "unterminated quoted field starting at line 3: the rest of the file is read as that field"},
  };
  for (const auto& [csv, markdown, warning] : unterminated) {
    const ConversionResult result = converted(csv, "csv");
    EXPECT_EQ(result.markdown, markdown) << csv;
    ASSERT_EQ(result.warnings.size(), 1U) << csv;
    EXPECT_EQ(result.warnings[0].message, warning) << csv;
  }
}

}  // namespace
}  // namespace tovrel
