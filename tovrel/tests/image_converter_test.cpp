/*
 * Checks that an image becomes a single Markdown picture whose file name follows from the leading
 * bytes and whose alt text comes from an optional describer. Most tests call ImageConverter
 * directly; the last one goes through convert_bytes to cover the extensions. Pictures over the
 * size limit are dropped with a warning, not an error.
 */
#include <gtest/gtest.h>

#include "tovrel/images.hpp"
#include "tovrel/tovrel.hpp"

namespace tovrel {
namespace {

using namespace std::string_literals;

// Eight bytes long, which the size test below counts on.
const std::string PNG_SIGNATURE = "\x89PNG\r\n\x1A\n";

// Answers with a fixed text and records the MIME types in call order, so a test can check what the
// converter reported.
class FixedDescriber final : public ImageDescriber {
 public:
  Result<std::string> describe(ByteView, std::string_view mime_type, std::string_view) override {
    mime_types.emplace_back(mime_type);
    return std::string("a logo");
  }
  std::vector<std::string> mime_types;
};

Result<ConversionResult> convert_image(const std::string& data, ConversionOptions options = {}) {
  return ImageConverter().convert(byte_view(data), options);
}

TEST(ImageConverter, NamesThePictureBySignature) {
  // The s suffix keeps the zero bytes; a plain literal would be cut at the first one. The
  // seven-byte JPEG start is too short to be recognized and gets a name without a suffix, as do
  // BMP and SVG.
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {PNG_SIGNATURE + "rest", "![](image.png)\n"},
      {"\xFF\xD8\xFF\xE0\x00\x10JFIF"s, "![](image.jpg)\n"},
      {"GIF89a\x01\x00"s, "![](image.gif)\n"},
      {"RIFF\x04\x00\x00\x00WEBPVP8 "s, "![](image.webp)\n"},
      {"\xFF\xD8\xFF\xE0\x00\x10J"s, "![](image)\n"},
      {"BM\x3A\x00\x00\x00\x00\x00\x00\x00"s, "![](image)\n"},
      {"<svg xmlns='http://www.w3.org/2000/svg'/>", "![](image)\n"},
  };
  for (const auto& [data, markdown] : cases) {
    const Result<ConversionResult> result = convert_image(data);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->markdown, markdown);
    EXPECT_EQ(result->plain_text, "\n");
    EXPECT_TRUE(result->images.empty());
    EXPECT_TRUE(result->warnings.empty());
    EXPECT_FALSE(result->title);
  }
}

TEST(ImageConverter, DescriberWritesTheAltTextAndSeesOctetStreamForUnknownPictures) {
  // The test keeps its own pointer so that it can read the recorded types after the conversions.
  auto describer = std::make_shared<FixedDescriber>();
  ConversionOptions options;
  options.image_describer = describer;
  const Result<ConversionResult> png = convert_image(PNG_SIGNATURE, options);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->markdown, "![a logo](image.png)\n");
  EXPECT_EQ(png->plain_text, "a logo\n");
  ASSERT_TRUE(convert_image("II*\x00 tiff data"s, options));
  EXPECT_EQ(describer->mime_types, (std::vector<std::string>{"image/png", "application/octet-stream"}));
}

TEST(ImageConverter, SizeLimitIsInclusive) {
  ConversionOptions options;
  options.max_total_image_bytes = 16;
  options.extract_images = true;
  // 8 signature bytes plus 8 of filling make exactly the limit of 16, which is still accepted.
  const std::string at_limit = PNG_SIGNATURE + std::string(8, 'x');
  const Result<ConversionResult> kept = convert_image(at_limit, options);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->markdown, "![](image.png)\n");
  ASSERT_EQ(kept->images.size(), 1u);
  EXPECT_EQ(kept->images[0].first, "image.png");
  EXPECT_EQ(kept->images[0].second.size(), 16u);

  const Result<ConversionResult> refused = convert_image(at_limit + "x", options);
  // At 17 bytes the call still succeeds, but the text stays empty so that no reference points to a
  // picture that was left out.
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->markdown, "");
  EXPECT_EQ(refused->plain_text, "");
  EXPECT_TRUE(refused->images.empty());
  ASSERT_EQ(refused->warnings.size(), 1u);
  EXPECT_EQ(refused->warnings[0],
            (ConversionWarning{WarningCode::ResourceLimitReached,
                               "image size (17 bytes) exceeds limit (16)", std::string("image.png")}));
}

TEST(ImageConverter, ReachedThroughTheRegistryForEveryImageExtension) {
  // The bytes are PNG throughout, so the name image.png shows that the extension picks only the
  // converter and not the file name.
  for (std::string_view extension :
       {"png", "jpg", "jpeg", "gif", "webp", "bmp", "tiff", "tif", "svg", "heic", "heif", "avif", "image"}) {
    const Result<ConversionResult> result = convert_bytes(byte_view(PNG_SIGNATURE), extension, {});
    ASSERT_TRUE(result) << extension;
    EXPECT_EQ(result->markdown, "![](image.png)\n") << extension;
  }
}

}  // namespace
}  // namespace tovrel
