/*
 * Checks how pictures passed along with the Markdown reach the document. The text refers to one as
 * export-image-N, its index in the list passed along. The drawn size comes from the width and
 * height given with the picture, while the stored file comes from its Base64 data, and only that
 * data can make the export fail here. The tests cover the reference, the size, the storage and the
 * failures in turn.
 */
#include "ferlune/markdown_to_docx.hpp"

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ferlune/base64.hpp"
#include "support/markdown_export.hpp"

namespace ferlune::testing {
namespace {

// What follows the prefix is read as an unsigned decimal, so +0 and 00 both mean picture 0. A
// minus, a lack of digits or a value past 64 bits is no index, and with one picture index 1 is out
// of range. All these cases write the alt text d and the export still succeeds.
TEST(MarkdownToDocx, ExportImageReferences) {
  const std::vector<ExportImage> one = {picture(400, 300)};
  // One pixel is 9,525 EMU: 400 × 9,525 = 3,810,000 and 300 × 9,525 = 2,857,500.
  const std::string placed = "[PIC 3810000x2857500]";
  const std::vector<BodyCase> cases = {
      {"picture splits its paragraph", "x ![d](export-image-0) y", "[x ]\n" + placed + "\n[ y]"},
      {"leading plus", "![d](export-image-+0)", placed},
      {"leading zeros", "![d](export-image-00)", placed},
      {"index out of range", "![d](export-image-1)", "[d]"},
      {"bare prefix", "![d](export-image-)", "[d]"},
      {"lone plus", "![d](export-image-+)", "[d]"},
      {"not a number", "![d](export-image-x)", "[d]"},
      {"negative", "![d](export-image--0)", "[d]"},
      {"prefix case matters", "![d](Export-image-0)", "[d]"},
      {"beyond 64 bits", "![d](export-image-99999999999999999999)", "[d]"},
      {"entity in the URL", "![d](export-image-&#48;)", placed},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.markdown, one), c.expected) << c.name;
}

// In the last case the width fits the column but the height, about 40.9 trillion EMU, is cut to
// 27,273,042,316,900. That is a hair under two thirds, so the width comes to just below 2,540,000
// and is rounded down to 2,539,999.
TEST(MarkdownToDocx, PicturesAreSizedAndWideOnesScaledToTheColumn) {
  EXPECT_EQ(body_of("![d](export-image-0)", {picture(400, 300)}), "[PIC 3810000x2857500]");
  // 1,200 px is 11,430,000 EMU, wider than the 5,400,040 EMU column: scaled, aspect kept.
  EXPECT_EQ(body_of("![d](export-image-0)", {picture(1200, 300)}), "[PIC 5400040x1350010]");
  // The largest 32-bit size is about 4.1e13 EMU a side. Multiplying that by the column width gives
  // about 2.2e20, too much even for 64 bits, so the scaling must not form this product in a 64-bit
  // integer.
  EXPECT_EQ(body_of("![d](export-image-0)", {picture(4294967295u, 4294967295u)}), "[PIC 5400040x5400040]");
  // Taller than the drawing schema allows: capped there, aspect kept.
  EXPECT_EQ(body_of("![d](export-image-0)", {picture(400, 4294967295u)}), "[PIC 2539999x27273042316900]");
}

// Picture 1 is used twice and picture 0 once: three drawings, but only two files.
TEST(MarkdownToDocx, AReusedPictureHasOneMediaPartAndUniqueDrawingIds) {
  const auto exported = export_ok("![a](export-image-1)\n\n![b](export-image-1)\n\n![c](export-image-0)",
                                  {picture(10, 10), picture(20, 20)});
  int media = 0;
  for (const auto& [name, bytes] : exported.entries) {
    if (name.starts_with("word/media/")) {
      ++media;
      EXPECT_TRUE(bytes.starts_with("\x89PNG")) << name;
    }
  }
  EXPECT_EQ(media, 2);
  // A set drops repeats, so a size of 3 means that the three drawings have different ids, even the
  // two that show the same picture.
  std::set<std::string> ids;
  for (const auto& node : exported.document.select_nodes("//wp:docPr")) ids.insert(node.node().attribute("id").value());
  EXPECT_EQ(ids.size(), 3u);
  const auto blips = exported.document.select_nodes("//a:blip");
  ASSERT_EQ(blips.size(), 3u);
  // The two uses of picture 1 share a relationship, and picture 0 has another.
  EXPECT_STREQ(blips[0].node().attribute("r:embed").value(), blips[1].node().attribute("r:embed").value());
  EXPECT_STRNE(blips[0].node().attribute("r:embed").value(), blips[2].node().attribute("r:embed").value());
}

TEST(MarkdownToDocx, OtherPictureFormatsAreStoredAsPng) {
  // The part is named .png, so its bytes must open with the whole eight-byte PNG signature.
  const auto exported = export_ok("![a](export-image-0)", {{encode_base64(picture_file(5, 4, false)), 5, 4}});
  EXPECT_TRUE(exported.entries.at("word/media/image1.png").starts_with("\x89PNG\r\n\x1a\n"));
}

// A PNG header alone, claiming `width` × `height` pixels: no bitmap behind it.
std::string png_header(std::uint32_t width, std::uint32_t height) {
  std::string bytes("\x89PNG\r\n\x1a\n", 8);
  // PNG stores integers with the highest byte first: 13 is appended as 00 00 00 0D.
  const auto be32 = [&](std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xFF);
  };
  // The length of the IHDR data: four bytes each for width and height and the five bytes below.
  be32(13);
  bytes += "IHDR";
  be32(width);
  be32(height);
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  bytes += std::string("\x08\x06\x00\x00\x00", 5);
  be32(0);  // the checksum is not what is being tested
  return bytes;
}

