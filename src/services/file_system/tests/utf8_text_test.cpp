/*
 * Compares lower_case with ICU's own result, first on chosen texts and then on random mixtures,
 * and checks is_valid_utf8 against a table of byte sequences. Ill-formed input to lower_case has
 * its expected bytes written out instead of being compared with ICU.
 */
#include "services/file_system/utf8_text.hpp"

#include <gtest/gtest.h>
#include <unicode/ucasemap.h>

#include <random>

namespace tessoly {
namespace {

// ICU's own full lower-casing of the root locale, which lower_case must agree with.
std::string icu_lower(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  UCaseMap* map = ucasemap_open("", 0, &status);
  // Lower-casing can lengthen text: "İ" grows from two bytes to three. The spare room takes that
  // in, and the resize below cuts the buffer to the length ICU reports.
  std::string out(text.size() * 3 + 8, '\0');
  int32_t length = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                        static_cast<int32_t>(text.size()), &status);
  ucasemap_close(map);
  EXPECT_TRUE(U_SUCCESS(status));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

TEST(LowerCase, AgreesWithTheFullUnicodeMapping) {
  const std::string cases[] = {
      "Plain ASCII, SOME CAPS and [Brackets] @ 0-9",
      "ÉCOLE Über NAÏVE Ærø",
      "İstanbul DİYARBAKIR",            // İ becomes two characters
      "ΟΔΟΣ ΟΔΟΣ. Σ ΑΣ ΑΣΑ Α'Σ ΑΣ'",   // sigma at a word's end, alone, inside, after ignorables
      "\u212A\u212B \u1E9E \u023A \u2C6F",  // Kelvin, Angstrom, capital sharp s, length-changing
      "ДОБРЫЙ ДЕНЬ ՀԱՅԵՐԵՆ 𐐀𐐁 ＡＢＣ",
      "mixed ascii then Ω then ascii AGAIN and a long tail ABCDEFGHIJKLMNOPQRSTUVWXYZ",
  };
  for (const auto& text : cases) EXPECT_EQ(lower_case(text), icu_lower(text)) << text;
}

TEST(LowerCase, AgreesOnRandomMixturesOfTrickyCharacters) {
  const std::string pieces[] = {"A", "z", " ", ".", "'", "\u00AD", "Σ", "σ", "İ", "I", "Ä", "\u0301",
                                "\u212A", "ß", "Ω", "\n", "Я", "\u2019", "1", "ǅ"};
  // The fixed seed gives the same 2000 texts on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (int i = 0; i < 12; ++i) text += pieces[random() % std::size(pieces)];
    ASSERT_EQ(lower_case(text), icu_lower(text)) << text;
  }
}

TEST(LowerCase, LeavesIllFormedBytesAsTheyAre) {
  // \xc3 opens a two-byte character but "(" can't continue it; the letters on both sides are still
  // lowered.
  EXPECT_EQ(lower_case("AB\xff\xc3(CD"), "ab\xff\xc3(cd");
}

TEST(Utf8Validation, AcceptsOnlyWellFormedText) {
  // The refused cases include overlong forms (c0 af), a surrogate (ed a0 80 is U+D800), a value
  // above U+10FFFF (f4 90 80 80) and a character cut off after 20 ASCII letters.
  const std::pair<std::string, bool> cases[] = {
      {"plain", true},          {"caf\xc3\xa9", true},   {"\xf0\x9f\x98\x80", true}, {"caf\xe9", false},
      {"\xc0\xaf", false},      {"\xe0\x80\xaf", false}, {"\xed\xa0\x80", false},    {"\xf4\x90\x80\x80", false},
      {"\xc3", false},          {"\x80", false},         {std::string(20, 'a') + "\xe2\x82", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_valid_utf8(text), valid) << text;
}

}  // namespace
}  // namespace tessoly
