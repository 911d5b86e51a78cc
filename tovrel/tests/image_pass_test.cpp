/*
 * Checks how image placeholders in converted text become alt text. The first tests take MIME
 * sniffing and single replacements alone; the others run describe_images, which edits the Markdown
 * and plain strings in place from a list of records (placeholder, alt text, target, data key), a
 * map of image bytes and an optional describer. When bytes for a picture are found, the
 * describer's answer takes the place of the record's own alt text; when it fails, the alt text
 * stays and a warning is added. The scripted describer keeps its calls, so a test can see which
 * pictures were sent and with what prompt.
 */
#include <gtest/gtest.h>

#include "tovrel/images.hpp"

namespace tovrel {
namespace {

using namespace std::string_literals;

// None of the eight bytes is zero, so a plain literal keeps them all. The signatures below that
// contain \x00 need the s suffix, or the string would end at the first zero byte.
const std::string PNG_SIGNATURE = "\x89PNG\r\n\x1A\n";

// Answers every picture with a fixed text, or fails, and keeps what it was asked.
class ScriptedDescriber final : public ImageDescriber {
 public:
  explicit ScriptedDescriber(std::optional<std::string> answer) : answer_(std::move(answer)) {}
  Result<std::string> describe(ByteView image, std::string_view mime_type,
                               std::string_view prompt) override {
    // The call is stored before the answer is chosen, so a failing describer has its calls counted
    // too. The views are copied into strings because the record outlives the call.
    calls.push_back({std::string(mime_type), std::string(prompt), image.size()});
    if (answer_) return *answer_;
    return ConvertError::image_description("service unavailable");
  }
  struct Call {
    std::string mime_type;
    std::string prompt;
    std::size_t bytes;
  };
  std::vector<Call> calls;

