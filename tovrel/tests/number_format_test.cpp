/*
 * Checks how spreadsheet numbers become text. format_number gives the general form, and
 * format_number_as applies a format code or returns nothing when it leaves the code to that
 * general form.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tovrel/office.hpp"

namespace tovrel {
namespace {

TEST(FormatNumber, FifteenSignificantDigitsAsASpreadsheetShowsThem) {
  // Fifteen digits hide the binary noise of a double, so 0.1 + 0.2 gives 0.3. They are counted
  // from the first nonzero digit, and small values are written without an exponent.
  const std::vector<std::pair<double, std::string_view>> cases = {
      {35.599999999999994, "35.6"},
      {0.1 + 0.2, "0.3"},
      {4.440892098500626e-16, "0.000000000000000444089209850063"},
      {123456789.123456789, "123456789.123457"},
      {-0.000001, "-0.000001"},
      {2.5, "2.5"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(format_number(value), text) << value;
}

TEST(FormatNumberAs, CodesShowTheNumberAsTheyAsk) {
  // Halves round away from zero: 0.5 gives 1 and -0.5 gives -1. Rounding may carry into the
  // exponent, as 9.999 becomes 1.00E+01. Sections stand for positive, negative and zero; a
  // negative section gets the value without its sign, so -12.5 shows as (12.50).
  const std::vector<std::tuple<double, std::string_view, std::optional<std::string_view>>> cases = {
      {4.440892098500626e-16, "0.00E+00", "4.44E-16"},
      {12345.678, "0.00E+00", "1.23E+04"},
      {9.999, "0.00E+00", "1.00E+01"},
      {0, "0.00E+00", "0.00E+00"},
      {3.14159, "0.00", "3.14"},
      {2.345, "0.0", "2.3"},
      {0.5, "0", "1"},
      {-0.5, "0", "-1"},
      {1234567.891, "#,##0.00", "1,234,567.89"},
      {0.256, "0%", "26%"},
      {0.5, "#.##", ".5"},
      {45292, "0.00\"d\"", "45292.00d"},
      {-12.5, "0.00;(0.00)", "(12.50)"},
      {0, "0.00;-0.00;\"zero\"", "zero"},
      {0, "#,##0 ;-#,##0 ;\" - \"", " - "},
      {-3, "0;\"minus\"", "minus"},
      {12.5, "[$€-407] #,##0.00", "€ 12.50"},
      {7, "00000", "00007"},
      // Left to the general form: General, text, fractions, conditions and dates.
      {1.5, "General", std::nullopt},
      {1.5, "@", std::nullopt},
      {1.5, "# ?/?", std::nullopt},
      {1.5, "[<10]0.0;0", std::nullopt},
      {1.5, "", std::nullopt},
  };
  for (const auto& [value, code, text] : cases) {
    EXPECT_EQ(format_number_as(value, code), text) << value << " " << code;
  }
}

}  // namespace
}  // namespace tovrel
