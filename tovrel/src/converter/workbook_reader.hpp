#pragma once

// One interface over the two workbook formats: the converter sees sheet names, each sheet's cells
// and the date system, never the format.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tovrel/office.hpp"
#include "tovrel/ooxml_package.hpp"

namespace tovrel {

// Sheet coordinates count from 0.
inline constexpr std::uint32_t MAX_SHEET_ROWS = 1'048'576;
inline constexpr std::uint32_t MAX_SHEET_COLUMNS = 16'384;

struct PlacedCell {
  std::uint32_t row;
  std::uint32_t column;
  CellValue value;
  const std::string* number_format = nullptr;  // the code, held by the reader; none for General
};

// The cells of one sheet that hold a value, and the rectangle they span. Cells in rows too far
// below the first row to fit the caller's cell allowance are counted in the bounds but not kept.
struct SheetCells {
  std::vector<PlacedCell> cells;  // in reading order
  std::uint32_t first_row = 0, last_row = 0, first_column = 0, last_column = 0;

  bool empty() const { return cells.empty(); }
};

class SheetCollector {
 public:
  // Rows more than row_allowance below the first row seen need not be kept.
  explicit SheetCollector(std::uint64_t row_allowance) : row_allowance_(row_allowance) {}
  // An empty value is no cell.
  void add(std::uint32_t row, std::uint32_t column, CellValue value, const std::string* number_format = nullptr);
  SheetCells take() { return std::move(sheet_); }

 private:
  std::uint64_t row_allowance_;
  bool seen_any_ = false;
  SheetCells sheet_;
};

struct SheetEntry {
  std::string name;
  std::string part;  // the worksheet part of an XLSX package; empty for XLS
};

class WorkbookReader {
 public:
  virtual ~WorkbookReader() = default;
  // Worksheets in workbook order; chart sheets and other kinds are not listed.
  virtual const std::vector<SheetEntry>& sheets() const = 0;
  virtual bool date1904() const = 0;
  // Spreadsheet with the reader's own text when the sheet cannot be read; InputTooLarge past the
  // package's read budget.
  virtual Result<SheetCells> read_sheet(std::size_t index, std::uint64_t cell_allowance) const = 0;
  // The package that holds the sheets' drawings; none for a format without them.
  virtual const OoxmlPackage* package() const { return nullptr; }
};

// The reader for the bytes, told by their content: a ZIP archive (already opened and size-checked
// by the caller) is XLSX, the OLE2 signature is XLS, anything else is Spreadsheet.
Result<std::unique_ptr<WorkbookReader>> open_workbook(ByteView data, std::optional<OoxmlPackage> package);

Result<std::unique_ptr<WorkbookReader>> open_xlsx_workbook(OoxmlPackage package);
Result<std::unique_ptr<WorkbookReader>> open_xls_workbook(ByteView data);

// What the tables of one workbook may write, all sheets together: cells, and among them the empty
// cells that pad the used range between and around the stored ones.
struct WorkbookLimits {
  std::uint64_t cells = MAX_WORKBOOK_CELLS;
  std::uint64_t empty_cells = MAX_WORKBOOK_EMPTY_CELLS;
};

// The whole workbook conversion within the given limits (the defaults for the converter).
Result<ConversionResult> convert_workbook(ByteView data, const ConversionOptions& options, const WorkbookLimits& limits);

// Whether a number format shows a date or time: the built-in date formats, or a format code with
// a day, month, year, hour or second letter outside quotes, brackets and escapes.
bool is_builtin_date_format(std::uint32_t format_id);
bool is_date_format_code(std::string_view code);

// The code of a built-in number format that shows numbers (not dates); empty for General and for
// the ids that differ by locale.
std::string_view builtin_number_format(std::uint32_t format_id);

}  // namespace tovrel
