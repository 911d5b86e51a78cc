/*
 * Checks how parts are read from a ZIP archive built in memory, and how size limits are kept. A
 * package is opened first; check_archive_size may then compare the declared total with a limit,
 * and that limit also holds for the reads that follow. Opening does not verify the parts, so a
 * wrong checksum or size shows up when the part is read. open takes a view, so the tests that read
 * parts keep the archive in a named string while the package is in use.
 */
#include <gtest/gtest.h>

#include "support/zip_writer.hpp"
#include "tovrel/ooxml_package.hpp"

namespace tovrel {
namespace {

using testing::ZipEntry;
using testing::ZipMethod;
using testing::write_zip;

// Unsigned, so that products up to 4095 MEBIBYTE fit in 32 bits.
constexpr std::uint32_t MEBIBYTE = 1024 * 1024;

Result<OoxmlPackage> open_archive(const std::string& bytes) {
  return OoxmlPackage::open(byte_view(bytes));
}

TEST(OoxmlPackage, NonZipInputIsAZipError) {
  // The last input has a correct entry signature but breaks off before any directory. Its length,
  // 14, leaves out the literal's closing zero.
  for (const std::string& input : {std::string(), std::string("plain text, not an archive"),
                                  std::string("PK\x03\x04 cut short", 14)}) {
    const Result<OoxmlPackage> package = open_archive(input);
    ASSERT_FALSE(package);
    EXPECT_EQ(package.error().kind(), ConvertErrorKind::Zip);
    EXPECT_EQ(package.error().display_text(), "failed to read ZIP archive");
  }
}

TEST(OoxmlPackage, ReadsStoredAndDeflatedPartsByExactName) {
  const std::string archive = write_zip({{"word/document.xml", "<doc/>", ZipMethod::Deflate},
                                         {"Word/Styles.xml", "<styles/>"}});
  Result<OoxmlPackage> package = open_archive(archive);
  ASSERT_TRUE(package);
  EXPECT_EQ(read_zip_text(*package, "word/document.xml")->value(), "<doc/>");
  EXPECT_EQ(read_zip_text(*package, "Word/Styles.xml")->value(), "<styles/>");
  // A missing part is no error: the Result succeeds and holds an empty optional. Case and a
  // leading slash both count in the name.
  EXPECT_FALSE(read_zip_text(*package, "word/styles.xml")->has_value());
  EXPECT_FALSE(read_zip_text(*package, "/word/document.xml")->has_value());
  EXPECT_FALSE(read_zip_bytes(*package, "missing")->has_value());
}

TEST(OoxmlPackage, ReadsALargeDeflatedPartWhole) {
  std::string content;
  // Each line has its own number, so a block that was lost, repeated or moved would show in the
  // comparison.
  for (int line = 0; content.size() < 300'000; ++line) content += "line " + std::to_string(line) + "\n";
  const std::string archive = write_zip({{"big.xml", content, ZipMethod::Deflate}});
  Result<OoxmlPackage> package = open_archive(archive);
  ASSERT_TRUE(package);
  EXPECT_EQ(read_zip_text(*package, "big.xml")->value(), content);
}

TEST(OoxmlPackage, KeepsAByteOrderMarkAndRefusesTextThatIsNotUtf8) {
  const std::string archive = write_zip({{"bom.xml", "\xEF\xBB\xBF<a/>"}, {"latin1.xml", "caf\xE9"}});
  Result<OoxmlPackage> package = open_archive(archive);
  ASSERT_TRUE(package);
  EXPECT_EQ(read_zip_text(*package, "bom.xml")->value(), "\xEF\xBB\xBF<a/>");
  // The same four bytes fail as text but can be read by read_zip_bytes, which does not look at the
  // encoding.
  const Result<std::optional<std::string>> text = read_zip_text(*package, "latin1.xml");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().kind(), ConvertErrorKind::Io);
  const Result<std::optional<Bytes>> bytes = read_zip_bytes(*package, "latin1.xml");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->value().size(), 4u);
}

TEST(OoxmlPackage, ChecksumMismatchIsAnIoError) {
  ZipEntry entry{"part.xml", "<a/>"};
  // The stored checksum no longer fits the content. The archive still opens, and the mismatch is
  // found when the part is read.
  entry.declared_crc = 0x12345678;
  const std::string archive1 = write_zip({entry});
    Result<OoxmlPackage> package = open_archive(archive1);
  ASSERT_TRUE(package);
  const Result<std::optional<std::string>> text = read_zip_text(*package, "part.xml");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().kind(), ConvertErrorKind::Io);
}

