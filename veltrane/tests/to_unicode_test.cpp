/*
 * Feeds small CMap programs to the two readers and checks which codes they map and how strings
 * decode. cmap() wraps each body in the usual frame; parse_to_unicode and read_character_map turn
 * the result into a map, and the matching decode function applies it to bytes. The first reader
 * uses one code length for the whole map, while the second matches codes of differing lengths.
 * Other tests cover malformed input and the limits that keep hostile ranges from exhausting
 * memory.
 */
#include <gtest/gtest.h>

#include "parser/character_map.hpp"
#include "veltrane/to_unicode.hpp"

namespace veltrane {
namespace {

// An empty codespace leaves the whole section out, which is how the tests reach the default code
// length; it does not write an empty range.
std::string cmap(std::string_view codespace, std::string_view body) {
  std::string text = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n";
  if (!codespace.empty()) text += "1 begincodespacerange\n" + std::string(codespace) + "\nendcodespacerange\n";
  return text + std::string(body) + "\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
}

TEST(ToUnicode, CodeLengthComesFromTheFirstCodespaceRange) {
  const struct {
    std::string codespace;
    std::uint8_t length;
  } cases[] = {{"<00> <FF>", 1}, {"<0000> <FFFF>", 2}, {"<000000> <FFFFFF>", 3}, {"", 2}, {"<> <FF>", 1}};
  for (const auto& item : cases) {
    EXPECT_EQ(parse_to_unicode(cmap(item.codespace, "")).code_length, item.length) << item.codespace;
  }
}

TEST(ToUnicode, DecodesOneOrTwoBytesPerCode) {
  // Codes are keyed by number, not by how many digits they are written with, so <41> and <0041>
  // are the same entry.
  const std::string body = "2 beginbfchar\n<41> <0058>\n<0041> <0059>\nendbfchar";
  const ToUnicodeEntry one_byte = parse_to_unicode(cmap("<00> <FF>", body));
  EXPECT_EQ(decode_with_to_unicode(one_byte, "AA"), "YY");  // the later mapping of code 0x41 wins
  const ToUnicodeEntry two_bytes = parse_to_unicode(cmap("<0000> <FFFF>", "1 beginbfchar\n<0041> <0059>\n<0042> <005A>\nendbfchar"));
  // The explicit length keeps the zero bytes, which would otherwise end the string at once. The
  // bytes pair up as 0x0041 and 0x0042.
  EXPECT_EQ(decode_with_to_unicode(two_bytes, std::string("\0A\0B", 4)), "YZ");
  // An odd last byte is looked up as a one-byte code.
  EXPECT_EQ(decode_with_to_unicode(two_bytes, std::string("\0AA", 3)), "YY");
  const ToUnicodeEntry no_codespace = parse_to_unicode(cmap("", "1 beginbfchar\n<0041> <0059>\nendbfchar"));
  EXPECT_EQ(decode_with_to_unicode(no_codespace, std::string("\0A", 2)), "Y");
}

// Codes in mapped must be present with exactly that text, and codes in unmapped must be absent,
// which differs from being mapped to empty text.
struct MapCase {
  std::string body;
  std::vector<std::pair<std::uint32_t, std::string>> mapped;
  std::vector<std::uint32_t> unmapped;
};

TEST(ToUnicode, CharacterAndRangeSections) {
  // A line that cannot be read is skipped and the next one still counts. A destination array
  // shorter than its range leaves the remaining codes unmapped, and a reversed range maps nothing.
  // For code 7, the range section wins over the character section in either order. A leading plus
  // sign is accepted, so <+41> is code 0x41.
  const MapCase cases[] = {
      {"beginbfchar\n<0003> <0020>\nendbfchar", {{3, " "}}, {}},
      {"beginbfchar\n<0041> <D835DC00>\nendbfchar", {{0x41, "\U0001D400"}}, {}},
      {"beginbfchar\n<0041> <D835>\nendbfchar", {}, {0x41}},
      {"beginbfchar\r\n  <0042>   <00660069>  \r\nendbfchar", {{0x42, "fi"}}, {}},
      {"beginbfchar\n<zz> <0041>\n<0043> <0043>\nendbfchar", {{0x43, "C"}}, {}},
      {"beginbfrange\n<0020> <0022> <0041>\nendbfrange", {{0x20, "A"}, {0x21, "B"}, {0x22, "C"}}, {0x23}},
      {"beginbfrange\n<0001> <0003> [<0058> <0059>]\nendbfrange", {{1, "X"}, {2, "Y"}}, {3}},
      {"beginbfrange\n<0005> <0004> <0041>\nendbfrange", {}, {4, 5}},
      {"beginbfrange\n<0001> <0002> <D7FF>\nendbfrange", {{1, "\uD7FF"}}, {2}},  // a surrogate maps nothing
      {"beginbfchar\n<0007> <0041>\nendbfchar\nbeginbfrange\n<0007> <0007> <0042>\nendbfrange", {{7, "B"}}, {}},
      {"beginbfrange\n<0007> <0007> <0042>\nendbfrange\nbeginbfchar\n<0007> <0041>\nendbfchar", {{7, "B"}}, {}},
      {"beginbfchar\n<+41> <+041>\nendbfchar", {{0x41, "A"}}, {}},
  };
  for (const MapCase& item : cases) {
    const ToUnicodeEntry entry = parse_to_unicode(cmap("<0000> <FFFF>", item.body));
    ASSERT_TRUE(entry.map) << item.body;
    for (const auto& [code, text] : item.mapped) {
      ASSERT_TRUE(entry.map->contains(code)) << item.body << " code " << code;
      EXPECT_EQ(entry.map->at(code), text) << item.body;
    }
    for (const std::uint32_t code : item.unmapped) EXPECT_FALSE(entry.map->contains(code)) << item.body << " code " << code;
  }
}

TEST(ToUnicode, HexDestinations) {
  // No value means bad digits or half a surrogate pair; empty text is a valid result, as for "0"
  // and "004". Up to two digits form one character, longer input is read in units of four, and an
  // incomplete last unit is dropped, so "004100" gives just "A".
  const struct {
    std::string hex;
    std::optional<std::string> text;
  } cases[] = {
      {"41", "A"},       {"+4", "\x04"},          {"E9", "\u00E9"},         {"0041", "A"},    {"00410042", "AB"},
      {"004100", "A"},   {"", ""},                {"0", ""},                {"004", ""},      {"D835DC00", "\U0001D400"},
      {"D835", std::nullopt}, {"00G1", std::nullopt}, {"zz", std::nullopt}, {"+041", "A"},
  };
  for (const auto& item : cases) EXPECT_EQ(hex_to_text(item.hex), item.text) << item.hex;
}

// 3,000 lines that each cover every code: the map stops at the codes decoding can reach and at
// its store limit instead of inserting billions of codes.
TEST(ToUnicode, OversizedRangesAreBounded) {
  std::string body = "3000 beginbfrange\n";
  for (int line = 0; line < 3000; ++line) body += "<00000000> <FFFFFFFF> <0041>\n";
  body += "endbfrange";
  const ToUnicodeEntry entry = parse_to_unicode(cmap("<0000> <FFFF>", body));
  ASSERT_TRUE(entry.map);
  // A code's destination is 0x41 plus the code, so codes 0xD7BF to 0xDFBE fall on the 0x800
  // surrogates and are left out. The last code gives 0x41 + 0xFFFF = 0x10040.
  EXPECT_EQ(entry.map->size(), 0x10000u - 0x800u);  // less the codes whose destinations are surrogates
  EXPECT_EQ(entry.map->at(0xFFFF), "\U00010040");
  const ToUnicodeEntry one_byte = parse_to_unicode(cmap("<00> <FF>", body));
  EXPECT_EQ(one_byte.map->size(), 0x100u);

  // This reader keeps an entry for each two-byte code, including those the other one drops, so its
  // count is the full 0x10000.
  const CharacterMap stage_one = read_character_map(cmap("<0000> <FFFF>", body));
  EXPECT_EQ(stage_one.codes.size(), 0x10000u);
}

TEST(ToUnicode, StoresStopAtTheLimitWithRepeatsCounted) {
  std::string body = "beginbfchar\n";
  // The limit counts stores, not distinct codes. Repeating one code uses it all up while the map
  // holds a single entry, so the line for code 2 comes one store too late.
  for (std::size_t line = 0; line < MAX_MAP_STORES; ++line) body += "<0001> <0041>\n";
  body += "<0002> <0042>\nendbfchar";
  const ToUnicodeEntry entry = parse_to_unicode(cmap("<0000> <FFFF>", body));
  EXPECT_TRUE(entry.map->contains(1));
  EXPECT_FALSE(entry.map->contains(2));
}

TEST(CharacterMapReader, CodesOfTheirOwnLengthAndRangesCountingInTheLastUnit) {
  const CharacterMap map = read_character_map(cmap("<00> <FF>",
      "2 beginbfchar\n<01> <0066006C>\n<0102> /space\nendbfchar\n"
      "2 beginbfrange\n<0020> <0022> <0061>\n<0030> <0031> [<0058> <D835DC00>]\nendbfrange"));
  EXPECT_TRUE(map.has_codespace);
  EXPECT_EQ(decode_with_character_map(map, "\x01"), "fl");
  // Codes of two bytes match although the codespace declares one: 00 alone has no entry, so the
  // next byte is added. 0x0021 is the second code of its range and gives 0x61 + 1, "b"; 0x0031
  // takes the second array element.
  EXPECT_EQ(decode_with_character_map(map, std::string("\0\x21\0\x31", 4)), "b\U0001D400");
  // A code that reaches four bytes without a hit, then a leftover byte.
  EXPECT_EQ(decode_with_character_map(map, "\x7F\x7F\x7F\x7F\x7F"), "\uFFFD\uFFFD");
}

}  // namespace
}  // namespace veltrane