TEST(MarkdownToDocx, UnreadablePicturesFailTheExport) {
  struct FailureCase {
    const char* name;
    std::string data;
  };
  // The cases break at different stages: the Base64 text, the recognition of a format, the
  // decoding of a file cut to 40 bytes, and the size claimed in the header.
  const std::vector<FailureCase> cases = {
      {"not Base64", "!!!!"},
      {"Base64 without padding", "aGVsbG8"},
      {"bytes that are no picture", encode_base64("hello, world")},
      {"a truncated PNG", encode_base64(picture_file(8, 8).substr(0, 40))},
      {"a header claiming 60,000 × 60,000 pixels", encode_base64(png_header(60000, 60000))},
  };
  for (const auto& c : cases) {
    // The size passed along is a modest 10 × 10 in each case, so the failure can only come from
    // the data.
    const auto docx = markdown_to_docx("![d](export-image-0)", {{c.data, 10, 10}});
    ASSERT_FALSE(docx) << c.name;
    EXPECT_EQ(docx.error().kind(), DocxErrorKind::InvalidImageData) << c.name;
    EXPECT_TRUE(docx.error().display_text().starts_with("Invalid image data: ")) << c.name << ": " << docx.error().display_text();
  }
  // Only a referenced picture is read.
  EXPECT_TRUE(markdown_to_docx("no pictures here", {{"!!!!", 10, 10}}));
}

// Refused from the header, before any bitmap exists: one claim the decoder would refuse too,
// one just within its own limit.
TEST(MarkdownToDocx, LargePictureRefusalNamesTheSize) {
  // 60,000 × 60,000 is 3,600 megapixels and 8,000 × 6,000 is 48, both above the limit of 40.
  for (const auto& [width, height] : {std::pair{60000u, 60000u}, std::pair{8000u, 6000u}}) {
    // The picture is passed as 1 × 1, so the numbers in the message must have been read from the
    // PNG header.
    const auto docx = markdown_to_docx("![d](export-image-0)", {{encode_base64(png_header(width, height)), 1, 1}});
    ASSERT_FALSE(docx);
    EXPECT_EQ(docx.error().display_text(), fmt::format("Invalid image data: the picture is {} × {} pixels, more than 40 megapixels", width, height));
  }
}

}  // namespace
}  // namespace ferlune::testing