// An entry that inflates to more than it declares is refused instead of being read on.
TEST(OoxmlPackage, EntryLyingAboutItsSizeIsRefused) {
  for (ZipMethod method : {ZipMethod::Deflate, ZipMethod::Stored}) {
    ZipEntry liar{"word/document.xml", std::string(200'000, 'x'), method};
    liar.declared_size = 10;
    const std::string archive2 = write_zip({liar});
    Result<OoxmlPackage> package = open_archive(archive2);
    ASSERT_TRUE(package);
    // An empty optional means accepted: the check sees the declared 10 bytes, not the real
    // 200,000. The read has to stop the entry itself, for both methods.
    EXPECT_FALSE(check_archive_size(*package, 100));
    const Result<std::optional<Bytes>> bytes = read_zip_bytes(*package, "word/document.xml");
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().kind(), ConvertErrorKind::Io);
    EXPECT_EQ(bytes.error().cause(), "entry holds more bytes than its declared size");
  }
}

TEST(CheckArchiveSize, UsesDeclaredSizesWithoutDecompressing) {
  ZipEntry first{"a.bin", "small"};
  // The content is five bytes long; just the declared sizes are large. Each is below the limit of
  // 500 MEBIBYTE, but together they make 550, which is 576716800 bytes.
  first.declared_size = 300 * MEBIBYTE;
  ZipEntry second{"b.bin", "small"};
  second.declared_size = 250 * MEBIBYTE;
  const std::string archive3 = write_zip({first, second});
    Result<OoxmlPackage> package = open_archive(archive3);
  ASSERT_TRUE(package);
  const std::optional<ConvertError> refused = check_archive_size(*package, 500 * MEBIBYTE);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->display_text(),
            "input too large: 576716800 bytes exceeds limit of 524288000 bytes");
}

TEST(CheckArchiveSize, TotalEqualToTheLimitPasses) {
  const std::string archive4 = write_zip({{"a", "12345"}, {"b", "67890"}});
    Result<OoxmlPackage> package = open_archive(archive4);
  ASSERT_TRUE(package);
  // Two parts of five bytes make exactly 10. The limit itself is allowed, and one byte less is
  // refused with the total in the error.
  EXPECT_FALSE(check_archive_size(*package, 10));
  ASSERT_TRUE(check_archive_size(*package, 9));
  EXPECT_EQ(check_archive_size(*package, 9)->size(), 10u);
}

// Parts read again and again count every time: what check_archive_size accepted bounds the
// bytes read in all, not each part.
TEST(OoxmlPackage, ReadsCountAgainstTheLimitOnceChecked) {
  const std::string archive = write_zip({{"part.xml", std::string(1000, 'x'), ZipMethod::Deflate}});
  Result<OoxmlPackage> package = OoxmlPackage::open(byte_view(archive));
  ASSERT_TRUE(package);
  // Without a call to check_archive_size the package has no limit, so 5000 bytes may be read in
  // all.
  for (int read = 0; read < 5; ++read) ASSERT_TRUE(read_zip_text(*package, "part.xml"));  // no limit yet

  Result<OoxmlPackage> checked = OoxmlPackage::open(byte_view(archive));
  ASSERT_TRUE(checked);
  // Accepting the archive also sets the limit for later reads. The declared 1000 bytes pass, then
  // the reads add up to 1000, 2000 and 3000, and the third goes over 2500. Reads as bytes and as
  // text share one count.
  ASSERT_FALSE(check_archive_size(*checked, 2500));
  EXPECT_TRUE(read_zip_bytes(*checked, "part.xml"));
  EXPECT_TRUE(read_zip_text(*checked, "part.xml"));
  const Result<std::optional<std::string>> third = read_zip_text(*checked, "part.xml");
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().kind(), ConvertErrorKind::InputTooLarge);
  EXPECT_EQ(third.error().display_text(), "input too large: 3000 bytes exceeds limit of 2500 bytes");
}

}  // namespace
}  // namespace tovrel
