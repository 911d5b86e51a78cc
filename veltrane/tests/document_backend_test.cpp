/*
 * Small PDFs are written in memory, opened through `DocumentBackend::load` or `load_document`, and
 * then read back as pages, fonts, content bytes, operations and text spans. Objects are numbered
 * from 1 in the order they are added to the writer, and the PDF strings refer to each other by
 * literal numbers such as `3 0 R`, so moving or inserting an `add` call changes what those
 * references reach. Failing loads and reads come back as a `Result` holding an error kind and
 * text, which the tests compare word for word where users would see them. Several tests pin the
 * opposite: damaged input that has to be tolerated without an error.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "parser/content_operations.hpp"
#include "parser/qpdf_access.hpp"
#include "support/pdf_writer.hpp"
#include "veltrane/metadata.hpp"
#include "veltrane/text_spans.hpp"

namespace veltrane {
namespace {

using testing::load_document;
using testing::make_document;
using testing::one_page_pdf;

// Rewrites a plain PDF with revision 6 (AES-256) encryption. All permissions are granted, so the
// passwords alone decide whether a reader gets in.
std::string encrypted_copy(const std::string& bytes, const char* user_password, const char* owner_password) {
  QPDF source;
  // qpdf reads from this memory without copying it, so `bytes` has to stay alive as long as
  // `source` does, which includes the write below.
  source.processMemoryFile("plain", bytes.data(), bytes.size());
  QPDFWriter writer(source);
  // The output target has to be chosen before `write`, and the buffer can be fetched only after
  // it.
  writer.setOutputMemory();
  writer.setR6EncryptionParameters(user_password, owner_password, true, true, true, true, true, true, qpdf_r3p_full, true);
  writer.write();
  const std::shared_ptr<Buffer> written = writer.getBufferSharedPointer();
  // The length is passed along because encrypted output can contain zero bytes, which would cut a
  // string built from the pointer alone.
  return {reinterpret_cast<const char*>(written->getBuffer()), written->getSize()};
}

// A failed extraction and a page without spans both give "(none)", so a comparison fails with a
// readable value instead of dereferencing an empty result.
std::string first_span_text(const DocumentBackend& backend) {
  auto spans = extract_page_spans(backend, 1);
  return spans && !spans->empty() ? spans->front().text : std::string("(none)");
}

TEST(DocumentBackendLoad, FailuresAreTold) {
  const Result<DocumentBackend> garbage = DocumentBackend::load("this is not a PDF at all, just words");
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().kind(), PdfErrorKind::Parse);
  EXPECT_EQ(garbage.error().display_text(),
            "PDF parsing error: unable to find trailer dictionary while recovering damaged file");

  const std::string plain = one_page_pdf("BT /F1 12 Tf 72 700 Td (Secret text) Tj ET");
  // `load` is given no password, so a file with a non-empty user password cannot be opened and has
  // its own message, without the "PDF parsing error" prefix.
  const Result<DocumentBackend> locked = DocumentBackend::load(encrypted_copy(plain, "user", "owner"));
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().display_text(), "Document is encrypted");

  // A file with an owner password only opens for everyone and decrypts.
  const Result<DocumentBackend> owner_only = DocumentBackend::load(encrypted_copy(plain, "", "owner"));
  ASSERT_TRUE(owner_only) << owner_only.error().display_text();
  EXPECT_EQ(first_span_text(*owner_only), "Secret text");
  PdfDocument document;
  read_metadata(*owner_only, document);
  // The flag still reports encryption although the text above was decrypted without trouble.
  EXPECT_TRUE(document.encrypted);
}

// The page tree is object 2 and names itself as its only kid. Loading has to end with an error
// instead of descending for ever.
TEST(DocumentBackendLoad, PageTreeWhoseKidsLoopFailsAsParse) {
  testing::PdfWriter writer;
  const int catalog = writer.add("<< /Type /Catalog /Pages 2 0 R >>");
  writer.add("<< /Type /Pages /Kids [2 0 R] /Count 1 >>");
  const Result<DocumentBackend> loaded = DocumentBackend::load(writer.finish(catalog));
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind(), PdfErrorKind::Parse);
  // Only the phrase is looked for, so the wording around it may change without breaking the test.
  EXPECT_NE(loaded.error().text().find("Loop detected"), std::string::npos) << loaded.error().text();
}

TEST(DocumentBackend, PagesAreNumberedInDocumentOrder) {
  testing::TestDocument document = make_document({{"BT ET"}, {"BT ET"}, {"BT ET"}});
  const DocumentBackend backend = load_document(document.writer.finish(document.catalog));
  ASSERT_EQ(backend.pages().size(), 3u);
  for (std::uint32_t number = 1; number <= 3; ++number) {
    // `pages()` is keyed by page number from 1, while `page_objects` is indexed from 0. The mapped
    // value is the page's object id, not its position.
    EXPECT_EQ(backend.pages().at(number).number, static_cast<std::uint32_t>(document.page_objects[number - 1]));
  }
}

// F2 refers to object 5, the font added just below, while F1 is written inline. F3 has no BaseFont
// and is reported as "Unknown". F4 points at object 99, which does not exist, and is left out, so
// four entries give three fonts.
TEST(DocumentBackend, PageFontsSortedByNameWithTheirBaseFonts) {
  testing::TestDocument document = make_document(
      {{"BT ET", "<< /Font << /F2 5 0 R /F1 << /Type /Font /BaseFont /Times-Roman >> /F3 << /Type /Font >> /F4 99 0 R >> >>"}});
  document.writer.add("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Helvetica-Bold >>");
  const DocumentBackend backend = load_document(document.writer.finish(document.catalog));
  auto fonts = backend.page_fonts(backend.pages().at(1));
  ASSERT_TRUE(fonts);
  ASSERT_EQ(fonts->size(), 3u);
  EXPECT_EQ((*fonts)[0].resource_name, "F1");
  EXPECT_EQ((*fonts)[0].base_font, "Times-Roman");
  EXPECT_EQ((*fonts)[1].base_font, "ABCDEF+Helvetica-Bold");
  EXPECT_EQ((*fonts)[2].base_font, "Unknown");
}

// Page object 3 lists no fonts; its Parent chain 4 -> 5 -> 4 loops, and 4's resources list F9.
std::string parent_chain_pdf(bool parent_has_fonts) {
  testing::PdfWriter writer;
  const int catalog = writer.add("<< /Type /Catalog /Pages 2 0 R >>");
  writer.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  writer.add("<< /Type /Page /Parent 4 0 R /Contents 7 0 R >>");
  // Only the resources depend on the flag. The object is added either way, which keeps the numbers
  // of the font (6) and the content stream (7) the same in both variants.
  writer.add(std::string("<< /Type /Pages /Parent 5 0 R ") +
             (parent_has_fonts ? "/Resources << /Font << /F9 6 0 R >> >>" : "") + " >>");
  // This is object 5, whose Parent leads back to object 4 and closes the loop.
  writer.add("<< /Type /Pages /Parent 4 0 R >>");
  writer.add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>");
  writer.add_stream("", "BT /F9 10 Tf (Inherited \x80) Tj ET");
  return writer.finish(catalog);
}

TEST(DocumentBackend, FontsComeFromAncestorsAndLoopingParentsEnd) {
  const DocumentBackend with_fonts = load_document(parent_chain_pdf(true));
  auto fonts = with_fonts.page_fonts(with_fonts.pages().at(1));
  ASSERT_TRUE(fonts);
  ASSERT_EQ(fonts->size(), 1u);
  EXPECT_EQ((*fonts)[0].resource_name, "F9");
  EXPECT_EQ((*fonts)[0].base_font, "Courier");
  // Decoding finds the inherited font too: byte 0x80 is the euro sign only through F9's
  // WinAnsiEncoding.
  EXPECT_EQ(first_span_text(with_fonts), "Inherited \u20AC");

  // With no fonts on the way, the search goes round the loop 4, 5, 4 and has to stop by itself.
  // The outcome is an empty list, not an error.
  const DocumentBackend without = load_document(parent_chain_pdf(false));
  auto none = without.page_fonts(without.pages().at(1));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // Without F9 there is no encoding to apply. The byte 0x80 alone is not valid UTF-8, so it is
  // read as Latin-1 and gives U+0080.
  EXPECT_EQ(without.decode_text(without.pages().at(1), "F9", "\x80"), "\u0080");
}

TEST(DocumentBackend, ContentsArraysMissingAndInvalidContents) {
  // The four pages are objects 3 to 6, so the streams added afterwards are 7 and 8. The first
  // page's array mixes them with a page dictionary, a missing object, a number and a string, which
  // are passed over.
  testing::TestDocument document = make_document({{"", "<< >>", "/Contents [7 0 R 3 0 R 8 0 R 99 0 R 42 (x)]"},
                                                  {""},
                                                  {"", "<< >>", "/Contents 12"},
                                                  {"", "<< >>", "/Contents 3 0 R"}});
  document.writer.add_stream("", "(first) Tj");
  document.writer.add_stream("", "(second) Tj");
  const DocumentBackend backend = load_document(document.writer.finish(document.catalog));
  auto joined = backend.page_content(backend.pages().at(1));
  ASSERT_TRUE(joined);
  // A space follows each stream, the last one included, so that a token ending one stream cannot
  // merge with the token starting the next.
  EXPECT_EQ(*joined, "(first) Tj (second) Tj ");
  auto missing = backend.page_content(backend.pages().at(2));
  ASSERT_TRUE(missing);
  // A page without Contents is a valid empty page, so this is a success with no bytes.
  EXPECT_EQ(*missing, "");
  EXPECT_EQ(extract_page_spans(backend, 2)->size(), 0u);
  // Page 3 has a number as its Contents and page 4 a page dictionary. The same dictionary is
  // skipped inside an array but is an error when it is the whole value.
  for (std::uint32_t page : {3u, 4u}) {
    auto invalid = backend.page_content(backend.pages().at(page));
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().display_text(), "PDF parsing error: Invalid content stream");
  }
}

std::string operand_kinds(const std::vector<Operand>& operands) {
  std::string kinds;
  for (const Operand& operand : operands) {
    // The names are looked up by variant index, so their order has to match the alternatives of
    // `Operand::value`.
    static constexpr const char* NAMES[] = {"int", "real", "name", "string", "array", "other"};
    kinds += std::string(kinds.empty() ? "" : " ") + NAMES[operand.value.index()];
  }
  return kinds;
}

TEST(DocumentBackend, ContentOperationsAndOperandKinds) {
  const DocumentBackend backend = load_document(one_page_pdf(""));
  const std::string huge(40, '9');
  // `#6D` in the name is the letter m, and `<414243>` is the string ABC in hexadecimal. Forty
  // nines exceed both a 64-bit integer and a float (about 3.4e38), and with or without `.0` they
  // become "other" rather than a wrong number. With the dictionary, `true` and `null` that makes
  // five "other" operands.
  auto operations = backend.decode_content(
      "1 -2 3.5 +4 .5 /Na#6De (li\\(t\\)) <414243> [1 [2] (x)] << /K [1] /D << >> >> true null " + huge + ".0 " + huge +
      " Tx\nBI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02\x03 EI\nQ");
  ASSERT_TRUE(operations);
  // The inline image from BI to EI yields no operation, and its data bytes are not taken for
  // operators. Only Tx and Q remain.
  ASSERT_EQ(operations->size(), 2u);
  const ContentOperation& first = (*operations)[0];
  EXPECT_EQ(first.operator_name, "Tx");
  EXPECT_EQ(operand_kinds(first.operands), "int int real int real name string string array other other other other other");
  EXPECT_EQ(std::get<std::int64_t>(first.operands[1].value), -2);
  EXPECT_EQ(first.operands[2].number_or(0), 3.5f);
  EXPECT_EQ(*first.operands[5].name(), "Name");
  EXPECT_EQ(*first.operands[6].string(), "li(t)");
  EXPECT_EQ(*first.operands[7].string(), "ABC");
  EXPECT_EQ(operand_kinds(*first.operands[8].array()), "int array string");
  EXPECT_EQ((*operations)[1].operator_name, "Q");
}

TEST(DocumentBackend, DeeplyNestedArraysAreDroppedAndThePageGoesOn) {
  const DocumentBackend backend = load_document(one_page_pdf(""));
  auto operations = backend.decode_content(std::string(100, '[') + "1" + std::string(100, ']') + " Tx (after) Tj");
  ASSERT_TRUE(operations);
  ASSERT_EQ(operations->size(), 2u);
  std::size_t depth = 0;
  // Follows the first element of each array inwards, and stops at an operand that is no array or
  // at an empty array.
  for (const Operand* operand = &(*operations)[0].operands.at(0); const OperandArray* array = operand->array();) {
    ++depth;
    if (array->empty()) break;
    operand = &array->front();
  }
  EXPECT_EQ(depth, MAX_ARRAY_NESTING);
  // The brackets beyond the limit still have to be consumed, or the text operation after them
  // would be lost.
  EXPECT_EQ(*(*operations)[1].operands.at(0).string(), "after");
}

TEST(DocumentBackend, StreamBeyondItsLimitKeepsItsRawBytes) {
  testing::PdfWriter writer;
  const std::string text(10'000, 'x');
  const std::string packed = testing::flate(text);
  const int catalog = writer.add("<< /Type /Catalog /Pages 2 0 R >>");
  writer.add("<< /Type /Pages /Kids [] /Count 0 >>");
  const int stream = writer.add_stream("/Filter /FlateDecode", packed);
  const int unfiltered = writer.add_stream("", "plain");
  const int broken = writer.add_stream("/Filter /FlateDecode", "not deflated");
  const DocumentBackend backend = load_document(writer.finish(catalog));
  QPDF& reader = backend.reader();
  EXPECT_EQ(stream_bytes(reader.getObjectByID(stream, 0)), text);
  // The text unpacks to 10,000 bytes, one more than this limit allows. The result is the packed
  // bytes, not a truncated text.
  EXPECT_EQ(stream_bytes(reader.getObjectByID(stream, 0), 9'999), packed);
  EXPECT_EQ(stream_bytes(reader.getObjectByID(unfiltered, 0)), "plain");
  // Data that cannot be inflated comes back unchanged too, so a caller cannot tell from the return
  // value alone whether filters were applied.
  EXPECT_EQ(stream_bytes(reader.getObjectByID(broken, 0)), "not deflated");
}

TEST(DocumentBackend, FlateBombInContentsComesBackRaw) {
  // A run of spaces one mebibyte over the limit packs into very few bytes. The page is object 3,
  // which makes this stream the object 4 its Contents names.
  const std::string bomb = testing::flate(std::string(MAX_CONTENT_STREAM_BYTES + MEBIBYTE, ' '));
  testing::TestDocument document = make_document({{"", "<< >>", "/Contents 4 0 R"}});
  document.writer.add_stream("/Filter /FlateDecode", bomb);
  const DocumentBackend backend = load_document(document.writer.finish(document.catalog));
  auto content = backend.page_content(backend.pages().at(1));
  ASSERT_TRUE(content);
  EXPECT_EQ(*content, bomb);
  // Packed bytes make no sense as content, yet extraction must still succeed rather than fail the
  // page.
  EXPECT_TRUE(extract_page_spans(backend, 1));
}

TEST(DocumentBackend, LookupFontRefFollowsOnlyReferences) {
  testing::PdfWriter writer;
  const int catalog = writer.add("<< /Type /Catalog /Pages 2 0 R >>");
  writer.add("<< /Type /Pages /Kids [] /Count 0 >>");
  const int font = writer.add("<< /Type /Font >>");
  const int fonts = writer.add("<< /F1 3 0 R /F2 << /Type /Font >> >>");
  const int resources = writer.add("<< /Font 4 0 R >>");
  const DocumentBackend backend = load_document(writer.finish(catalog));
  QPDFObjectHandle indirect = backend.reader().getObjectByID(resources, 0);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  // The lookup also has to follow `/Font 4 0 R` to reach F1.
  EXPECT_EQ(lookup_font_ref(indirect, "F1"), (ObjectId{static_cast<std::uint32_t>(font), 0}));
  // F2 is written inline and so has no object id to return.
  EXPECT_EQ(lookup_font_ref(indirect, "F2"), std::nullopt);
  EXPECT_EQ(lookup_font_ref(indirect, "F3"), std::nullopt);
  // Here the font dictionary itself is passed in place of the resources. It has no Font key, so
  // even F1 is not found.
  EXPECT_EQ(lookup_font_ref(backend.reader().getObjectByID(fonts, 0), "F1"), std::nullopt);
  EXPECT_EQ(lookup_font_ref(QPDFObjectHandle::newInteger(3), "F1"), std::nullopt);
}

}  // namespace
}  // namespace veltrane
