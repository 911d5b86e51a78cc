/*
 * Pins down how raw bytes become text. A table feeds decode_text inputs with and without byte
 * order marks and compares both the text and the warning; a second test sweeps the upper half of
 * the single-byte range; a third holds is_valid_utf8 to the verdict of decode_utf8_lossy. Together
 * the cases fix the order of decisions: a mark selects the encoding, unmarked valid UTF-8 passes
 * silently, and other unmarked bytes fall back to windows-1252.
 */
#include <gtest/gtest.h>

#include "converter/unicode_text.hpp"
#include "tovrel/text_decoding.hpp"

namespace tovrel {
namespace {

struct DecodingCase {
  std::string_view name;
  std::string input;
  std::string text;
  // Left empty when no warning may appear; the message is then not compared.
  std::optional<WarningCode> code;
  std::string message;
};

TEST(DecodeText, Table) {
  // Inputs with zero bytes pass their length, because a plain literal would end at the first zero:
  // "\xFF\xFEh\0i\0" would shrink from 6 bytes to 3. Literals are split after an escape where the
  // next letter is a hex digit, as in "\xBF" "caf", or the escape would swallow it.
  const std::vector<DecodingCase> cases = {
      {"empty", "", "", std::nullopt, ""},
      {"utf-8", "caf\xC3\xA9", "caf\u00E9", std::nullopt, ""},
      {"utf-8 with mark", "\xEF\xBB\xBF" "caf\xC3\xA9", "caf\u00E9", std::nullopt, ""},
      {"utf-16le mark", std::string("\xFF\xFEh\0i\0", 6), "hi", WarningCode::UnsupportedFeature,
       "decoded from UTF-16LE encoding"},
      {"utf-16be odd length", std::string("\xFE\xFF\0h\0", 5), "h\uFFFD",
       WarningCode::MalformedSegment, "replacement characters inserted during UTF-16BE decoding"},
      {"utf-16le surrogate pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\U0001F600",
       WarningCode::UnsupportedFeature, "decoded from UTF-16LE encoding"},
      {"utf-16le lone surrogate", std::string("\xFF\xFE\x3D\xD8" "a\0", 6), "\uFFFDa",
       WarningCode::MalformedSegment, "replacement characters inserted during UTF-16LE decoding"},
      {"utf-8 mark then invalid bytes", "\xEF\xBB\xBF" "a\xFF" "b", "a\uFFFDb",
       WarningCode::MalformedSegment, "replacement characters inserted during UTF-8 decoding"},
      // Each maximal ill-formed subsequence is one replacement character.
      {"utf-8 truncated sequence", "\xEF\xBB\xBF\xE2\x82", "\uFFFD", WarningCode::MalformedSegment,
       "replacement characters inserted during UTF-8 decoding"},
      // A second mark after the first decides the decoding; the warning names the first.
      {"utf-8 mark then utf-16le mark", std::string("\xEF\xBB\xBF\xFF\xFEh\0", 7), "h",
       WarningCode::UnsupportedFeature, "decoded from UTF-8 encoding"},
      {"single byte 80", "\x80", "\u20AC", WarningCode::UnsupportedFeature,
       "decoded from windows-1252 encoding (fallback)"},
      {"latin-1 cafe", "caf\xE9", "caf\u00E9", WarningCode::UnsupportedFeature,
       "decoded from windows-1252 encoding (fallback)"},
      // The bytes the code page leaves undefined are C1 controls, not replacements.
      {"undefined windows-1252 bytes", "\x81\x8D\x8F\x90\x9D", "\u0081\u008D\u008F\u0090\u009D",
       WarningCode::UnsupportedFeature, "decoded from windows-1252 encoding (fallback)"},
      {"windows-1252 punctuation", "\x93quoted\x94 \x96 \x85", "\u201Cquoted\u201D \u2013 \u2026",
       WarningCode::UnsupportedFeature, "decoded from windows-1252 encoding (fallback)"},
      {"two bytes EF BB are no mark", "\xEF\xBB", "\u00EF\u00BB", WarningCode::UnsupportedFeature,
       "decoded from windows-1252 encoding (fallback)"},
  };
  for (const DecodingCase& c : cases) {
    const DecodedText decoded = decode_text(byte_view(c.input));
    EXPECT_EQ(decoded.text, c.text) << c.name;
    if (!c.code) {
      EXPECT_FALSE(decoded.warning) << c.name;
      continue;
    }
    // Must be an assertion that ends the test, since the lines below dereference the warning.
    ASSERT_TRUE(decoded.warning) << c.name;
    EXPECT_EQ(decoded.warning->code, *c.code) << c.name;
    EXPECT_EQ(decoded.warning->message, c.message) << c.name;
    EXPECT_FALSE(decoded.warning->location) << c.name;
  }
}

TEST(DecodeText, EveryWindows1252ByteDecodes) {
  std::string all_bytes;
  // The counter is an int so that it can pass 0xFF and end the loop; an unsigned char would wrap
  // to 0.
  for (int byte = 0x80; byte <= 0xFF; ++byte) all_bytes += static_cast<char>(byte);
  const DecodedText decoded = decode_text(byte_view(all_bytes));
  EXPECT_EQ(decoded.text.find("\uFFFD"), std::string::npos);
  EXPECT_TRUE(decoded.text.starts_with("\u20AC\u0081\u201A\u0192"));
  EXPECT_TRUE(decoded.text.ends_with("\u00FD\u00FE\u00FF"));
}

// The quick check of whole parts must agree with the decoder on every kind of sequence, in a
// block of eight bytes and across the end of one.
TEST(IsValidUtf8, AgreesWithTheDecoder) {
  using namespace std::string_literals;
  // Boundary pairs sit side by side: ED 9F BF is the last code point before the surrogates and ED
  // A0 80 the first surrogate, F4 8F BF BF is U+10FFFF and F4 90 80 80 lies just past it. The s
  // suffix keeps "\x00" a string of one byte instead of none.
  const std::vector<std::string> sequences = {
      "a", "\u00E9", "\u20AC", "\U0001F600", "\xC0\xAF"s, "\xC1\xBF"s, "\xC2"s, "\xE0\x9F\x80"s,
      "\xED\xA0\x80"s, "\xED\x9F\xBF"s, "\xF0\x8F\xBF\xBF"s, "\xF4\x90\x80\x80"s, "\xF4\x8F\xBF\xBF"s,
      "\xF5\x80\x80\x80"s, "\x80"s, "\xE2\x82"s, "\xFF"s, "\x00"s,
  };
  for (const std::string& sequence : sequences) {
    // Seven leading bytes make a longer sequence straddle the first block: E2 82 AC puts E2 in
    // byte 7 and the rest in the next block. Eight leading bytes start it exactly on the boundary.
    for (const std::string& text : {sequence, "1234567" + sequence, "12345678" + sequence + "12345678",
                                    sequence + "abcdefghijklmnop"}) {
      EXPECT_EQ(text::is_valid_utf8(text), !text::decode_utf8_lossy(text).replaced) << text;
    }
  }
}

}  // namespace
}  // namespace tovrel
