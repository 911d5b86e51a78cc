/*
 * Builds small PDF documents in memory and checks what the library reads from them: dates, Info
 * entries, the outline, images and resource names. Document tests write raw object text, load the
 * finished bytes into a backend and hand that to the reader under test; the date and name tests
 * call their functions directly. Objects refer to each other by number, and numbers follow the
 * order of the writer's add calls, so moving one changes what the written references point to.
 */
#include <gtest/gtest.h>

#include "parser/qpdf_access.hpp"
#include "support/pdf_writer.hpp"
#include "veltrane/metadata.hpp"

namespace veltrane {
namespace {

using testing::load_document;
using testing::make_document;

// A missing or non-numeric field falls back to its default, while a number out of range rejects
// the whole date: hour 24 and second 60 fail, and February 29 passes in 2000 and 2024 but not in
// 1900. The zone offset is not applied, so 13:45:01+01'00' stays 13:45:01.
TEST(PdfDates, Forms) {
  const struct {
    std::string text;
    std::optional<DateTime> date;
  } cases[] = {
      {"D:2023", DateTime{2023, 1, 1, 0, 0, 0}},
      {"D:20230315", DateTime{2023, 3, 15, 0, 0, 0}},
      {"D:20230315134501+01'00'", DateTime{2023, 3, 15, 13, 45, 1}},
      {"D:20230230", std::nullopt},
      {"D:20240229", DateTime{2024, 2, 29, 0, 0, 0}},
      {"D:19000229", std::nullopt},
      {"D:20000229", DateTime{2000, 2, 29, 0, 0, 0}},
      {"D:20230101000060", std::nullopt},
      {"D:20230101240000", std::nullopt},
      {"D:2023xx05", DateTime{2023, 1, 5, 0, 0, 0}},  // a field that is no number takes its default
      {"D:+202", DateTime{202, 1, 1, 0, 0, 0}},        // a signed year in four bytes
      {"D:-00103", DateTime{-1, 3, 1, 0, 0, 0}},
      {"D:+2023", DateTime{202, 1, 1, 0, 0, 0}},       // a month of one byte is too short: its default
      {"2023", std::nullopt},
      {"D:20", std::nullopt},
      {"D:abcd", std::nullopt},
      {"D:2023\u00E9", DateTime{2023, 1, 1, 0, 0, 0}},
      {"D:202301\u00E9", DateTime{2023, 1, 1, 0, 0, 0}},
  };
  for (const auto& item : cases) EXPECT_EQ(parse_pdf_date(item.text), item.date) << item.text;
}

std::string document_with_info(std::string_view info) {
  testing::TestDocument document = make_document({{"BT ET"}});
  if (info.empty()) return document.writer.finish(document.catalog);
  const int object = document.writer.add(std::string(info));
  return document.writer.finish(document.catalog, "/Info " + std::to_string(object) + " 0 R");
}

TEST(Metadata, InfoStringsAndDates) {
  // The values differ in form: UTF-16 after a byte order mark, a lone byte E9, UTF-8, a name with
  // an escaped space, a number, an unpaired surrogate, a good date and a bad one. The number, the
  // surrogate and the bad date must leave their fields unset without stopping the rest.
  const DocumentBackend backend = load_document(document_with_info(
      "<< /Title <FEFF00480069> /Author (H\xE9) /Subject (caf\xC3\xA9) /Keywords /Key#20words /Creator 12 "
      "/Producer <FEFFD800> /CreationDate (D:20210704) /ModDate (yesterday) >>"));
  PdfDocument document;
  read_metadata(backend, document);
  EXPECT_EQ(document.version, "1.7");
  EXPECT_EQ(document.title, "Hi");
  EXPECT_EQ(document.author, "H\u00E9");
  EXPECT_EQ(document.subject, "caf\u00E9");
  EXPECT_EQ(document.keywords, "Key words");
  EXPECT_EQ(document.creator, std::nullopt);
  EXPECT_EQ(document.producer, std::nullopt);
  // The parentheses keep the commas of the braced value from splitting the macro's arguments.
  EXPECT_EQ(document.creation_date, (DateTime{2021, 7, 4, 0, 0, 0}));
  EXPECT_EQ(document.modification_date, std::nullopt);
  EXPECT_EQ(document.page_count, 1u);
  EXPECT_FALSE(document.encrypted);
}

TEST(Metadata, NoInfoDictionary) {
  for (const std::string& bytes : {document_with_info(""), document_with_info("(not a dictionary)")}) {
    const DocumentBackend backend = load_document(bytes);
    PdfDocument document;
    read_metadata(backend, document);
    // Each optional is tested for holding a value, so a field set to an empty string would fail
    // here too.
    EXPECT_FALSE(document.title || document.author || document.subject || document.keywords || document.creator ||
                 document.producer || document.creation_date || document.modification_date);
    EXPECT_EQ(document.page_count, 1u);
  }
}

// Pages 3 and 4 (objects); outline items are added by the caller after object 6.
std::string document_with_outline(const std::vector<std::string>& items, std::string_view outlines) {
  testing::TestDocument document = make_document({{""}, {""}}, "/Outlines 5 0 R");
  // The outline root must be added first: it becomes object 5, which the catalog already names,
  // and the items follow as 6, 7 and so on, the numbers used in their own links.
  document.writer.add(std::string(outlines));
  for (const std::string& item : items) document.writer.add(item);
  return document.writer.finish(document.catalog);
}

TEST(Outline, ItemsChildrenDestinationsAndCycles) {
  const DocumentBackend backend = load_document(document_with_outline(
      {
          "<< /Title (One) /Dest [3 0 R /XYZ 0 0 0] /Next 7 0 R /First 9 0 R >>",       // 6
          "<< /Title <FEFF00540077006F> /A 8 0 R /Next 10 0 R >>",                       // 7
          "<< /S /GoTo /D [4 0 R /Fit] >>",                                                // 8
          "<< /Title (Child) /Dest /named /Next 9 0 R >>",                                 // 9: Next loops to itself
          "<< /Title (Three) /A << /S /GoTo /D [4 0 R /Fit] >> /Next 6 0 R /First 11 0 R >>",  // 10: back to the first
          "<< /Dest [99 0 R /Fit] >>",                                                    // 11: no title, no page
      },
      "<< /Type /Outlines /First 6 0 R /Last 10 0 R >>"));
  // The top level runs 6, 7, 10 and ends where 10 points back to 6; under 6, item 9 names itself
  // as next and is read once. Pages count from 1, so object 3 gives page 1.
  const std::optional<std::vector<OutlineItem>> outline = read_outline(backend);
  ASSERT_TRUE(outline);
  ASSERT_EQ(outline->size(), 3u);
  const OutlineItem& one = (*outline)[0];
  EXPECT_EQ(one.title, "One");
  EXPECT_EQ(one.page, std::optional<std::uint32_t>(1));
  EXPECT_EQ(one.level, 0);
  ASSERT_EQ(one.children.size(), 1u);
  EXPECT_EQ(one.children[0].title, "Child");
  EXPECT_EQ(one.children[0].page, std::nullopt);
  EXPECT_EQ(one.children[0].level, 1);
  EXPECT_EQ((*outline)[1].title, "Two");
  EXPECT_EQ((*outline)[1].page, std::optional<std::uint32_t>(2));
  EXPECT_EQ((*outline)[2].title, "Three");
  EXPECT_EQ((*outline)[2].page, std::nullopt);  // an action written in place is not followed
  ASSERT_EQ((*outline)[2].children.size(), 1u);
  // An item with neither a title nor a page that exists is still kept, with empty text.
  EXPECT_EQ((*outline)[2].children[0].title, "");
}

TEST(Outline, AbsentWhenNothingCanBeRead) {
  // A first item that is a string and a root with no first item both give no outline, not an empty
  // list.
  EXPECT_FALSE(read_outline(load_document(document_with_outline({"(not an item)"}, "<< /First 6 0 R >>"))));
  EXPECT_FALSE(read_outline(load_document(document_with_outline({}, "<< /Type /Outlines >>"))));
}

TEST(Outline, DeepNestingStopsAtSixtyFiveLevels) {
  std::vector<std::string> items;
  // Item `level` is object 6 + level and names the next object as its child, a chain of 80.
  for (int level = 0; level < 80; ++level) items.push_back("<< /Title (L) /First " + std::to_string(7 + level) + " 0 R >>");
  const auto outline = read_outline(load_document(document_with_outline(items, "<< /First 6 0 R >>")));
  ASSERT_TRUE(outline);
  int depth = 0;
  for (const std::vector<OutlineItem>* level = &*outline; !level->empty(); level = &level->front().children) ++depth;
  EXPECT_EQ(depth, 65);
}

TEST(Images, EveryPageByResourceNameWithTheirKinds) {
  testing::TestDocument document = make_document(
      {{"", "<< /XObject << /Im1 6 0 R /Im2 7 0 R /Fm 8 0 R /Im3 9 0 R >> >>"}, {"", "<< /XObject 10 0 R >>"}, {""}});
  const std::string pixels = "\x01\x02\x03\x04";
  // With the pages as objects 3 to 5, the next four streams become 6 to 9, page 2's dictionary 10
  // and the last image 11, as the resources name them.
  document.writer.add_stream("/Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /FlateDecode",
                             testing::flate(pixels));                                                          // 5
  document.writer.add_stream("/Subtype /Image /Width 2 /Filter /DCTDecode /ColorSpace [/ICCBased 3 0 R]", "\xFF\xD8jpeg");
  document.writer.add_stream("/Subtype /Form /BBox [0 0 1 1]", "");
  document.writer.add_stream("/Subtype /Image /Filter /RunLengthDecode", "raw");
  document.writer.add("<< /Im1 11 0 R >>");
  document.writer.add_stream("/Subtype /Image /Filter /JPXDecode", "jp2");
  const DocumentBackend backend = load_document(document.writer.finish(document.catalog));
  const std::map<std::string, ImageResource> images = collect_images(backend);
  ASSERT_EQ(images.size(), 4u);
  // Keys join page number and resource name, so /Im1 on pages 1 and 2 does not clash; the form and
  // the page without resources add nothing.
  const ImageResource& flate = images.at("page1_Im1");
  EXPECT_EQ(flate.data, pixels);
  EXPECT_EQ(flate.mime_type, "application/octet-stream");
  EXPECT_EQ(flate.color_space, "DeviceGray");
  EXPECT_EQ(flate.width, 2u);
  EXPECT_EQ(flate.bits_per_component, 8);
  const ImageResource& jpeg = images.at("page1_Im2");
  EXPECT_EQ(jpeg.mime_type, "image/jpeg");
  EXPECT_EQ(jpeg.data, "\xFF\xD8jpeg");
  EXPECT_EQ(jpeg.color_space, "ICCBased");
  // A width without a height is not reported.
  EXPECT_FALSE(jpeg.width || jpeg.height);
  EXPECT_EQ(images.at("page1_Im3").data, "raw");
  EXPECT_EQ(images.at("page2_Im1").mime_type, "image/jp2");
}

TEST(Images, ImageFlateBombKeepsItsRawBytes) {
  testing::TestDocument document = make_document({{"", "<< /XObject << /Im1 4 0 R >> >>"}});
  // Inflates to one MEBIBYTE more than MAX_IMAGE_BYTES, so the reader must hand back the
  // compressed stream instead.
  const std::string bomb = testing::flate(std::string(MAX_IMAGE_BYTES + MEBIBYTE, '\0'));
  document.writer.add_stream("/Subtype /Image /Width 1 /Height 1 /Filter /FlateDecode", bomb);
  const DocumentBackend backend = load_document(document.writer.finish(document.catalog));
  EXPECT_EQ(collect_images(backend).at("page1_Im1").data, bomb);
}

TEST(NameText, InvalidUtf8IsReplaced) {
  // The literal is split because `\xFF1` would be read as one hex escape.
  EXPECT_EQ(name_to_text("Im\xFF" "1"), "Im\uFFFD1");
  EXPECT_EQ(name_to_text("caf\xC3\xA9"), "caf\u00E9");
}

}  // namespace
}  // namespace veltrane
