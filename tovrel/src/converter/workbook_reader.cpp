/*
 * Chooses the XLSX or XLS reader by the input's content and holds what a reader needs whatever the
 * format: gathering cells and judging number formats. Cells go one by one into a collector, which
 * widens the sheet's bounds first and only then decides whether to keep the cell. Format ids and
 * format codes are judged separately, so a reader has to combine both answers to tell dates from
 * plain numbers.
 */
#include "converter/workbook_reader.hpp"

#include <algorithm>

#include "converter/messages.hpp"

namespace tovrel {

namespace {

constexpr std::string_view OLE2_SIGNATURE = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

struct FormatIdRange {
  std::uint32_t first;
  std::uint32_t last;
};

// The built-in number formats that show dates and times.
constexpr FormatIdRange BUILTIN_DATE_FORMATS[] = {{14, 22}, {27, 36}, {45, 47}, {50, 58}};

bool is_date_letter(char c) {
  switch (c) {
    case 'd': case 'D': case 'm': case 'M': case 'y': case 'Y':
    case 'h': case 'H': case 's': case 'S':
      return true;
    default:
      return false;
  }
}

struct BuiltinFormat {
  std::uint32_t id;
  std::string_view code;
};

// The built-in number formats of both workbook formats, by id.
constexpr BuiltinFormat BUILTIN_NUMBER_FORMATS[] = {
    {1, "0"},
    {2, "0.00"},
    {3, "#,##0"},
    {4, "#,##0.00"},
    {9, "0%"},
    {10, "0.00%"},
    {11, "0.00E+00"},
    {37, "#,##0 ;(#,##0)"},
    {38, "#,##0 ;[Red](#,##0)"},
    {39, "#,##0.00;(#,##0.00)"},
    {40, "#,##0.00;[Red](#,##0.00)"},
    {48, "##0.0E+0"},
};

}  // namespace

std::string_view builtin_number_format(std::uint32_t format_id) {
  for (const BuiltinFormat& format : BUILTIN_NUMBER_FORMATS) {
    if (format.id == format_id) return format.code;
  }
  return {};
}

void SheetCollector::add(std::uint32_t row, std::uint32_t column, CellValue value, const std::string* number_format) {
  if (std::holds_alternative<std::monostate>(value)) return;
  // The first cell sets all four bounds, because their initial zeros would stretch a range that
  // starts at row 5 back to row 0.
  if (!seen_any_) {
    seen_any_ = true;
    sheet_.first_row = sheet_.last_row = row;
    sheet_.first_column = sheet_.last_column = column;
  } else {
    sheet_.first_row = std::min(sheet_.first_row, row);
    sheet_.last_row = std::max(sheet_.last_row, row);
    sheet_.first_column = std::min(sheet_.first_column, column);
    sheet_.last_column = std::max(sheet_.last_column, column);
  }
  // With first_row 10 and an allowance of 5, row 14 is kept and row 15 only widens the bounds.
  // Cells kept earlier stay even when a later cell lowers first_row.
  if (std::uint64_t{row} - sheet_.first_row >= row_allowance_) return;
  sheet_.cells.push_back({row, column, std::move(value), number_format});
}

bool is_builtin_date_format(std::uint32_t format_id) {
  return std::any_of(std::begin(BUILTIN_DATE_FORMATS), std::end(BUILTIN_DATE_FORMATS),
                     [&](const FormatIdRange& range) {
                       return format_id >= range.first && format_id <= range.last;
                     });
}

bool is_date_format_code(std::string_view code) {
  // Quoted and bracketed parts are jumped over whole, so the d in [Red]0.00 does not make it a
  // date. An unclosed quote or bracket ends the scan with false.
  for (std::size_t index = 0; index < code.size(); ++index) {
    const char c = code[index];
    if (c == '"') {
      const std::size_t closing = code.find('"', index + 1);
      if (closing == std::string_view::npos) return false;
      index = closing;
    } else if (c == '[') {
      const std::size_t closing = code.find(']', index + 1);
      if (closing == std::string_view::npos) return false;
      index = closing;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++index;  // the next character is shown, padded or repeated literally
    } else if (is_date_letter(c)) {
      return true;
    }
  }
  return false;
}

Result<std::unique_ptr<WorkbookReader>> open_workbook(ByteView data, std::optional<OoxmlPackage> package) {
  if (package) return open_xlsx_workbook(std::move(*package));
  const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  if (bytes.starts_with(OLE2_SIGNATURE.substr(0, 4))) return open_xls_workbook(data);
  return ConvertError::spreadsheet(std::string(messages::workbook::UNKNOWN_FORMAT));
}

}  // namespace tovrel