 private:
  std::optional<std::string> answer_;
};

TEST(SniffImageMime, SignaturesThenExtension) {
  // Bytes win over the name: JPEG bytes in "x.gif" give image/jpeg. Without a signature the text
  // after the last dot decides, in either case, and a name without a dot counts as a whole, so
  // "png" is an image while "image" is unknown. WebP needs twelve bytes, "RIFF", four length bytes
  // and "WEBP"; eleven do not match.
  const std::vector<std::tuple<std::string_view, std::string, std::string_view>> cases = {
      {"x", PNG_SIGNATURE, "image/png"},
      {"x.gif", "\xFF\xD8\xFF\xE0\x00\x10JFIF"s, "image/jpeg"},
      {"x", "GIF89a\x01\x00"s, "image/gif"},
      {"x", "GIF87a\x01\x00"s, "image/gif"},
      {"x", "GIF88a\x01\x00"s, "application/octet-stream"},
      {"x", "RIFF\x04\x00\x00\x00WEBP"s, "image/webp"},
      {"x", "RIFF\x04\x00\x00\x00WEB"s, "application/octet-stream"},
      // Too short for any signature: only the name counts.
      {"image", "\xFF\xD8\xFF\xE0\x00\x10J"s, "application/octet-stream"},
      {"Photo.JPG", "", "image/jpeg"},
      {"diagram.svg", "", "image/svg+xml"},
      {"scan.heif", "", "image/heic"},
      {"scan.HEIC", "", "image/heic"},
      {"a.avif", "", "image/avif"},
      {"a.tif", "", "image/tiff"},
      {"png", "", "image/png"},
      {"name.", "", "application/octet-stream"},
      {"archive.tar.gz", "", "application/octet-stream"},
  };
  for (const auto& [name, bytes, expected] : cases) {
    // The failure message shows the number of bytes because the signatures are not printable.
    EXPECT_EQ(sniff_image_mime(name, byte_view(bytes)), expected) << name << " " << bytes.size();
  }
}

TEST(ReplaceImage, FirstOccurrenceOnly) {
  // Two identical references may belong to two records, so one call must change just one of them.
  EXPECT_EQ(replace_image_markdown("![__img_0__](a.png) ![__img_0__](a.png)", "__img_0__", "Chart", "a.png"),
            "![Chart](a.png) ![__img_0__](a.png)");
  // The placeholder matches but the target does not, so the text comes back unchanged.
  EXPECT_EQ(replace_image_markdown("![__img_0__](b.png)", "__img_0__", "Chart", "a.png"),
            "![__img_0__](b.png)");
  EXPECT_EQ(replace_image_plain("x __img_0__ y", "__img_0__", "Chart"), "x Chart y");
  EXPECT_EQ(replace_image_plain("nothing", "__img_0__", "Chart"), "nothing");
}

TEST(DescribeImages, WithoutDescriberUsesTheAltText) {
  std::string markdown = "![__img_0__](a.png) and ![__img_1__](b.png)";
  std::string plain = "__img_0__ and __img_1__";
  std::vector<ConversionWarning> warnings;
  // The second record has no alt text: its placeholder is still removed, leaving "![](b.png)" and
  // a plain text that ends in a blank.
  describe_images(markdown, plain, {{"__img_0__", "Chart", "a.png", "rId1"}, {"__img_1__", "", "b.png", "rId2"}},
                  {}, nullptr, warnings);
  EXPECT_EQ(markdown, "![Chart](a.png) and ![](b.png)");
  EXPECT_EQ(plain, "Chart and ");
  EXPECT_TRUE(warnings.empty());
}

TEST(DescribeImages, EachRecordTakesTheFirstReferenceLeftToIt) {
  std::string markdown =
      "![__img_0__](a.png) ![__img_0__](a.png) ![__img_1__](other.png) ![__img_1__](b.png) ![pic](c.png) ![__img_2__](a%20b.png)";
  std::string plain = "__img_0__ __img_0__ __img_1__ __img_12 x";
  std::vector<ConversionWarning> warnings;
  // Records are applied in order, each taking a reference with both its placeholder and its
  // target. The second record finds the first reference already used and takes the next; the third
  // passes over other.png and takes b.png. The target "a b.png" is found in its escaped form,
  // a%20b.png.
  describe_images(markdown, plain,
                  {{"__img_0__", "first", "a.png", "k"},
                   {"__img_0__", "second", "a.png", "k"},
                   {"__img_1__", "[b]", "b.png", "k"},
                   {"pic", "irregular", "c.png", "k"},
                   {"__img_2__", "spaced", "a b.png", "k"}},
                  {}, nullptr, warnings);
  EXPECT_EQ(markdown,
            "![first](a.png) ![second](a.png) ![__img_1__](other.png) ![\\[b\\]](b.png) ![irregular](c.png) "
            "![spaced](a%20b.png)");
  // Brackets are escaped in the Markdown but not here. "__img_12" stays, since "__img_1__" must
  // match whole.
  EXPECT_EQ(plain, "first second [b] __img_12 x");
}

TEST(DescribeImages, DescriberReplacesAltTextWhenBytesAreAtHand) {
  auto describer = std::make_shared<ScriptedDescriber>(" A *bar* chart ");
  std::string markdown = "![__img_0__](a.png)|![__img_1__](b.png)|![__img_2__](c.png)";
  std::string plain = "__img_0__|__img_1__|__img_2__";
  // The first picture is found by its data key, rId1. The third has no entry for rId3 but is found
  // by its target, c.png. Neither rId2 nor b.png is present, so the second keeps its own alt text.
  const ImageData data = {{"rId1", Bytes(PNG_SIGNATURE.begin(), PNG_SIGNATURE.end())},
                          {"c.png", Bytes(3, 0)}};
  std::vector<ConversionWarning> warnings;
  describe_images(markdown, plain,
                  {{"__img_0__", "Own", "a.png", "rId1"},
                   {"__img_1__", "No bytes", "b.png", "rId2"},
                   {"__img_2__", "", "c.png", "rId3"}},
                  data, describer, warnings);
  EXPECT_EQ(markdown, "![ A \\*bar\\* chart ](a.png)|![No bytes](b.png)|![ A \\*bar\\* chart ](c.png)");
  EXPECT_EQ(plain, " A *bar* chart |No bytes| A *bar* chart ");
  // No call is made for the record without bytes, so calls[1] belongs to the third record, the one
  // with three bytes.
  ASSERT_EQ(describer->calls.size(), 2u);
  EXPECT_EQ(describer->calls[0].mime_type, "image/png");
  EXPECT_EQ(describer->calls[0].prompt, "Describe this image concisely for use as alt text.");
  EXPECT_EQ(describer->calls[1].bytes, 3u);
  EXPECT_TRUE(warnings.empty());
}

TEST(DescribeImages, FailedDescriptionKeepsAltTextAndWarns) {
  auto describer = std::make_shared<ScriptedDescriber>(std::nullopt);
  std::string markdown = "![__img_0__](image.png)\n";
  std::string plain = "__img_0__\n";
  std::vector<ConversionWarning> warnings;
  describe_images(markdown, plain, {{"__img_0__", "", "image.png", "__img_0__"}},
                  {{"__img_0__", Bytes(PNG_SIGNATURE.begin(), PNG_SIGNATURE.end())}}, describer, warnings);
  EXPECT_EQ(markdown, "![](image.png)\n");
  ASSERT_EQ(warnings.size(), 1u);
  // The prefix appears twice: describe_images writes it with the target's name, and the
  // describer's error carries it in its own text. The target is also the warning's location.
  EXPECT_EQ(warnings[0],
            (ConversionWarning{WarningCode::SkippedElement,
                               "image description failed for 'image.png': image description failed: "
                               "service unavailable",
                               std::string("image.png")}));
}

TEST(DescribeImages, RecordWithoutMarkdownReferenceStillReplacesPlainText) {
  std::string markdown = "no reference";
  std::string plain = "__img_0__";
  std::vector<ConversionWarning> warnings;
  // The two texts are searched independently, so a placeholder missing from the Markdown does not
  // stop the plain replacement or raise an error.
  describe_images(markdown, plain, {{"__img_0__", "Alt", "a.png", "k"}}, {}, nullptr, warnings);
  EXPECT_EQ(markdown, "no reference");
  EXPECT_EQ(plain, "Alt");
}

}  // namespace
}  // namespace tovrel
