// Workbooks in the Excel 97–2003 binary format: the BIFF8 (and BIFF5) records of the workbook
// stream are read here, the stream itself comes out of its OLE2 container in xls_container.cpp.
// Every length and index is checked against the stream; damage inside one sheet's records costs
// only that sheet.

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <span>

#include "converter/messages.hpp"
#include "converter/unicode_text.hpp"
#include "converter/workbook_reader.hpp"
#include "converter/xls_container.hpp"

namespace tovrel {

namespace {

namespace workbook_messages = messages::workbook;

constexpr std::uint16_t RECORD_BOF = 0x0809;
constexpr std::uint16_t RECORD_EOF = 0x000A;
constexpr std::uint16_t RECORD_BOUNDSHEET = 0x0085;
constexpr std::uint16_t RECORD_SST = 0x00FC;
constexpr std::uint16_t RECORD_CONTINUE = 0x003C;
constexpr std::uint16_t RECORD_LABELSST = 0x00FD;
constexpr std::uint16_t RECORD_LABEL = 0x0204;
constexpr std::uint16_t RECORD_RSTRING = 0x00D6;
constexpr std::uint16_t RECORD_NUMBER = 0x0203;
constexpr std::uint16_t RECORD_RK = 0x027E;
constexpr std::uint16_t RECORD_MULRK = 0x00BD;
constexpr std::uint16_t RECORD_BOOLERR = 0x0205;
constexpr std::uint16_t RECORD_FORMULA = 0x0006;
constexpr std::uint16_t RECORD_STRING = 0x0207;
constexpr std::uint16_t RECORD_FORMAT = 0x041E;
constexpr std::uint16_t RECORD_XF = 0x00E0;
constexpr std::uint16_t RECORD_DATEMODE = 0x0022;
constexpr std::uint16_t RECORD_FILEPASS = 0x002F;
// The BOF records of BIFF2, BIFF3 and BIFF4.
constexpr std::uint16_t OLDER_BOF_RECORDS[] = {0x0009, 0x0209, 0x0409};

constexpr std::uint16_t BIFF8_VERSION = 0x0600;
// Excel 5 and 95 write BIFF5: the same records, with strings of one byte per character in the
// workbook's code page and no shared string table.
constexpr std::uint16_t BIFF5_VERSION = 0x0500;
constexpr std::uint16_t SUBSTREAM_WORKSHEET = 0x0010;
constexpr std::uint8_t SHEET_TYPE_WORKSHEET = 0;
constexpr std::size_t RECORD_HEADER_BYTES = 4;
constexpr std::size_t CELL_HEADER_BYTES = 6;  // row, column, format index
// A formula's cached result is not a number when its last two bytes are all ones.
constexpr std::uint16_t FORMULA_NON_NUMERIC_MARK = 0xFFFF;
constexpr std::uint8_t FORMULA_RESULT_STRING = 0;
constexpr std::uint8_t FORMULA_RESULT_BOOLEAN = 1;
constexpr std::uint8_t FORMULA_RESULT_ERROR = 2;

// One string never holds more characters than this (a 16-bit length).
constexpr std::size_t MAX_STRING_CHARACTERS = 65'535;

ConvertError spreadsheet_error(std::string_view text) { return ConvertError::spreadsheet(std::string(text)); }

// Puts the bytes together by hand, lowest first, so the host's byte order does not matter: 34 12
// gives 0x1234. The caller must have checked that both bytes lie inside the data, because indexing
// a span checks nothing; the same holds for read32 and read_double.
std::uint16_t read16(std::span<const std::uint8_t> data, std::size_t offset) {
  return static_cast<std::uint16_t>(data[offset] | (data[offset + 1] << 8));
}

std::uint32_t read32(std::span<const std::uint8_t> data, std::size_t offset) {
  return static_cast<std::uint32_t>(read16(data, offset)) | (static_cast<std::uint32_t>(read16(data, offset + 2)) << 16);
}

double read_double(std::span<const std::uint8_t> data, std::size_t offset) {
  std::uint64_t bits = 0;
  for (int byte = 7; byte >= 0; --byte) bits = (bits << 8) | data[offset + static_cast<std::size_t>(byte)];
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

struct Record {
  std::uint16_t type;
  std::span<const std::uint8_t> data;
  std::size_t end;  // stream offset after the record
};

// The record at the offset; none when its header or its data runs past the stream.
std::optional<Record> record_at(std::span<const std::uint8_t> stream, std::size_t offset) {
  // The offset may come straight from the file, so it is compared before the subtraction, which
  // could otherwise wrap around. In a stream of 10 bytes, offset 7 leaves 3 bytes, too few for a
  // header, and gives no record; offset 6 leaves just a header, which is enough only for length 0.
  if (offset > stream.size() || stream.size() - offset < RECORD_HEADER_BYTES) return std::nullopt;
  const std::uint16_t type = read16(stream, offset);
  const std::uint16_t length = read16(stream, offset + 2);
  const std::size_t data_start = offset + RECORD_HEADER_BYTES;
  if (stream.size() - data_start < length) return std::nullopt;
  return Record{type, stream.subspan(data_start, length), data_start + length};
}

// Works on a whole string at once, so a surrogate pair whose halves lie in two records still
// becomes one character. A surrogate without its partner becomes U+FFFD.
void append_utf16(std::string& out, const std::vector<char16_t>& units) {
  for (std::size_t index = 0; index < units.size(); ++index) {
    const char16_t unit = units[index];
    if (unit >= 0xD800 && unit <= 0xDBFF && index + 1 < units.size() && units[index + 1] >= 0xDC00 &&
        units[index + 1] <= 0xDFFF) {
      // The units D83D and DE00 give high 0x3D and low 0x200, and 0x10000 + 0xF400 + 0x200 is
      // U+1F600. The increment consumes the second unit, so the loop does not meet it again as a
      // lone surrogate.
      const char32_t high = unit - 0xD800;
      const char32_t low = units[++index] - 0xDC00;
      text::append_utf8(out, 0x10000 + (high << 10) + low);
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      text::append_utf8(out, U'\uFFFD');
    } else {
      text::append_utf8(out, unit);
    }
  }
}

// Reads across a record and the CONTINUE records after it. Characters of a string split at a
// record boundary resume after a fresh flags byte, which may change their width; other fields
// simply go on in the next record.
class ContinuedReader {
 public:
  explicit ContinuedReader(std::vector<std::span<const std::uint8_t>> segments) : segments_(std::move(segments)) {}

  bool at_end() {
    skip_exhausted();
    return segment_ >= segments_.size();
  }

  // Takes one byte at a time, lowest first, so a field may be split between segments without a
  // special case. The result has room for 4 bytes at most. When the data runs out the answer is
  // none, with the position already moved.
  std::optional<std::uint32_t> unsigned_field(std::size_t bytes) {
    std::uint32_t value = 0;
    for (std::size_t index = 0; index < bytes; ++index) {
      skip_exhausted();
      if (segment_ >= segments_.size()) return std::nullopt;
      value |= static_cast<std::uint32_t>(segments_[segment_][offset_++]) << (8 * index);
    }
    return value;
  }

  // Advances by at most one segment per turn: with 3 bytes left and 10 to skip, it takes 3 and
  // then 7 from the next segment. False means that the data ended first.
  bool skip(std::uint64_t bytes) {
    while (bytes > 0) {
      skip_exhausted();
      if (segment_ >= segments_.size()) return false;
      const std::size_t available = segments_[segment_].size() - offset_;
      const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(available, bytes));
      offset_ += taken;
      bytes -= taken;
    }
    return true;
  }

  // count characters, one or two bytes wide as the flags say.
  std::optional<std::string> characters(std::size_t count, bool wide) {
    std::vector<char16_t> units;
    units.reserve(std::min<std::size_t>(count, MAX_STRING_CHARACTERS));
    while (units.size() < count) {
      // The boundary is handled here and not by skip_exhausted, because the next segment opens
      // with a flags byte that is no character. If 5 characters are due and the segment ends after
      // 3, that byte sets the width of the remaining 2. A string that ends exactly at the boundary
      // leaves the loop first, so no flags byte is taken for it.
      if (segment_ < segments_.size() && offset_ == segments_[segment_].size()) {
        ++segment_;
        offset_ = 0;
        if (segment_ >= segments_.size() || segments_[segment_].empty()) return std::nullopt;
        wide = (segments_[segment_][offset_++] & 0x01) != 0;
      }
      if (segment_ >= segments_.size()) return std::nullopt;
      const std::span<const std::uint8_t> data = segments_[segment_];
      if (wide) {
        if (data.size() - offset_ < 2) return std::nullopt;
        units.push_back(static_cast<char16_t>(read16(data, offset_)));
        offset_ += 2;
      } else {
        units.push_back(static_cast<char16_t>(data[offset_++]));
      }
    }
    std::string text;
    append_utf16(text, units);
    return text;
  }

  // An XLUnicodeRichExtendedString (the string table's form): length, flags, optional run and
  // extension sizes, characters, then the runs and phonetic block, which are skipped.
  std::optional<std::string> rich_string() {
    // Must leave the position exactly behind the string, because the entries of the string table
    // follow one another without a separator and one wrong step would garble all later ones.
    const std::optional<std::uint32_t> count = unsigned_field(2);
    const std::optional<std::uint32_t> flags = unsigned_field(1);
    if (!count || !flags) return std::nullopt;
    std::uint32_t runs = 0, extension_bytes = 0;
    if (*flags & 0x08) {
      const std::optional<std::uint32_t> value = unsigned_field(2);
      if (!value) return std::nullopt;
      runs = *value;
    }
    if (*flags & 0x04) {
      const std::optional<std::uint32_t> value = unsigned_field(4);
      if (!value) return std::nullopt;
      extension_bytes = *value;
    }
    std::optional<std::string> text = characters(*count, (*flags & 0x01) != 0);
    // A formatting run takes 4 bytes, so 3 runs make 12 to skip, and they come before the
    // extension block. If either is cut off, the string fails although its characters were read.
    if (!text || !skip(std::uint64_t{runs} * 4) || !skip(extension_bytes)) return std::nullopt;
    return text;
  }

 private:
  // This is a loop because a CONTINUE record may be empty, and the position must not rest on a
  // segment without bytes.
  void skip_exhausted() {
    while (segment_ < segments_.size() && offset_ == segments_[segment_].size()) {
      ++segment_;
      offset_ = 0;
    }
  }

  std::vector<std::span<const std::uint8_t>> segments_;
  std::size_t segment_ = 0;
  std::size_t offset_ = 0;
};

// A record's data with the CONTINUE records that follow it; next_offset is moved past them.
std::vector<std::span<const std::uint8_t>> continued_segments(std::span<const std::uint8_t> stream,
                                                              const Record& record, std::size_t& next_offset) {
  std::vector<std::span<const std::uint8_t>> segments = {record.data};
  next_offset = record.end;
  // Stops at the first record of another type and also at a damaged one, which stays at
  // next_offset for the caller's own record loop to report.
  while (std::optional<Record> next = record_at(stream, next_offset)) {
    if (next->type != RECORD_CONTINUE) break;
    segments.push_back(next->data);
    next_offset = next->end;
  }
  return segments;
}

// A string with a 16-bit length and a flags byte, whole inside one record.
std::optional<std::string> unicode_string(std::span<const std::uint8_t> data, std::size_t offset) {
  if (data.size() < offset) return std::nullopt;
  ContinuedReader reader({data.subspan(offset)});
  const std::optional<std::uint32_t> count = reader.unsigned_field(2);
  const std::optional<std::uint32_t> flags = reader.unsigned_field(1);
  if (!count || !flags) return std::nullopt;
  if (*flags & 0x08 && !reader.skip(2)) return std::nullopt;
  if (*flags & 0x04 && !reader.skip(4)) return std::nullopt;
  return reader.characters(*count, (*flags & 0x01) != 0);
}

// A BIFF5 string: a one- or two-byte length and that many bytes in the workbook's code page. Only
// windows-1252, the code page of nearly every such workbook, is known; others are read as it.
std::optional<std::string> byte_string(std::span<const std::uint8_t> data, std::size_t offset, std::size_t length_bytes) {
  if (data.size() < offset + length_bytes) return std::nullopt;
  const std::size_t length = length_bytes == 1 ? data[offset] : read16(data, offset);
  const std::size_t start = offset + length_bytes;
  if (data.size() - start < length) return std::nullopt;
  return text::windows_1252_to_utf8(std::string_view(reinterpret_cast<const char*>(data.data() + start), length));
}

// The default case covers the unlisted codes, so the result is present for every code, and the
// callers dereference it without a test. Code 0x30 becomes the text #ERR48!, with the number in
// decimal.
std::optional<CellError> error_from_code(std::uint8_t code) {
  switch (code) {
    case 0x00: return CellError{CellErrorKind::Null, {}};
    case 0x07: return CellError{CellErrorKind::DivisionByZero, {}};
    case 0x0F: return CellError{CellErrorKind::Value, {}};
    case 0x17: return CellError{CellErrorKind::Reference, {}};
    case 0x1D: return CellError{CellErrorKind::Name, {}};
    case 0x24: return CellError{CellErrorKind::Number, {}};
    case 0x2A: return CellError{CellErrorKind::NotAvailable, {}};
    case 0x2B: return CellError{CellErrorKind::Data, {}};
    default: return CellError{CellErrorKind::Other, "#ERR" + std::to_string(code) + "!"};
  }
}

// What the workbook's first substream says about all its sheets. XlsReader::load fills it, and it
// must not change afterwards, because collected cells keep pointers into number_formats.
struct Globals {
  struct Sheet {
    std::string name;
    std::uint32_t offset;
  };
  std::vector<Sheet> sheets;
  std::vector<std::string> strings;
  std::vector<bool> date_formats;  // by XF index
  std::vector<std::string> number_formats;  // by XF index; empty for General
  bool date1904 = false;
  bool biff5 = false;
};

// A BIFF8 sheet name: a one-byte length, a flags byte and the characters.
std::optional<std::string> sheet_name(std::span<const std::uint8_t> data) {
  // The caller has checked for at least 8 bytes, so the length at offset 6 and the flags at offset
  // 7 exist.
  ContinuedReader name_reader({data.subspan(6)});
  const std::optional<std::uint32_t> count = name_reader.unsigned_field(1);
  const std::optional<std::uint32_t> flags = name_reader.unsigned_field(1);
  return count && flags ? name_reader.characters(*count, (*flags & 0x01) != 0) : std::nullopt;
}

// Keeps the whole workbook stream and reads it in two stages: load goes through the globals once,
// and read_sheet parses a sheet's records anew on each call. The other methods give useful answers
// only after load has succeeded.
class XlsReader final : public WorkbookReader {
 public:
  explicit XlsReader(std::vector<std::uint8_t> stream) : stream_(std::move(stream)) {}

