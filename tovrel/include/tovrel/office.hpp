#pragma once

// Workbooks (.xlsx, .xls) and presentations (.pptx).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tovrel/conversion.hpp"

namespace tovrel {

// One sheet section per worksheet: its name as a level-2 heading, then its used range as a table
// whose first row is the header. Pictures of a workbook's drawings follow their sheet's table.
class XlsxConverter final : public Converter {
 public:
  std::span<const std::string_view> supported_extensions() const override;
  Result<ConversionResult> convert(ByteView data, const ConversionOptions& options) const override;
};

// One section per slide: a heading with its number and title, its texts, tables and pictures in
// slide order, then its speaker notes as a quote; sections separated by horizontal rules.
class PptxConverter final : public Converter {
 public:
  std::span<const std::string_view> supported_extensions() const override;
  Result<ConversionResult> convert(ByteView data, const ConversionOptions& options) const override;
};

// The used ranges of one workbook count at most this many cells: a sheet whose range claims
// A1:XFD1048576 from two cells would otherwise cost 17 billion of them.
inline constexpr std::uint64_t MAX_WORKBOOK_CELLS = 10'000'000;
// Of those, at most this many empty: they cost no bytes in the file, so two stored cells far
// apart would otherwise write millions of them (30 MB of Markdown from a 2.5 KB workbook). A
// table of this many empty cells is about 3 MB of Markdown.
inline constexpr std::uint64_t MAX_WORKBOOK_EMPTY_CELLS = 1'000'000;

enum class CellErrorKind { DivisionByZero, NotAvailable, Name, Null, Number, Reference, Value, Data, Other };

struct CellError {
  CellErrorKind kind;
  std::string text;  // kept for Other: an unknown error text is shown as stored

  bool operator==(const CellError&) const = default;
};

// A serial number of days since the workbook's epoch.
struct CellDateTime {
  double serial;
  bool date1904;

  bool operator==(const CellDateTime&) const = default;
};

// ISO 8601 texts, shown unchanged.
struct CellIsoDateTime {
  std::string text;
  bool operator==(const CellIsoDateTime&) const = default;
};
struct CellIsoDuration {
  std::string text;
  bool operator==(const CellIsoDuration&) const = default;
};

// A cell as a workbook reader reports it; monostate is the empty cell.
using CellValue = std::variant<std::monostate, std::int64_t, double, std::string, bool, CellDateTime,
                               CellIsoDateTime, CellIsoDuration, CellError>;

// The error's text: "#DIV/0!", "#N/A", …; Other gives its stored text.
std::string cell_error_text(const CellError& error);

// 0 → "A", 25 → "Z", 26 → "AA", 701 → "ZZ", 702 → "AAA".
std::string column_letters(std::uint32_t column_index);

// "{sheet}!{column letters}{row}", the column counted from 0 and the row from 1 within the used
// range.
std::string cell_reference(std::string_view sheet, std::uint32_t column_index, std::uint64_t row_number);

// The cell's text; an error value also appends a MalformedSegment warning at the reference.
std::string format_cell(const CellValue& value, std::string_view reference,
                        std::vector<ConversionWarning>& warnings);

// "YYYY-MM-DD", with " HH:MM:SS" unless the time is midnight; the serial itself when the moment
// cannot be represented.
std::string format_date_time(double serial, bool date1904);

// The number as a spreadsheet's General format shows it: at most 15 significant digits (what a
// spreadsheet program keeps of a number), the shortest decimal form of that, never with an
// exponent; integral values without a decimal point.
std::string format_number(double value);

// The number as the number format code shows it ("0.00", "#,##0", "0%", "0.00E+00", with their
// literal texts and a section for negative numbers); none for a code this does not apply, which
// leaves the number to format_number (General, fractions, text and date codes).
std::optional<std::string> format_number_as(double value, std::string_view format_code);

// format_cell for a cell with a number format code: numbers are shown as the code says.
std::string format_cell(const CellValue& value, std::string_view format_code, std::string_view reference,
                        std::vector<ConversionWarning>& warnings);

}  // namespace tovrel
