/*
 * Turns character codes and glyph names from PDF fonts into text. A named encoding leads to a
 * table from code to character, a TeX encoding and code lead to a short list of strings, and a
 * glyph name is split into components that are looked up one by one or read as hexadecimal. All
 * the data is constant, so the functions share no changing state and can be called in any order.
 * In the results nullopt means that nothing is known, while an empty string is a known sign that
 * stands for no text.
 */
#include "parser/font_encodings.hpp"

#include <algorithm>
#include <iterator>
#include <span>

#include "parser/unicode_text.hpp"

namespace veltrane {
namespace {

// The single-byte encodings of ISO 32000-1 Annex D, as characters. Codes below 0x20 and the
// codes the tables leave empty map to nothing; MacRomanEncoding keeps the Mac OS characters
// outside the Latin set (but not the Apple logo) and has the currency sign at 0xDB.
constexpr CodeTable STANDARD_ENCODING = {
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x2019,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x2018, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x00A1, 0x00A2, 0x00A3, 0x2044, 0x00A5, 0x0192, 0x00A7,
    0x00A4, 0x0027, 0x201C, 0x00AB, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x0000, 0x2013, 0x2020, 0x2021, 0x00B7, 0x0000, 0x00B6, 0x2022,
    0x201A, 0x201E, 0x201D, 0x00BB, 0x2026, 0x2030, 0x0000, 0x00BF,
    0x0000, 0x0060, 0x00B4, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9,
    0x00A8, 0x0000, 0x02DA, 0x00B8, 0x0000, 0x02DD, 0x02DB, 0x02C7,
    0x2014, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x00C6, 0x0000, 0x00AA, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0141, 0x00D8, 0x0152, 0x00BA, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x00E6, 0x0000, 0x0000, 0x0000, 0x0131, 0x0000, 0x0000,
    0x0142, 0x00F8, 0x0153, 0x00DF, 0x0000, 0x0000, 0x0000, 0x0000,
};
// Eight codes stand on each row, so code 0xCA (202 = 25 * 8 + 2) is the third value of row 25
// counted from zero: 0x00A0, the no-break space. Inserting or dropping a value would shift all
// codes after it.
constexpr CodeTable MAC_ROMAN_ENCODING = {
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x0000,
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x2126, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x00A4, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0x0000, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};
// From 0xA0 on this equals Latin-1 except at two codes: 0xA0 gives a plain space and 0xAD a plain
// hyphen. The range 0x80 to 0x9F holds the euro sign, quotes, dashes and some letters, with 0x81,
// 0x8D, 0x8F, 0x90 and 0x9D left empty.
constexpr CodeTable WIN_ANSI_ENCODING = {
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x0000,
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x0000, 0x017D, 0x0000,
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178,
    0x0020, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x002D, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};
// Unlike the three tables above, this one has characters below 0x20: tab, line feed and carriage
// return at 9, 10 and 13, and accents from 0x18 to 0x1F. The euro sign is at 0xA0, and 0x7F, 0x9F
// and 0xAD are empty.
constexpr CodeTable PDF_DOC_ENCODING = {
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0009, 0x000A, 0x0000, 0x0000, 0x000D, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x0000,
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,
    0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,
    0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,
    0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x0000,
    0x20AC, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x0000, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

// MacExpertEncoding holds small capitals and old-style figures without Unicode characters of
// their own; only its punctuation, fractions and ligatures are read.
constexpr CodeTable make_mac_expert() {
  // Value-initialised to zero, the mark for "no character", so a code not assigned below maps to
  // nothing.
  CodeTable table{};
  table[0x20] = 0x0020;
  table[0x2C] = 0x002C;
  table[0x2D] = 0x002D;
  table[0x2E] = 0x002E;
  // This code gives the fraction slash U+2044, not the ASCII slash that the other tables have at
  // 0x2F.
  table[0x2F] = 0x2044;
  // The figures are read as ordinary digits: for digit 7 the entry at 0x37 becomes 0x0037.
  for (int digit = 0; digit < 10; ++digit) table[0x30 + digit] = static_cast<char16_t>(0x30 + digit);
  table[0x3A] = 0x003A;
  table[0x3B] = 0x003B;
  // The fractions follow the encoding's order, not their size: quarters and the half, then the
  // eighths from 0x4A, then the thirds at 0x4E and 0x4F.
  table[0x47] = 0x00BC;
  table[0x48] = 0x00BD;
  table[0x49] = 0x00BE;
  table[0x4A] = 0x215B;
  table[0x4B] = 0x215C;
  table[0x4C] = 0x215D;
  table[0x4D] = 0x215E;
  table[0x4E] = 0x2153;
  table[0x4F] = 0x2154;
  // The ligatures become single characters, U+FB00 to U+FB04, because a table entry holds one code
  // unit; the TeX tables below can spell them out as "ff" or "ffi".
  table[0x56] = 0xFB00;
  table[0x57] = 0xFB01;
  table[0x58] = 0xFB02;
  table[0x59] = 0xFB03;
  table[0x5A] = 0xFB04;
  return table;
}
// Built at compile time with static storage, so standard_encoding can hand out its address like
// those of the literal tables.
constexpr CodeTable MAC_EXPERT_ENCODING = make_mac_expert();

struct GlyphEntry {
  const char* name;
  const char* text;
};

// Must stay sorted by name in byte order, capitals before small letters, because listed_glyph
// searches it by halving. An entry out of place could be missed without any error.
constexpr GlyphEntry GLYPH_LIST[] = {
#include "parser/glyph_list.inc"
};

std::optional<std::string> listed_glyph(std::string_view name) {
  const auto found = std::lower_bound(std::begin(GLYPH_LIST), std::end(GLYPH_LIST), name,
                                      [](const GlyphEntry& entry, std::string_view key) { return std::string_view(entry.name) < key; });
  // lower_bound returns the first entry not below the name, which for an unlisted name is its
  // successor or the end. The end test must come first, as that position cannot be read.
  if (found == std::end(GLYPH_LIST) || std::string_view(found->name) != name) return std::nullopt;
  return std::string(found->text);
}

// Small letters are refused, so "uni00e9" is not read as a code. Empty text passes, which is why
// the callers check the length themselves.
bool is_upper_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// Expects text that is_upper_hex accepted. The callers pass at most six digits, so the value stays
// below 2^24 and cannot overflow.
std::uint32_t hex_value(std::string_view text) {
  std::uint32_t value = 0;
  // "20AC" runs through 2, 32, 522 and 8364, which is 0x20AC. Comparing with '9' is enough to tell
  // digits from letters because in ASCII the digits come first.
  for (const char c : text) value = value * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
  return value;
}

// "uni" followed by groups of four hexadecimal digits, each a BMP character outside the surrogates.
std::optional<std::string> uni_name(std::string_view digits) {
  // The length must be a multiple of four, so "0041" and "00410042" are read and "00412" is
  // refused as a whole.
  if (digits.empty() || digits.size() % 4 != 0 || !is_upper_hex(digits)) return std::nullopt;
  std::string text;
  for (std::size_t start = 0; start < digits.size(); start += 4) {
    const std::uint32_t value = hex_value(digits.substr(start, 4));
    // One unusable group, such as the surrogate D800, rejects the entire name; text gathered from
    // earlier groups is dropped.
    if (!unicode::is_scalar_value(value)) return std::nullopt;
    // Each group adds its character to the same string: "00410042" gives "AB".
    unicode::append_utf8(text, value);
  }
  return text;
}

// "u" followed by four to six hexadecimal digits naming one character.
std::optional<std::string> u_name(std::string_view digits) {
  // The upper bound on the length also keeps hex_value in range. Five digits reach beyond the BMP,
  // as in "1F600".
  if (digits.size() < 4 || digits.size() > 6 || !is_upper_hex(digits)) return std::nullopt;
  const std::uint32_t value = hex_value(digits);
  // Six digits can exceed the last Unicode code point, 10FFFF, so the value needs this test even
  // after the digit check.
  if (!unicode::is_scalar_value(value)) return std::nullopt;
  std::string text;
  unicode::append_utf8(text, value);
  return text;
}

// Names that TeX's fonts use and the Adobe list lacks (or gives a private-use character).
constexpr GlyphEntry TEX_GLYPHS[] = {
    {"angbracketleft", "\u27E8"}, {"angbracketright", "\u27E9"}, {"arrowbothv", "\u2195"},
    {"arrownortheast", "\u2197"}, {"arrowsoutheast", "\u2198"}, {"bardbl", "\u2016"},
    {"ceilingleft", "\u2308"}, {"ceilingright", "\u2309"}, {"circlecopyrt", "\u25EF"},
    {"compwordmark", ""}, {"cwm", ""}, {"diamondmath", "\u22C4"}, {"dotlessj", "\u0237"},
    {"floorleft", "\u230A"}, {"floorright", "\u230B"}, {"followsequal", "\u2AB0"},
    {"follows", "\u227B"}, {"Germandbls", "SS"}, {"greatermuch", "\u226B"},
    {"latticetop", "\u22A4"}, {"lessmuch", "\u226A"}, {"lscript", "\u2113"}, {"mapsto", "\u21A6"},
    {"minusplus", "\u2213"}, {"negationslash", "\u0338"}, {"owner", "\u220B"},
    {"perthousandzero", ""}, {"precedes", "\u227A"}, {"precedesequal", "\u2AAF"},
    {"similarequal", "\u2243"}, {"turnstileleft", "\u22A2"}, {"turnstileright", "\u22A3"},
    {"visiblespace", "\u2423"}, {"asteriskmath", "\u2217"}, {"triangleinv", "\u25BD"},
    {"openbullet", "\u25E6"}, {"unionmulti", "\u228E"}, {"unionsq", "\u2294"},
    {"intersectionsq", "\u2293"}, {"reflexsubsetsq", "\u2291"}, {"reflexsupersetsq", "\u2292"},
    {"tie", "\u0361"}, {"prime", "\u2032"}, {"coproduct", "\u2210"}, {"circledot", "\u2299"},
    {"contintegral", "\u222E"}, {"wreathproduct", "\u2240"}, {"equivasymptotic", "\u224D"},
    {"subsetsqequal", "\u2291"}, {"supersetsqequal", "\u2292"}, {"triangle", "\u25B3"}, {"hat", "\u02C6"},
    {"vextendsingle", "|"}, {"vextenddouble", "\u2016"},
    // The pieces of tall delimiters, which the Adobe list gives private-use characters.
    {"parenlefttp", "\u239B"}, {"parenleftex", "\u239C"}, {"parenleftbt", "\u239D"}, {"parenrighttp", "\u239E"},
    {"parenrightex", "\u239F"}, {"parenrightbt", "\u23A0"}, {"bracketlefttp", "\u23A1"}, {"bracketleftex", "\u23A2"},
    {"bracketleftbt", "\u23A3"}, {"bracketrighttp", "\u23A4"}, {"bracketrightex", "\u23A5"}, {"bracketrightbt", "\u23A6"},
    {"bracelefttp", "\u23A7"}, {"braceleftmid", "\u23A8"}, {"braceleftbt", "\u23A9"}, {"braceex", "\u23AA"},
    {"bracerighttp", "\u23AB"}, {"bracerightmid", "\u23AC"}, {"bracerightbt", "\u23AD"}, {"integralex", "\u23AE"},
    {"arrowvertex", "\u23D0"}, {"radicalbt", "\u23B7"},
};

// TeX's extension font names its operators and accents by size ("summationdisplay",
// "integraltext", "hatwide"): the name without the size names the sign. Its sized delimiters
// ("parenleftbig") stay unread: they hang from a point above the formula's baseline, so their
// text would stand on a line of its own.
constexpr std::string_view TEX_SIZE_SUFFIXES[] = {"display", "text", "widest", "wider", "wide"};

// Scans the list from the start, so TEX_GLYPHS needs no sorting and new entries may go anywhere. A
// listed name with empty text, such as "cwm", returns an empty string and not nullopt.
std::optional<std::string> tex_glyph(std::string_view name) {
  for (const GlyphEntry& entry : TEX_GLYPHS) {
    if (name == entry.name) return std::string(entry.text);
  }
  return std::nullopt;
}

std::optional<std::string> named_sign(std::string_view component) {
  // The TeX list is asked first so that its characters override the private-use ones of the
  // general list, as for "parenlefttp".
  if (auto tex = tex_glyph(component)) return tex;
  return listed_glyph(component);
}

// Reads one component of a glyph name, without underscores or a period suffix. The order of the
// tests matters: whole names come before the "uni" and "u" forms, and size suffixes come last.
std::optional<std::string> component_text(std::string_view component) {
  // "unionsq" shows why this test leads: it begins with "uni", and uni_name would refuse "onsq",
  // but the TeX list already gives U+2294.
  if (auto sign = named_sign(component)) return sign;
  // Has to precede the test for "u", which would also match and pass "ni20AC" to u_name, where it
  // is refused for its letters. The prefix settles the matter: the result is returned even if it
  // is nullopt.
  if (component.starts_with("uni")) return uni_name(component.substr(3));
  if (component.starts_with("u")) return u_name(component.substr(1));
  for (const std::string_view suffix : TEX_SIZE_SUFFIXES) {
    // The strict comparison keeps a non-empty stem, so a component that is just "text" or "wide"
    // is not cut down to nothing.
    if (component.size() > suffix.size() && component.ends_with(suffix)) {
      // "hatwide" loses "wide" and leaves "hat", which the TeX list gives as U+02C6. An unknown
      // stem lets the loop go on, and after the last suffix the component stays unread.
      if (auto sign = named_sign(component.substr(0, component.size() - suffix.size()))) return sign;
    }
  }
  return std::nullopt;
}


// --- TeX's encodings ------------------------------------------------------------------------

struct TexCode {
  // The position in the font, 0 to 255; unsigned so that codes above 127 compare correctly with
  // the code passed to tex_encoding_text.
  unsigned char code;
  // The text for the code, with an empty string for a code that is known but adds no text, such as
  // 23 in T1.
  const char* text;
};

// OT1 (Computer Modern's text fonts): Greek capitals, ligatures, accents' letters, and the
// quotes and dashes set where ASCII has '"', '\', '{' and '|'.
constexpr TexCode OT1_CODES[] = {
    {0, "\u0393"}, {1, "\u0394"}, {2, "\u0398"}, {3, "\u039B"}, {4, "\u039E"}, {5, "\u03A0"}, {6, "\u03A3"},
    {7, "\u03A5"}, {8, "\u03A6"}, {9, "\u03A8"}, {10, "\u03A9"}, {11, "ff"}, {12, "fi"}, {13, "fl"}, {14, "ffi"},
    {15, "ffl"}, {16, "\u0131"}, {17, "\u0237"}, {25, "\u00DF"}, {26, "\u00E6"}, {27, "\u0153"}, {28, "\u00F8"},
    {29, "\u00C6"}, {30, "\u0152"}, {31, "\u00D8"}, {34, "\u201D"}, {39, "\u2019"}, {60, "\u00A1"}, {62, "\u00BF"},
    {92, "\u201C"}, {96, "\u2018"}, {123, "\u2013"}, {124, "\u2014"},
};
// T1 (the Cork encoding): quotes, guillemets and dashes below the space, ligatures, and Latin
// letters above 127 (those from 192 on as in Latin-1 but for 215, 223, 247 and 255).
constexpr TexCode T1_CODES[] = {
    {13, "\u201A"}, {14, "\u2039"}, {15, "\u203A"}, {16, "\u201C"}, {17, "\u201D"}, {18, "\u201E"}, {19, "\u00AB"},
    {20, "\u00BB"}, {21, "\u2013"}, {22, "\u2014"}, {23, ""}, {25, "\u0131"}, {26, "\u0237"}, {27, "ff"}, {28, "fi"},
    {29, "fl"}, {30, "ffi"}, {31, "ffl"}, {39, "\u2019"}, {96, "\u2018"}, {127, "-"},
    {128, "\u0102"}, {129, "\u0104"}, {130, "\u0106"}, {131, "\u010C"}, {132, "\u010E"}, {133, "\u011A"}, {134, "\u0118"},
    {135, "\u011E"}, {136, "\u0139"}, {137, "\u013D"}, {138, "\u0141"}, {139, "\u0143"}, {140, "\u0147"}, {141, "\u014A"},
    {142, "\u0150"}, {143, "\u0154"}, {144, "\u0158"}, {145, "\u015A"}, {146, "\u0160"}, {147, "\u015E"}, {148, "\u0164"},
    {149, "\u0162"}, {150, "\u0170"}, {151, "\u016E"}, {152, "\u0178"}, {153, "\u0179"}, {154, "\u017D"}, {155, "\u017B"},
    {156, "\u0132"}, {157, "\u0130"}, {158, "\u0111"}, {159, "\u00A7"}, {160, "\u0103"}, {161, "\u0105"}, {162, "\u0107"},
    {163, "\u010D"}, {164, "\u010F"}, {165, "\u011B"}, {166, "\u0119"}, {167, "\u011F"}, {168, "\u013A"}, {169, "\u013E"},
    {170, "\u0142"}, {171, "\u0144"}, {172, "\u0148"}, {173, "\u014B"}, {174, "\u0151"}, {175, "\u0155"}, {176, "\u0159"},
    {177, "\u015B"}, {178, "\u0161"}, {179, "\u015F"}, {180, "\u0165"}, {181, "\u0163"}, {182, "\u0171"}, {183, "\u016F"},
    {184, "\u00FF"}, {185, "\u017A"}, {186, "\u017E"}, {187, "\u017C"}, {188, "\u0133"}, {189, "\u00A1"}, {190, "\u00BF"},
    {191, "\u00A3"}, {215, "\u0152"}, {223, "SS"}, {247, "\u0153"}, {255, "\u00DF"},
};
// TS1 (textcomp): the text symbols; its digits are old-style figures.
constexpr TexCode TS1_CODES[] = {
    {13, "'"}, {18, "\u201E"}, {21, "\u2013"}, {22, "\u2014"}, {24, "\u2190"}, {25, "\u2192"}, {39, "'"},
    {45, "="}, {47, "\u2044"}, {60, "\u27E8"}, {61, "\u2212"}, {62, "\u27E9"}, {77, "\u2127"}, {79, "\u25EF"},
    {87, "\u2126"}, {91, "\u27E6"}, {93, "\u27E7"}, {94, "\u2191"}, {95, "\u2193"}, {96, "`"},
    {110, "\u266A"}, {126, "~"}, {127, "="}, {128, "\u02D8"}, {129, "\u02C7"},
    {130, "\u02DD"}, {131, "\u02F5"}, {132, "\u2020"}, {133, "\u2021"}, {134, "\u2016"}, {135, "\u2030"}, {136, "\u2022"},
    {137, "\u2103"}, {138, "$"}, {139, "\u00A2"}, {140, "\u0192"}, {141, "\u20A1"}, {142, "\u20A9"}, {143, "\u20A6"},
    {144, "\u20B2"}, {145, "\u20B1"}, {146, "\u20A4"}, {147, "\u211E"}, {148, "\u203D"}, {149, "\u2E18"}, {150, "\u20AB"},
    {151, "\u2122"}, {152, "\u2031"}, {153, "\u00B6"}, {154, "\u0E3F"}, {155, "\u2116"}, {156, "\u2052"}, {157, "\u212E"},
    {158, "\u25E6"}, {159, "\u2120"}, {160, "\u2045"}, {161, "\u2046"}, {162, "\u00A2"}, {163, "\u00A3"}, {164, "\u00A4"},
    {165, "\u00A5"}, {166, "\u00A6"}, {167, "\u00A7"}, {168, "\u00A8"}, {169, "\u00A9"}, {170, "\u00AA"}, {171, "\U0001F12F"},
    {172, "\u00AC"}, {173, "\u2117"}, {174, "\u00AE"}, {175, "\u00AF"}, {176, "\u00B0"}, {177, "\u00B1"}, {178, "\u00B2"},
    {179, "\u00B3"}, {180, "\u00B4"}, {181, "\u00B5"}, {182, "\u00B6"}, {183, "\u00B7"}, {184, "\u203B"}, {185, "\u00B9"},
    {186, "\u00BA"}, {187, "\u221A"}, {188, "\u00BC"}, {189, "\u00BD"}, {190, "\u00BE"}, {191, "\u20AC"}, {214, "\u00D7"},
    {246, "\u00F7"},
};
// OMS (Computer Modern's math symbols), calligraphic capitals as plain letters.
constexpr TexCode OMS_CODES[] = {
    {0, "\u2212"}, {1, "\u00B7"}, {2, "\u00D7"}, {3, "\u2217"}, {4, "\u00F7"}, {5, "\u22C4"}, {6, "\u00B1"}, {7, "\u2213"},
    {8, "\u2295"}, {9, "\u2296"}, {10, "\u2297"}, {11, "\u2298"}, {12, "\u2299"}, {13, "\u25EF"}, {14, "\u2218"}, {15, "\u2022"},
    {16, "\u224D"}, {17, "\u2261"}, {18, "\u2286"}, {19, "\u2287"}, {20, "\u2264"}, {21, "\u2265"}, {22, "\u2AAF"}, {23, "\u2AB0"},
    {24, "\u223C"}, {25, "\u2248"}, {26, "\u2282"}, {27, "\u2283"}, {28, "\u226A"}, {29, "\u226B"}, {30, "\u227A"}, {31, "\u227B"},
    {32, "\u2190"}, {33, "\u2192"}, {34, "\u2191"}, {35, "\u2193"}, {36, "\u2194"}, {37, "\u2197"}, {38, "\u2198"}, {39, "\u2243"},
    {40, "\u21D0"}, {41, "\u21D2"}, {42, "\u21D1"}, {43, "\u21D3"}, {44, "\u21D4"}, {45, "\u2196"}, {46, "\u2199"}, {47, "\u221D"},
    {48, "\u2032"}, {49, "\u221E"}, {50, "\u2208"}, {51, "\u220B"}, {52, "\u25B3"}, {53, "\u25BD"}, {54, "\u0338"}, {55, ""},
    {56, "\u2200"}, {57, "\u2203"}, {58, "\u00AC"}, {59, "\u2205"}, {60, "\u211C"}, {61, "\u2111"}, {62, "\u22A4"}, {63, "\u22A5"},
    {64, "\u2135"}, {91, "\u222A"}, {92, "\u2229"}, {93, "\u228E"}, {94, "\u2227"}, {95, "\u2228"}, {96, "\u22A2"}, {97, "\u22A3"},
    {98, "\u230A"}, {99, "\u230B"}, {100, "\u2308"}, {101, "\u2309"}, {102, "{"}, {103, "}"}, {104, "\u27E8"}, {105, "\u27E9"},
    {106, "|"}, {107, "\u2016"}, {108, "\u2195"}, {109, "\u21D5"}, {110, "\\"}, {111, "\u2240"}, {112, "\u221A"}, {113, "\u2A3F"},
    {114, "\u2207"}, {115, "\u222B"}, {116, "\u2294"}, {117, "\u2293"}, {118, "\u2291"}, {119, "\u2292"}, {120, "\u00A7"},
    {121, "\u2020"}, {122, "\u2021"}, {123, "\u00B6"}, {124, "\u2663"}, {125, "\u2662"}, {126, "\u2661"}, {127, "\u2660"},
};

// Returns a view of a static array, so nothing is copied and the span does not expire. The lists
// are sparse: 65 has no entry in any of the four.
std::span<const TexCode> tex_codes(TexEncoding encoding) {
  // There is no default label, which lets a compiler warn when a new TexEncoding value is left out
  // here.
  switch (encoding) {
    case TexEncoding::OT1: return OT1_CODES;
    case TexEncoding::T1: return T1_CODES;
    case TexEncoding::TS1: return TS1_CODES;
    case TexEncoding::OMS: return OMS_CODES;
  }
  // Reached only for a value outside the four cases; the empty span then makes the lookup find
  // nothing.
  return {};
}

}  // namespace

// Returns nullopt for a code without an entry, for example the letter codes 65 to 90 in OT1 and
// OMS. A caller has to handle that case itself, since nullopt does not mean the code is blank.
std::optional<std::string> tex_encoding_text(TexEncoding encoding, unsigned char code) {
  // The list must be searched before the Latin-1 rule below, because it holds the exceptions to
  // that rule. T1 code 223 finds "SS" here, while the rule would make it U+00DF.
  for (const TexCode& entry : tex_codes(encoding)) {
    if (entry.code == code) return std::string(entry.text);
  }
  // T1's upper half from 192 on is Latin-1's but for the exceptions above.
  if (encoding == TexEncoding::T1 && code >= 192) {
    std::string text;
    // The code serves directly as the code point: 233 is in no T1 entry and becomes U+00E9,
    // written as the two bytes C3 A9.
    unicode::append_utf8(text, code);
    return text;
  }
  // Also the answer for T1 codes below 192 without an entry, such as 65; the Latin-1 rule is not
  // applied to them.
  return std::nullopt;
}

namespace {
}  // namespace

// Expects the exact name, in matching case and without the leading slash. The pointer refers to
// static data that the caller must not free, and nullptr means the name is none of these five.
const CodeTable* standard_encoding(std::string_view name) {
  // The choice matters even for ASCII codes: 0x27 and 0x60 are the curly quotes U+2019 and U+2018
  // in this table but the straight quote and the grave accent in WinAnsiEncoding.
  if (name == "StandardEncoding") return &STANDARD_ENCODING;
  if (name == "MacRomanEncoding") return &MAC_ROMAN_ENCODING;
  if (name == "MacExpertEncoding") return &MAC_EXPERT_ENCODING;
  if (name == "WinAnsiEncoding") return &WIN_ANSI_ENCODING;
  if (name == "PDFDocEncoding") return &PDF_DOC_ENCODING;
  return nullptr;
}

// Gives the same table as the name "StandardEncoding" does, as a reference, so a caller that wants
// this one needs no null check.
const CodeTable& standard_encoding_table() { return STANDARD_ENCODING; }

// Splits a name such as "uni0041_uni0042" at its underscores and joins the texts of the parts,
// here to "AB". The name comes without its slash.
std::optional<std::string> glyph_name_to_text(std::string_view name) {
  // Drops everything from the first period, so "uni0041.alt" is read as "uni0041". Without a
  // period, find returns npos and substr keeps the whole name.
  name = name.substr(0, name.find('.'));
  // A name that starts with a period, such as ".notdef", is empty by now and has no text.
  if (name.empty()) return std::nullopt;
  std::string text;
  // Tells "no component was known" from "the known components have no text": "cwm" sets it while
  // text stays empty, and the result is then an empty string.
  bool any = false;
  while (true) {
    const std::size_t underscore = name.find('_');
    // For the last component underscore is npos, and substr takes all that is left. An unknown
    // component is passed over and the others still count, so "u0041_u12" gives "A": "12" is too
    // short for u_name.
    if (auto part = component_text(name.substr(0, underscore))) {
      text += *part;
      any = true;
    }
    // Must come before the prefix is removed: npos + 1 wraps to 0, so nothing would be cut off and
    // the loop would not end.
    if (underscore == std::string_view::npos) break;
    name.remove_prefix(underscore + 1);
  }
  // Reached with no text at all when every component failed; the caller can then turn to another
  // source for the character.
  if (!any) return std::nullopt;
  return text;
}

}  // namespace veltrane
