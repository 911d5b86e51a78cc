/*
 * Pins down the exact text that format_json_number and write_indented_json produce. Numbers go
 * through a table that compares the text and then reads it back; records are built in memory,
 * written, and compared byte for byte. A last case checks that text which is not UTF-8 makes the
 * writer fail.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "services/stored_record/indented_json.hpp"

namespace tessoly::stored_record {
namespace {

TEST(FormatJsonNumber, WritesTheShortestTextWithAFractionalDigitOnWholeNumbers) {
  struct Case {
    double value;
    std::string text;
  };
  // Plain digits give way to an exponent between 123456789012345.0 and 1e15 at the large end, and
  // between 0.0001 and 0.00001 at the small end. Values that are not finite have no JSON form and
  // come out as null.
  const std::vector<Case> cases = {
      {12.0, "12.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {3.5, "3.5"},
      {-3.5, "-3.5"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.001, "0.001"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1700000000000.0, "1700000000000.0"},
      {1734567890123.0, "1734567890123.0"},
      {123456789012345.0, "123456789012345.0"},
      {1e15, "1e+15"},
      {1e20, "1e+20"},
      {1.5e300, "1.5e+300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_json_number(c.value), c.text) << c.value;
    if (std::isfinite(c.value)) {
      // 0.0 and -0.0 compare equal here, so it is the text comparison above that tells their signs
      // apart.
      EXPECT_EQ(std::strtod(c.text.c_str(), nullptr), c.value) << c.text << " reads back";
    }
  }
}

TEST(IndentedJson, KeepsKeyOrderAndIndentsTwoSpacesPerLevel) {
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["zeta"] = 1;
  record["alpha"] = nlohmann::ordered_json::array({"a", nlohmann::ordered_json{{"k", 2.0}, {"b", nullptr}}});
  record["empty list"] = nlohmann::ordered_json::array();
  record["empty object"] = nlohmann::ordered_json::object();
  // The space after \x07 ends the hex escape; without it the c, a and f would be read as more hex
  // digits.
  record["text"] = "quote \" backslash \\ tab \t line\n bell \x07 caf\xC3\xA9 \xE2\x82\xAC";
  record["flag"] = false;
  record["negative"] = -4;
  // 2^64 - 1 does not fit a signed 64-bit integer, so it has to stay unsigned all the way to the
  // text.
  record["big"] = std::uint64_t{18446744073709551615u};
  const std::string expected =
      "{\n"
      "  \"zeta\": 1,\n"
      "  \"alpha\": [\n"
      "    \"a\",\n"
      "    {\n"
      "      \"k\": 2.0,\n"
      "      \"b\": null\n"
      "    }\n"
      "  ],\n"
      "  \"empty list\": [],\n"
      "  \"empty object\": {},\n"
      "  \"text\": \"quote \\\" backslash \\\\ tab \\t line\\n bell \\u0007 caf\xC3\xA9 \xE2\x82\xAC\",\n"
      "  \"flag\": false,\n"
      "  \"negative\": -4,\n"
      "  \"big\": 18446744073709551615\n"
      "}";
  auto text = write_indented_json(record);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, expected);
}

TEST(IndentedJson, EmptyContainersAtTheTopAreWrittenOnOneLine) {
  EXPECT_EQ(*write_indented_json(nlohmann::ordered_json::object()), "{}");
  EXPECT_EQ(*write_indented_json(nlohmann::ordered_json::array()), "[]");
}

TEST(IndentedJson, InvalidUtf8IsAFailureNotAnAlteredFile) {
  nlohmann::ordered_json record = {{"text", "caf\xE9"}};
  EXPECT_FALSE(write_indented_json(record).ok());
}

}  // namespace
}  // namespace tessoly::stored_record
