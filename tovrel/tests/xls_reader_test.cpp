// Damaged .xls files, made by patching bytes of committed real ones. LibreOffice writes the
// Workbook stream into consecutive sectors, so its records can be walked in the file itself.

#include <gtest/gtest.h>


#include "support/fixture_files.hpp"
#include "tovrel/tovrel.hpp"

namespace tovrel {
namespace {

constexpr std::string_view GLOBALS_BOF = "\x09\x08\x10\x00\x00\x06\x05\x00";
constexpr std::uint16_t RECORD_EOF = 0x000A;
constexpr std::uint16_t RECORD_CONTINUE = 0x003C;
constexpr std::uint16_t RECORD_LABELSST = 0x00FD;
constexpr std::uint16_t RECORD_NUMBER = 0x0203;
constexpr std::uint16_t RECORD_CODEPAGE = 0x0042;

using testing::read_fixture;

std::uint16_t read16(const std::string& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                    (static_cast<unsigned char>(bytes[offset + 1]) << 8));
}

void write16(std::string& bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

struct RecordAt {
  std::uint16_t type;
  std::size_t offset;  // of the record header in the file
  std::size_t substream;  // 0 for the globals, then one per sheet
};

std::vector<RecordAt> records_in_file(const std::string& bytes) {
  std::vector<RecordAt> records;
  std::size_t offset = bytes.find(GLOBALS_BOF);
  std::size_t substream = 0;
  while (offset != std::string::npos && offset + 4 <= bytes.size()) {
    const std::uint16_t type = read16(bytes, offset);
    records.push_back({type, offset, substream});
    offset += 4 + read16(bytes, offset + 2);
    if (type == RECORD_EOF && ++substream == 3) break;
  }
  return records;
}

const RecordAt& first_record(const std::vector<RecordAt>& records, std::uint16_t type, std::size_t substream) {
  for (const RecordAt& record : records) {
    if (record.type == type && record.substream == substream) return record;
  }
  ADD_FAILURE() << "no record " << type << " in substream " << substream;
  return records.front();
}

Result<ConversionResult> convert_xls(const std::string& bytes) {
  return convert_bytes(byte_view(bytes), "xls", {});
}

// Patches the orders workbook: the globals, then the sheets Orders (1) and Offset (2).
std::string patched_orders(std::uint16_t type, std::size_t substream, std::size_t field_offset, std::uint16_t value) {
  std::string bytes = read_fixture("libreoffice-orders.xls");
  const std::vector<RecordAt> records = records_in_file(bytes);
  write16(bytes, first_record(records, type, substream).offset + field_offset, value);
  return bytes;
}

TEST(XlsReader, TheFixtureIsWalkable) {
  const std::vector<RecordAt> records = records_in_file(read_fixture("libreoffice-orders.xls"));
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().type, RECORD_EOF);
  EXPECT_EQ(records.back().substream, 2u);
}

TEST(XlsReader, DamageInsideASheetCostsOnlyThatSheet) {
  struct Case {
    std::string bytes;
    std::string warning;
  };
  const Case cases[] = {
      // The length of the Offset sheet's number record now runs past the end of the stream.
      {patched_orders(RECORD_NUMBER, 2, 2, 0xFFF0),
       "failed to read sheet 'Offset': a record runs past the end of the stream"},
      // A number record too short for its value.
      {patched_orders(RECORD_NUMBER, 2, 2, 0), "failed to read sheet 'Offset': a record is shorter than its contents"},
  };
  for (const Case& entry : cases) {
    const Result<ConversionResult> result = convert_xls(entry.bytes);
    ASSERT_TRUE(result) << result.error().cause();
    EXPECT_TRUE(result->markdown.starts_with("## Orders\n"));
    EXPECT_EQ(result->markdown.find("## Offset"), std::string::npos);
    ASSERT_FALSE(result->warnings.empty());
    const ConversionWarning& last = result->warnings.back();
    EXPECT_EQ(last, (ConversionWarning{WarningCode::SkippedElement, entry.warning, "Offset"}));
  }
}

TEST(XlsReader, SharedStringIndexOutOfRange) {
  // The string index of the Orders sheet's first text cell (after row, column and format).
  std::string bytes = patched_orders(RECORD_LABELSST, 1, 4 + 6 + 2, 0x7FFF);
  const Result<ConversionResult> result = convert_xls(bytes);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->markdown, "## Offset\n| Note | 42 |\n|---|---|\n| 3.14159 |  |\n");
  ASSERT_EQ(result->warnings.size(), 1u);
  EXPECT_EQ(result->warnings[0].message, "failed to read sheet 'Orders': a shared string index is out of range");
}

TEST(XlsReader, DamagedGlobalsFailTheWorkbook) {
  struct Case {
    std::string bytes;
    std::string cause;
  };
  std::string old_version = read_fixture("libreoffice-orders.xls");
  write16(old_version, old_version.find(GLOBALS_BOF) + 4, 0x0400);
  std::string renamed_stream = read_fixture("libreoffice-orders.xls");
  // The directory entry's name, in UTF-16: without a Workbook stream (an encrypted package holds
  // EncryptionInfo and EncryptedPackage instead) there is no workbook to read.
  const std::string utf16_name("W\0o\0r\0k\0b\0o\0o\0k\0", 16);
  const std::size_t name_at = renamed_stream.find(utf16_name);
  ASSERT_NE(name_at, std::string::npos);
  renamed_stream[name_at + 14] = 'x';
  const Case cases[] = {
      {patched_orders(RECORD_CODEPAGE, 0, 0, 0x002F), "the workbook is password-protected"},
      {patched_orders(RECORD_CODEPAGE, 0, 2, 0xFFF0), "a record runs past the end of the stream"},
      {old_version, "workbooks older than Excel 5 are not supported"},
      {renamed_stream, "the file has no Workbook stream (encrypted, or older than Excel 5)"},
      {std::string("\xD0\xCF\x11\xE0") + " but not a container", "the OLE2 container cannot be read"},
  };
  for (const Case& entry : cases) {
    const Result<ConversionResult> result = convert_xls(entry.bytes);
    ASSERT_FALSE(result) << entry.cause;
    EXPECT_EQ(result.error().display_text(), "failed to read spreadsheet");
    EXPECT_EQ(result.error().cause(), entry.cause);
  }
}

TEST(XlsReader, CutContinueRecordCutsTheStringTable) {
  std::string bytes = read_fixture("libreoffice-words.xls");
  const std::vector<RecordAt> records = records_in_file(bytes);
  // The string table's last CONTINUE record is no longer one: the strings it held are missing.
  std::size_t last_continue = 0;
  for (const RecordAt& record : records) {
    if (record.type == RECORD_CONTINUE && record.substream == 0) last_continue = record.offset;
  }
  ASSERT_NE(last_continue, 0u);
  write16(bytes, last_continue, 0x0000);
  const Result<ConversionResult> result = convert_xls(bytes);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().cause(), "the shared string table is cut short");
}

}  // namespace
}  // namespace tovrel
