#pragma once

// The one place that knows the OLE2 container of .xls files (and libgsf, which opens it): the
// record reader gets the workbook stream as plain bytes.

#include <cstdint>
#include <vector>

#include "tovrel/conversion.hpp"

namespace tovrel {

// The bytes of the workbook's "Workbook" stream ("Book" in Excel 5 and 95 files); a spreadsheet
// error when the data is no OLE2 container or holds no such stream.
Result<std::vector<std::uint8_t>> read_workbook_stream(ByteView data);

}  // namespace tovrel
