/*
 * Runs tables of Base64 text through the strict decoder, comparing the exact bytes on success and
 * the exact error message on refusal.
 */
#include "ferlune/base64.hpp"

#include <gtest/gtest.h>

namespace ferlune {
namespace {

TEST(StrictBase64, DecodesCanonicalText) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"}, {"Zm9vYmFy", "foobar"}, {"+/8=", "\xfb\xff"},
  };
  for (const auto& [text, bytes] : cases) {
    auto decoded = decode_base64_strict(text);
    ASSERT_TRUE(decoded.ok()) << text << ": " << decoded.error();
    EXPECT_EQ(*decoded, bytes) << text;
  }
}

TEST(StrictBase64, RefusesEveryNonCanonicalForm) {
  // The message shows which check wins: the text with a line break is refused for its length of
  // 10, not for the symbol at offset 4. In "Zh==" the h is 33, binary 100001, and one byte needs
  // only its top two bits, so the low four must be zero, as in "Zg==" where g is 32.
  const std::pair<std::string, std::string> cases[] = {
      {"Zg", "Invalid Base64 length 2: padded Base64 text is a multiple of 4 long"},
      {"Zg=", "Invalid Base64 length 3: padded Base64 text is a multiple of 4 long"},
      {"Zh==", "Invalid Base64 last symbol at offset 1: its unused bits are not zero"},
      {"Zm9=", "Invalid Base64 last symbol at offset 2: its unused bits are not zero"},
      {"Z===", "Invalid Base64 padding at offset 1"},
      {"Zg==Zm9v", "Invalid Base64 padding at offset 2"},
      {"Zm=v", "Invalid Base64 padding at offset 3"},
      {"Zm9v\r\nYmFy", "Invalid Base64 length 10: padded Base64 text is a multiple of 4 long"},
      {"Zm 9", "Invalid Base64 symbol 32 at offset 2"},
      {"Zm-_", "Invalid Base64 symbol 45 at offset 2"},  // the URL-safe alphabet is not this one
  };
  for (const auto& [text, fault] : cases) {
    auto decoded = decode_base64_strict(text);
    ASSERT_FALSE(decoded.ok()) << text;
    EXPECT_EQ(decoded.error(), fault) << text;
  }
}

}  // namespace
}  // namespace ferlune
