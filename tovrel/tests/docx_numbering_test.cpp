/*
 * Feeds small numbering parts to read_numbering and compares the whole returned map, so a surplus
 * key fails a test just as a missing one does. The map leads from a numbering id and level to
 * whether that level is ordered. The input exercises the path from w:num through w:abstractNum,
 * repeated definitions and XML that breaks off.
 */
#include <gtest/gtest.h>

#include "tovrel/docx.hpp"

namespace tovrel {
namespace {

std::string numbering(std::string_view body) {
  return R"(<w:numbering xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)" +
         std::string(body) + "</w:numbering>";
}

// Level "+3" is read as 3, while level "x" is no number and yields no key. Format names match by
// exact case: UpperRoman is not upperRoman, so level 3 counts as unordered, like the bullet level.
constexpr std::string_view MIXED_ABSTRACT =
    R"(<w:abstractNum w:abstractNumId="0">)"
    R"(<w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/></w:lvl>)"
    R"(<w:lvl w:ilvl="1"><w:numFmt w:val="lowerLetter"/></w:lvl>)"
    R"(<w:lvl w:ilvl="2"><w:numFmt w:val="bullet"/></w:lvl>)"
    R"(<w:lvl w:ilvl="+3"><w:numFmt w:val="UpperRoman"/></w:lvl>)"
    R"(<w:lvl w:ilvl="x"><w:numFmt w:val="decimal"/></w:lvl>)"
    R"(</w:abstractNum>)";

TEST(ReadNumbering, LevelsOfLinkedAbstractNumberings) {
  const NumberingMap map = read_numbering(numbering(
      std::string(MIXED_ABSTRACT) +
      R"(<w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0"><w:numFmt w:val="upperRoman"/></w:lvl></w:abstractNum>)"
      R"(<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)"
      R"(<w:num w:numId="2"><w:abstractNumId w:val="0"/></w:num>)"
      R"(<w:num w:numId="2"><w:abstractNumId w:val="1"/></w:num>)"
      R"(<w:num w:numId="3"><w:abstractNumId w:val="9"/></w:num>)"));
  // Numbering 3 points to abstract numbering 9, which is not defined, so it adds nothing.
  // Numbering 2 loses levels 1 to 3 of its first link; the two links are not merged.
  const NumberingMap expected = {
      {{"1", 0}, true}, {{"1", 1}, true}, {{"1", 2}, false}, {{"1", 3}, false},
      // A later link for the same numbering id replaces the earlier one.
      {{"2", 0}, true},
  };
  EXPECT_EQ(map, expected);
}

TEST(ReadNumbering, LaterFormatOfTheSameLevelWins) {
  // Word 2010 writes a custom format in an alternate-content choice and a plain one as fallback.
  const NumberingMap map = read_numbering(numbering(
      R"(<w:abstractNum w:abstractNumId="4"><w:lvl w:ilvl="0">)"
      R"(<mc:AlternateContent><mc:Choice Requires="w14"><w:numFmt w:val="custom" w:format="001"/></mc:Choice>)"
      R"(<mc:Fallback><w:numFmt w:val="decimal"/></mc:Fallback></mc:AlternateContent>)"
      R"(</w:lvl></w:abstractNum><w:num w:numId="7"><w:abstractNumId w:val="4"/></w:num>)"));
  EXPECT_EQ(map, (NumberingMap{{{"7", 0}, true}}));
}

TEST(ReadNumbering, KeepsWhatWasReadBeforeDamage) {
  // The end tag w:nun does not match w:num, but the link inside it has already been read by then.
  const std::string damaged = numbering(
      R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:numFmt w:val="decimal"/></w:lvl></w:abstractNum>)"
      R"(<w:num w:numId="5"><w:abstractNumId w:val="0"/></w:nun>)");
  EXPECT_EQ(read_numbering(damaged), (NumberingMap{{{"5", 0}, true}}));
}

}  // namespace
}  // namespace tovrel
