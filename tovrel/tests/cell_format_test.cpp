/*
 * Compares the text made from single spreadsheet cells with tables of expected strings, one loop
 * per table. The formatter takes a value, the cell's reference and a list it may add warnings to,
 * so each pass starts with an empty list and sees what that one entry adds. Two further tests
 * cover cell names and telling date number formats from other ones.
 */
#include <gtest/gtest.h>

#include <limits>

#include "converter/workbook_reader.hpp"
#include "tovrel/office.hpp"

namespace tovrel {
namespace {

struct CellCase {
  CellValue value;
  std::string text;
};

TEST(FormatCell, NumbersBooleansAndTexts) {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  // The literal's type picks the kind of cell: `3.0` is a floating-point number,
  // `std::int64_t{-42}` an integer, `CellValue()` an empty cell. 9007199254740993 is 2^53 + 1,
  // which a double cannot hold, so integers must be written without passing through one.
  const CellCase cases[] = {
      {3.0, "3"},
      {2.5, "2.5"},
      {1e-7, "0.0000001"},
      {0.1, "0.1"},
      {1e20, "100000000000000000000"},
      {-1234.5, "-1234.5"},
      {std::int64_t{-42}, "-42"},
      {std::int64_t{9'007'199'254'740'993}, "9007199254740993"},
      {infinity, "inf"},
      {-infinity, "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {true, "TRUE"},
      {false, "FALSE"},
      {std::string(" as | stored "), " as | stored "},
      {CellIsoDateTime{"2024-01-01T10:00:00"}, "2024-01-01T10:00:00"},
      {CellIsoDuration{"PT1H30M"}, "PT1H30M"},
      {CellValue(), ""},
  };
  for (const CellCase& entry : cases) {
    std::vector<ConversionWarning> warnings;
    EXPECT_EQ(format_cell(entry.value, "S!A1", warnings), entry.text);
    EXPECT_TRUE(warnings.empty()) << entry.text;
  }
}

TEST(FormatCell, EveryErrorKindGivesItsTextAndAWarningAtTheCell) {
  const std::pair<CellError, std::string> cases[] = {
      {{CellErrorKind::DivisionByZero, {}}, "#DIV/0!"}, {{CellErrorKind::NotAvailable, {}}, "#N/A"},
      {{CellErrorKind::Name, {}}, "#NAME?"},            {{CellErrorKind::Null, {}}, "#NULL!"},
      {{CellErrorKind::Number, {}}, "#NUM!"},           {{CellErrorKind::Reference, {}}, "#REF!"},
      {{CellErrorKind::Value, {}}, "#VALUE!"},          {{CellErrorKind::Data, {}}, "#DATA!"},
      {{CellErrorKind::Other, "#SPILL!"}, "#SPILL!"},
  };
  for (const auto& [error, text] : cases) {
    std::vector<ConversionWarning> warnings;
    EXPECT_EQ(format_cell(error, "S!C3", warnings), text);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], (ConversionWarning{WarningCode::MalformedSegment, "cell contains error: " + text, "S!C3"}));
  }
}

TEST(FormatCell, DateSerials) {
  // The 1900 system counts a 29 February 1900 that never existed. Serial 60 is that day and shows
  // as the 28th, like 59; 61 is 1 March. A fraction adds the time, so .75 gives 18:00:00.
  const std::tuple<double, bool, std::string> cases[] = {
      {1, false, "1900-01-01"},
      {59, false, "1900-02-28"},
      {60, false, "1900-02-28"},
      {61, false, "1900-03-01"},
      {0, false, "1899-12-31"},
      {45292, false, "2024-01-01"},
      {45292.5, false, "2024-01-01 12:00:00"},
      {45292.75, false, "2024-01-01 18:00:00"},
      {45292.5 + 1.0 / 86'400'000, false, "2024-01-01 12:00:00"},  // milliseconds dropped
      {0, true, "1904-01-01"},
      {-1, false, "1899-12-30"},
      {std::numeric_limits<double>::quiet_NaN(), false, "1899-12-30"},
      // Far outside any calendar the serial itself is shown, in its shortest form.
      {1e300, false, format_number(1e300)},
      {-1e300, false, format_number(-1e300)},
  };
  for (const auto& [serial, date1904, text] : cases) {
    std::vector<ConversionWarning> warnings;
    EXPECT_EQ(format_cell(CellDateTime{serial, date1904}, "S!A1", warnings), text) << serial;
  }
}

TEST(CellReference, ColumnLettersInBijectiveBase26) {
  // Indexes count from 0. The 26 one-letter and 676 two-letter names fill 0 to 701, so 702 is the
  // first with three letters.
  const std::pair<std::uint32_t, std::string> cases[] = {
      {0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"},
  };
  for (const auto& [index, letters] : cases) EXPECT_EQ(column_letters(index), letters);
  EXPECT_EQ(cell_reference("Sales 2024", 2, 3), "Sales 2024!C3");
}

TEST(DateFormats, BuiltInIdsAndCustomCodes) {
  // These are the ends of the ranges 14 to 22, 27 to 36, 45 to 47 and 50 to 58; the next list
  // holds the ids just outside them.
  for (std::uint32_t id : {14u, 22u, 27u, 36u, 45u, 47u, 50u, 58u}) EXPECT_TRUE(is_builtin_date_format(id)) << id;
  for (std::uint32_t id : {0u, 1u, 13u, 23u, 26u, 37u, 44u, 48u, 49u, 59u, 164u}) {
    EXPECT_FALSE(is_builtin_date_format(id)) << id;
  }
  // Letters in quotes, in `[Red]`, or after a backslash, `_` or `*` are not date codes. Brackets
  // around `h` mean elapsed time, which does count.
  const std::pair<std::string_view, bool> codes[] = {
      {"yyyy-mm-dd", true},     {"d/m/yy h:mm", true},       {"[h]:mm:ss", true},
      {"General", false},       {"0.00", false},              {"#,##0 \"days\"", false},
      {"[Red]0.0", false},      {"[$-409]0", false},          {"0\\d", false},
      {"0_s", false},           {"0*m", false},               {"\"Date:\" dd", true},
      {"MMMM", true},           {"0.00E+00", false},
  };
  for (const auto& [code, is_date] : codes) EXPECT_EQ(is_date_format_code(code), is_date) << code;
}

}  // namespace
}  // namespace tovrel
