// The three decoding stages of shown strings, through real documents the tests write.

#include <gtest/gtest.h>

#include "parser/font_encodings.hpp"
#include "support/pdf_writer.hpp"

namespace veltrane {
namespace {

using testing::load_document;
using testing::pdf_with_font;

// The code space declares codes of two bytes. Simple fonts use the same maps although their
// strings have one byte per character: byte 0x41 is then looked up as `<0041>`.
constexpr std::string_view TWO_BYTE_MAP_HEAD = "begincmap\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";

std::string two_byte_map(std::string_view body) { return std::string(TWO_BYTE_MAP_HEAD) + std::string(body) + "\nendcmap"; }

// One font, one shown string and the text expected from it. Fonts with a map have `{ToUnicode}` in
// their dictionary text; the others leave `to_unicode` empty.
struct DecodeCase {
  std::string name;
  std::string font;
  std::string to_unicode;
  // Strings with zero bytes are built with an explicit length, since a plain literal would end at
  // the first zero. Literals are split after some escapes because `\x81B` would be read as a
  // single escape.
  std::string bytes;
  std::string text;
};

// In the Differences case the list restarts at 65, so the codes for A to E take the names from
// uni263A to Eacute.sc in turn. The name g123 yields no text, and code 68 therefore keeps its base
// letter D.
TEST(FontDecoding, StagesInOrder) {
  // The map covers code 1 alone and spells it as the two letters f and i. The bytes after it have
  // no entry and go through the encoding, which gives "find out". The font's Differences would
  // give the single character U+FB01 for code 1, so the result also shows that the map goes first.
  const std::string gropdf_map = two_byte_map("1 beginbfchar\n<0001> <00660069>\nendbfchar");
  // Glyph names such as a27 or x0C say nothing beyond the code, so the meaning depends on which
  // TeX layout the listed codes fit. With 21 and 27 to 30 in use, 0x1B is "ff" and 0x1C is "fi";
  // in the other layout 0x0C is "fi" and 0x5C an opening quote. Digits alone must not be taken for
  // a symbol font and stay digits.
  const DecodeCase cases[] = {
      {"WinAnsi euro sign, unmapped byte dropped", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
       "", "\x80" "A\x81" "B", "\u20ACAB"},
      {"StandardEncoding by default", "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>", "", "`it's'", "\u2018it\u2019s\u2019"},
      {"MacRoman", "<< /Type /Font /Subtype /TrueType /BaseFont /X /Encoding /MacRomanEncoding >>", "", "\x8E\xD2", "\u00E9\u201C"},
      {"Differences through glyph names",
       "<< /Type /Font /Subtype /Type1 /BaseFont /CMR10 /Encoding << /Type /Encoding /BaseEncoding /WinAnsiEncoding "
       "/Differences [1 /fi /fl 65 /uni263A /u1F600 /f_f_i /g123 /Eacute.sc] >> >>",
       "", "\x01\x02" "ABCDE", "\uFB01\uFB02\u263A\U0001F600ffiD\u00C9"},
      {"a name the glyph list does not know keeps the base encoding's letter; .notdef drops it",
       "<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /Encoding << /Type /Encoding "
       "/Differences [97 /a97 /.notdef 99 /a99] >> >>",
       "", "abc", "ac"},
      {"a TeX bitmap font named by codes: T1's ligatures and dashes from the codes it uses",
       "<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /Encoding << /Type /Encoding "
       "/Differences [21 /a21 27 /a27 /a28 /a29 /a30 97 /a97 /.notdef 99 /a99 101 /a101 116 /a116] >> >>",
       "", "e\x1B" "ect \x15 \x1C" "c\x1E" "c\x1Dt", "effect \u2013 ficfficflt"},
      {"and OT1's, at its own codes, named in hexadecimal as xdvipdfmx names them",
       "<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /Encoding << /Type /Encoding "
       "/Differences [12 /x0C /x0D 97 /x61 101 /x65] >> >>",
       "", "\x0C" "e\x0D" "a", "fiefla"},
      {"OT1's quotes and dashes where ASCII has the double quote, backslash and braces",
       "<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /Encoding << /Type /Encoding "
       "/Differences [12 /a12 34 /a34 92 /a92 97 /a97 123 /a123 /a124] >> >>",
       "", "\x5C" "a\x0C\x22 \x7B \x7C", "\u201Cafi\u201D \u2013 \u2014"},
      {"the text companion font's bullet, a font of symbols without letters (TS1)",
       "<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /Encoding << /Type /Encoding /Differences [136 /a136] >> >>",
       "", "\x88", "\u2022"},
      {"the math symbols' bullet, minus, arrows and bar (OMS)",
       "<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /Encoding << /Type /Encoding "
       "/Differences [0 /a0 15 /a15 33 /a33 41 /a41 106 /a106] >> >>",
       "", std::string("\x0F\x00\x21\x29\x6A", 5), "\u2022\u2212\u2192\u21D2|"},
      {"a font of figures alone is no font of symbols",
       "<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /Encoding << /Type /Encoding "
       "/Differences [48 /a48 /a49 /a50] >> >>",
       "", "2012", "2012"},
      {"gropdf partial ToUnicode on a simple font",
       "<< /Type /Font /Subtype /Type1 /BaseFont /TimesR /ToUnicode {ToUnicode} /Encoding << /Differences [1 /fi] >> >>",
       gropdf_map, "\x01" "nd out", "find out"},
      {"simple font ToUnicode entry wins over the encoding",
       "<< /Type /Font /Subtype /TrueType /BaseFont /X /Encoding /WinAnsiEncoding /ToUnicode {ToUnicode} >>",
       two_byte_map("1 beginbfrange\n<0041> <0042> <0061>\nendbfrange"), "ABC", "abC"},
      {"Identity-H with ToUnicode", "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /ToUnicode {ToUnicode} >>",
       two_byte_map("2 beginbfchar\n<0001> <0048>\n<0002> <0069>\nendbfchar"), std::string("\0\x01\0\x02", 4), "Hi"},
      {"Identity-H without ToUnicode falls to UTF-8", "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H >>", "",
       "\xC3\xA9", "\u00E9"},
      {"Identity-H without ToUnicode falls to Latin-1", "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H >>", "",
       "\xE9" "A", "\u00E9" "A"},
      {"UTF-16 CMap", "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /UniGB-UCS2-H >>", "", std::string("\x4E\x2D\0A", 4),
       "\u4E2D" "A"},
      {"unknown CMap name without ToUnicode", "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /90ms-RKSJ-H >>", "", "ab", "ab"},
      {"second stage: no Type, a ToUnicode map", "<< /Subtype /Type1 /BaseFont /X /ToUnicode {ToUnicode} >>",
       two_byte_map("1 beginbfchar\n<4142> <263A>\nendbfchar"), "AB", "\u263A"},
      {"second stage maps nothing: raw bytes", "<< /Subtype /Type1 /BaseFont /X /ToUnicode {ToUnicode} >>",
       two_byte_map("1 beginbfchar\n<0001> <263A>\nendbfchar"), "AB", "AB"},
  };
  // Each case gets a document of its own, and a mismatch prints the case's name and lets the rest
  // run.
  for (const DecodeCase& item : cases) {
    const DocumentBackend backend = load_document(pdf_with_font(item.font, item.to_unicode));
    const ObjectId page = backend.pages().at(1);
    EXPECT_EQ(backend.decode_text(page, "F1", item.bytes), item.text) << item.name;
  }
}

// The page has a font, but the name asked for is not among its resources, so only the bytes
// themselves can decide. A leading FE FF means big-endian UTF-16. Otherwise valid UTF-8 is taken
// as such, and anything else is read as Latin-1, which is why both C3 A9 and a lone E9 give é.
TEST(FontDecoding, StringsWithoutUsableFont) {
  const DocumentBackend backend = load_document(pdf_with_font("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
  const ObjectId page = backend.pages().at(1);
  // Damaged UTF-16 loses only the damaged part: a lone surrogate D800 gives nothing, and an odd
  // last byte is dropped while the H before it stays.
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {std::string("\xFE\xFF\0H\0i", 6), "Hi"},
      {std::string("\xFE\xFF\xD8\0", 4), ""},
      {std::string("\xFE\xFF\0H\0", 5), "H"},
      {"\xC3\xA9", "\u00E9"},
      {"\xE9", "\u00E9"},
      {"", ""},
  };
  for (const auto& item : cases) EXPECT_EQ(backend.decode_text(page, "NoSuchFont", item.bytes), item.text);
}

// `uni` takes groups of four upper-case hexadecimal digits, so uni00410042 is "AB", while uni00e9
// and the surrogate uniD800 are refused. A suffix after a dot is cut off. Parts joined by
// underscores are spelled out, so f_f_l gives three letters, whereas the listed name fi stays one
// ligature character.
TEST(GlyphNames, ListedAlgorithmicAndLigatureNames) {
  const struct {
    std::string name;
    // No value means that the name gives no text, which lets a caller fall back to the base
    // encoding.
    std::optional<std::string> text;
  } cases[] = {
      {"A", "A"},           {"fi", "\uFB01"},         {"quoteright", "\u2019"}, {"uni00E9", "\u00E9"},
      {"uni00410042", "AB"}, {"u1F600", "\U0001F600"}, {"uniD800", std::nullopt}, {"uni00e9", std::nullopt},
      {"f_f_l", "ffl"},     {"a.sc", "a"},            {".notdef", std::nullopt}, {"g123", std::nullopt},
      {"prime", "\u2032"}, {"summationdisplay", "\u2211"}, {"bracelefttp", "\u23A7"}, {"integraltext", "\u222B"},
      // A big delimiter hangs from above the baseline, over the lines it encloses: no text of its own.
      {"parenleftbig", std::nullopt},
  };
  for (const auto& item : cases) EXPECT_EQ(glyph_name_to_text(item.name), item.text) << item.name;
}

// The tables are indexed by byte value. The fi ligature sits at a different code in each of the
// three below, so mixing up two tables would show.
TEST(StandardEncodings, KnownNamesOnly) {
  EXPECT_EQ((*standard_encoding("WinAnsiEncoding"))[0x80], u'\u20AC');
  EXPECT_EQ((*standard_encoding("PDFDocEncoding"))[0x93], u'\uFB01');
  EXPECT_EQ((*standard_encoding("MacExpertEncoding"))[0x57], u'\uFB01');
  EXPECT_EQ((*standard_encoding("StandardEncoding"))[0xAE], u'\uFB01');
  // Identity-H names a CMap for composite fonts, not a table of single bytes. Callers have to
  // check for null before indexing.
  EXPECT_EQ(standard_encoding("Identity-H"), nullptr);
}

}  // namespace
}  // namespace veltrane
