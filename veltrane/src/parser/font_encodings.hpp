#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

// A single-byte encoding: the character of each code, 0 where the code has none.
using CodeTable = std::array<char16_t, 256>;

// StandardEncoding, MacRomanEncoding, MacExpertEncoding, WinAnsiEncoding or PDFDocEncoding by
// name, or none for any other name.
const CodeTable* standard_encoding(std::string_view name);
const CodeTable& standard_encoding_table();

// TeX's 8-bit encodings: OT1 and T1 for text, TS1 for text symbols, OMS for math symbols.
enum class TexEncoding { OT1, T1, TS1, OMS };

// The text of a code in a TeX encoding where it differs from ASCII, or none (an ASCII code, or
// one the encoding leaves empty or to a font's own design).
std::optional<std::string> tex_encoding_text(TexEncoding encoding, unsigned char code);

// The text of a glyph name: the Adobe Glyph List, uniXXXX and uXXXX[XX] names, ligature names
// joined by "_", with any suffix after a "." dropped. None for a name none of these know.
std::optional<std::string> glyph_name_to_text(std::string_view name);

}  // namespace veltrane