  std::optional<ConvertError> load();

  const std::vector<SheetEntry>& sheets() const override { return entries_; }
  bool date1904() const override { return globals_.date1904; }
  Result<SheetCells> read_sheet(std::size_t index, std::uint64_t cell_allowance) const override;

 private:
  std::optional<ConvertError> read_globals_record(const Record& record, std::size_t& next_offset,
                                                  std::map<std::uint32_t, std::string>& formats,
                                                  std::vector<std::uint32_t>& xf_formats);

  std::vector<std::uint8_t> stream_;
  Globals globals_;
  std::vector<SheetEntry> entries_;
};

// BIFF8 or BIFF5; the forms of Excel 2 to 4 begin with BOF records of their own.
std::optional<ConvertError> check_biff_start(std::span<const std::uint8_t> stream, bool& biff5) {
  const std::optional<Record> bof = record_at(stream, 0);
  if (bof && std::find(std::begin(OLDER_BOF_RECORDS), std::end(OLDER_BOF_RECORDS), bof->type) != std::end(OLDER_BOF_RECORDS)) {
    return spreadsheet_error(workbook_messages::OLD_BIFF);
  }
  if (!bof || bof->type != RECORD_BOF || bof->data.size() < 4) return spreadsheet_error(workbook_messages::NOT_BIFF);
  const std::uint16_t version = read16(bof->data, 0);
  biff5 = version == BIFF5_VERSION;
  // The order decides the message: 0x0400 is reported here as an old form, while 0x0700 passes
  // this test and fails the next one.
  if (version < BIFF5_VERSION) return spreadsheet_error(workbook_messages::OLD_BIFF);
  if (version != BIFF8_VERSION && !biff5) return spreadsheet_error(workbook_messages::NOT_BIFF);
  return std::nullopt;
}

std::optional<ConvertError> XlsReader::load() {
  const std::span<const std::uint8_t> stream(stream_);
  if (std::optional<ConvertError> error = check_biff_start(stream, globals_.biff5)) return error;
  std::map<std::uint32_t, std::string> formats;
  std::vector<std::uint32_t> xf_formats;
  std::size_t offset = record_at(stream, 0)->end;
  while (true) {
    const std::optional<Record> record = record_at(stream, offset);
    if (!record) return spreadsheet_error(workbook_messages::RECORD_PAST_STREAM);
    if (record->type == RECORD_EOF) break;
    // Starts as the end of this record; the string table moves it on past its CONTINUE records, so
    // the loop does not visit them again.
    std::size_t next_offset = record->end;
    if (std::optional<ConvertError> error = read_globals_record(*record, next_offset, formats, xf_formats)) {
      return error;
    }
    offset = next_offset;
  }
  // Formats are resolved after the loop, so FORMAT and XF records may come in either order. Each
  // XF record adds one entry to both vectors, which keeps them indexed alike. A custom code takes
  // the place of the built-in one, but an id in a built-in date range counts as a date whatever
  // its code says: id 14 stays a date even with the custom code 0.00.
  for (std::uint32_t format_id : xf_formats) {
    const auto custom = formats.find(format_id);
    globals_.date_formats.push_back(is_builtin_date_format(format_id) ||
                                    (custom != formats.end() && is_date_format_code(custom->second)));
    globals_.number_formats.emplace_back(custom != formats.end() ? custom->second
                                                                 : std::string(builtin_number_format(format_id)));
  }
  for (const Globals::Sheet& sheet : globals_.sheets) entries_.push_back({sheet.name, {}});
  return std::nullopt;
}

std::optional<ConvertError> XlsReader::read_globals_record(const Record& record, std::size_t& next_offset,
                                                           std::map<std::uint32_t, std::string>& formats,
                                                           std::vector<std::uint32_t>& xf_formats) {
  const std::span<const std::uint8_t> data = record.data;
  switch (record.type) {
    case RECORD_FILEPASS:
      return spreadsheet_error(workbook_messages::PROTECTED);
    case RECORD_DATEMODE:
      if (data.size() < 2) return spreadsheet_error(workbook_messages::RECORD_TOO_SHORT);
      globals_.date1904 = read16(data, 0) == 1;
      return std::nullopt;
    case RECORD_XF:
      if (data.size() < 4) return spreadsheet_error(workbook_messages::RECORD_TOO_SHORT);
      // The position in this list is the XF index that cells refer to, so no XF record may be left
      // out, or all later indexes would shift.
      xf_formats.push_back(read16(data, 2));
      return std::nullopt;
    case RECORD_FORMAT: {
      std::optional<std::string> code = data.size() < 2 ? std::nullopt
                                        : globals_.biff5 ? byte_string(data, 2, 1)
                                                         : unicode_string(data, 2);
      if (!code) return spreadsheet_error(workbook_messages::RECORD_TOO_SHORT);
      formats[read16(data, 0)] = std::move(*code);
      return std::nullopt;
    }
    case RECORD_BOUNDSHEET: {
      if (data.size() < 8) return spreadsheet_error(workbook_messages::RECORD_TOO_SHORT);
      // Other kinds of sheet are dropped before their names are read, so a damaged name there does
      // not fail the workbook. The visibility in byte 4 is not looked at, so hidden sheets are
      // listed too.
      if (data[5] != SHEET_TYPE_WORKSHEET) return std::nullopt;
      std::optional<std::string> name = globals_.biff5 ? byte_string(data, 6, 1) : sheet_name(data);
      if (!name) return spreadsheet_error(workbook_messages::RECORD_TOO_SHORT);
      globals_.sheets.push_back({std::move(*name), read32(data, 0)});
      return std::nullopt;
    }
    case RECORD_SST: {
      if (data.size() < 8) return spreadsheet_error(workbook_messages::RECORD_TOO_SHORT);
      // This count only bounds the loop and reserves nothing, so a huge value costs no memory. A
      // table that ends between two strings before reaching the count is accepted; a cell that
      // refers to an absent entry then fails its own sheet.
      const std::uint32_t unique = read32(data, 4);
      ContinuedReader reader(continued_segments(stream_, record, next_offset));
      reader.skip(8);
      while (globals_.strings.size() < unique && !reader.at_end()) {
        std::optional<std::string> text = reader.rich_string();
        if (!text) return spreadsheet_error(workbook_messages::STRING_TABLE_CUT);
        globals_.strings.push_back(std::move(*text));
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// Reads the cell records of one worksheet substream.
class SheetRecords {
 public:
  SheetRecords(std::span<const std::uint8_t> stream, const Globals& globals, std::uint64_t row_allowance)
      : stream_(stream), globals_(globals), collector_(row_allowance) {}

  // Gives the failure text, or none once the sheet's own EOF record is reached. The start offset
  // comes from the file, so the record there must prove to be the BOF of a worksheet before
  // anything else is read.
  std::optional<std::string_view> read(std::uint32_t start) {
    const std::optional<Record> bof = record_at(stream_, start);
    if (!bof) return workbook_messages::SHEET_OFFSET_OUTSIDE;
    if (bof->type != RECORD_BOF || bof->data.size() < 4 || read16(bof->data, 2) != SUBSTREAM_WORKSHEET) {
      return workbook_messages::SHEET_NOT_WORKSHEET;
    }
    std::size_t offset = bof->end;
    int depth = 1;  // charts placed on the sheet bring substreams of their own
    while (depth > 0) {
      const std::optional<Record> record = record_at(stream_, offset);
      if (!record) return offset >= stream_.size() ? workbook_messages::SHEET_WITHOUT_END : workbook_messages::RECORD_PAST_STREAM;
      offset = record->end;
      // A chart's BOF raises the depth to 2 and its EOF brings it back to 1; only the sheet's own
      // EOF reaches 0. Records at depth 2 belong to the chart and must not be taken for cells of
      // the sheet.
      if (record->type == RECORD_BOF) {
        ++depth;
      } else if (record->type == RECORD_EOF) {
        --depth;
      } else if (depth == 1) {
        if (std::optional<std::string_view> failure = read_cell_record(*record, offset)) return failure;
      }
    }
    return std::nullopt;
  }

  SheetCells take() { return collector_.take(); }

 private:
  // An XF index outside the table is treated like General and does not fail the sheet. The pointer
  // leads into the reader's globals, so it is valid only while the reader lives.
  const std::string* number_format(std::uint16_t format_index) const {
    if (format_index >= globals_.number_formats.size() || globals_.number_formats[format_index].empty()) return nullptr;
    return &globals_.number_formats[format_index];
  }

  void add_number(std::uint32_t row, std::uint32_t column, CellValue value, std::uint16_t format_index) {
    collector_.add(row, column, std::move(value), number_format(format_index));
  }

  CellValue number_value(double number, std::uint16_t format_index) const {
    if (format_index < globals_.date_formats.size() && globals_.date_formats[format_index]) {
      return CellDateTime{number, globals_.date1904};
    }
    return number;
  }

  // An RK value packs a number into 32 bits: bit 0 asks for a division by 100, bit 1 tells an
  // integer from a shortened double, and the upper 30 bits hold the number. The value 49383 is
  // 12345 * 4 + 3, so both bits are set and the result is 123.45.
  CellValue rk_value(std::uint32_t rk, std::uint16_t format_index) const {
    const bool hundredths = (rk & 0x01) != 0;
    double number;
    if (rk & 0x02) {
      // The shift is done on the signed type so that negative numbers keep their sign: 0xFFFFFFFE
      // gives -1.
      const std::int32_t integer = static_cast<std::int32_t>(rk) >> 2;
      if (!hundredths && !(format_index < globals_.date_formats.size() && globals_.date_formats[format_index])) {
        return std::int64_t{integer};
      }
      number = static_cast<double>(integer);
    } else {
      // The 30 bits are the top of a double whose lower 34 bits are zero: 0x3FF00000 becomes 1.0,
      // and 0x3FF00001 becomes 0.01 after the division.
      const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
      std::memcpy(&number, &bits, sizeof number);
    }
    if (hundredths) number /= 100;
    return number_value(number, format_index);
  }

  std::optional<std::string_view> read_cell_record(const Record& record, std::size_t& next_offset) {
    const std::span<const std::uint8_t> data = record.data;
    auto cell_header_fits = [&](std::size_t bytes) { return data.size() >= CELL_HEADER_BYTES + bytes; };
    // Guarded because this method sees all record types, also those shorter than a cell header.
    // The zeros are mere placeholders: the cases that use these values fail on a short record
    // before a cell is added.
    const std::uint16_t row = data.size() >= 2 ? read16(data, 0) : 0;
    const std::uint16_t column = data.size() >= 4 ? read16(data, 2) : 0;
    const std::uint16_t format_index = data.size() >= 6 ? read16(data, 4) : 0;
    switch (record.type) {
      case RECORD_LABELSST: {
        if (!cell_header_fits(4)) return workbook_messages::RECORD_TOO_SHORT;
        const std::uint32_t index = read32(data, 6);
        if (index >= globals_.strings.size()) return workbook_messages::SHARED_STRING_OUT_OF_RANGE;
        collector_.add(row, column, globals_.strings[index]);
        return std::nullopt;
      }
      case RECORD_LABEL:
      case RECORD_RSTRING: {
        std::optional<std::string> text =
            globals_.biff5 ? byte_string(data, CELL_HEADER_BYTES, 2) : unicode_string(data, CELL_HEADER_BYTES);
        if (!text) return workbook_messages::RECORD_TOO_SHORT;
        collector_.add(row, column, std::move(*text));
        return std::nullopt;
      }
      case RECORD_NUMBER:
        if (!cell_header_fits(8)) return workbook_messages::RECORD_TOO_SHORT;
        add_number(row, column, number_value(read_double(data, 6), format_index), format_index);
        return std::nullopt;
      case RECORD_RK:
        if (!cell_header_fits(4)) return workbook_messages::RECORD_TOO_SHORT;
        add_number(row, column, rk_value(read32(data, 6), format_index), format_index);
        return std::nullopt;
      case RECORD_MULRK: {
        // The layout is row, first column, 6 bytes per cell (format index and RK value) and the
        // last column, which is not read. A record of 18 bytes holds (18 - 6) / 6 = 2 cells, found
        // at offsets 4 and 10, and the second goes one column to the right of the first.
        if (data.size() < 6 || (data.size() - 6) % 6 != 0) return workbook_messages::RECORD_TOO_SHORT;
        const std::size_t count = (data.size() - 6) / 6;
        for (std::size_t index = 0; index < count; ++index) {
          const std::size_t at = 4 + index * 6;
          const std::uint16_t cell_format = read16(data, at);
          add_number(row, static_cast<std::uint32_t>(column + index), rk_value(read32(data, at + 2), cell_format),
                     cell_format);
        }
        return std::nullopt;
      }
      case RECORD_BOOLERR:
        if (!cell_header_fits(2)) return workbook_messages::RECORD_TOO_SHORT;
        // Byte 7 tells how to read byte 6: as an error code when it is not zero, otherwise as a
        // boolean.
        if (data[7] != 0) {
          collector_.add(row, column, *error_from_code(data[6]));
        } else {
          collector_.add(row, column, data[6] != 0);
        }
        return std::nullopt;
      case RECORD_FORMULA:
        return read_formula(data, row, column, format_index);
      case RECORD_STRING: {
        if (!pending_string_) return std::nullopt;
        std::optional<std::string> text;
        if (globals_.biff5) {
          text = byte_string(data, 0, 2);
        } else {
          // A long text may run on in CONTINUE records. Moving next_offset past them also moves
          // the loop in read, which passed its own offset by reference.
          ContinuedReader reader(continued_segments(stream_, record, next_offset));
          const std::optional<std::uint32_t> count = reader.unsigned_field(2);
          const std::optional<std::uint32_t> flags = reader.unsigned_field(1);
          text = count && flags ? reader.characters(*count, (*flags & 0x01) != 0) : std::nullopt;
        }
        if (!text) return workbook_messages::RECORD_TOO_SHORT;
        // The position comes from the formula, because a STRING record holds none; the row and
        // column taken above are really the start of its text.
        collector_.add(pending_string_->first, pending_string_->second, std::move(*text));
        pending_string_.reset();
        return std::nullopt;
      }
      default:
        return std::nullopt;
    }
  }

  std::optional<std::string_view> read_formula(std::span<const std::uint8_t> data, std::uint16_t row,
                                               std::uint16_t column, std::uint16_t format_index) {
    // Each formula ends the wait of an earlier one, so a later text cannot land in the wrong cell.
    // Records of other types between a formula and its text leave the wait alone.
    pending_string_.reset();
    if (data.size() < CELL_HEADER_BYTES + 8) return workbook_messages::RECORD_TOO_SHORT;
    // The cached result takes bytes 6 to 13, and the mark covers the top 16 bits of what would be
    // a double. All ones there would make it a NaN, so no ordinary number is mistaken for the
    // mark.
    if (read16(data, 12) != FORMULA_NON_NUMERIC_MARK) {
      add_number(row, column, number_value(read_double(data, 6), format_index), format_index);
      return std::nullopt;
    }
    // Byte 6 names the kind of result, and byte 8 holds the boolean or the error code. A text is
    // not in this record at all: its cell is added when the STRING record arrives, and not at all
    // if none follows.
    switch (data[6]) {
      case FORMULA_RESULT_STRING: pending_string_ = {row, column}; break;
      case FORMULA_RESULT_BOOLEAN: collector_.add(row, column, data[8] != 0); break;
      case FORMULA_RESULT_ERROR: collector_.add(row, column, *error_from_code(data[8])); break;
      default: break;  // an empty text: no value
    }
    return std::nullopt;
  }

  std::span<const std::uint8_t> stream_;
  const Globals& globals_;
  SheetCollector collector_;
  std::optional<std::pair<std::uint16_t, std::uint16_t>> pending_string_;
};

// The index must be a position in sheets(), which has the same order as globals_.sheets; at()
// throws for any other. A fresh SheetRecords per call keeps a failed sheet from affecting the
// rest, and its partly gathered cells are dropped. The cell allowance serves as the row allowance,
// since a used range has at least one cell in each of its rows.
Result<SheetCells> XlsReader::read_sheet(std::size_t index, std::uint64_t cell_allowance) const {
  SheetRecords records(stream_, globals_, cell_allowance);
  if (std::optional<std::string_view> failure = records.read(globals_.sheets.at(index).offset)) {
    return spreadsheet_error(*failure);
  }
  return records.take();
}

}  // namespace

// The stream moves into the reader, which from then on does not need data. The reader is handed
// out only after load has succeeded, so a caller never holds one with half-filled globals.
Result<std::unique_ptr<WorkbookReader>> open_xls_workbook(ByteView data) {
  Result<std::vector<std::uint8_t>> stream = read_workbook_stream(data);
  if (!stream) return stream.error();
  auto reader = std::make_unique<XlsReader>(std::move(stream).value());
  if (std::optional<ConvertError> error = reader->load()) return *error;
  return std::unique_ptr<WorkbookReader>(std::move(reader));
}

}  // namespace tovrel
