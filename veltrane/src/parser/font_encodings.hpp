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

// The text of a glyph name: the Adobe Glyph List, uniXXXX and uXXXX[XX] names, ligature names
// joined by "_", with any suffix after a "." dropped. None for a name none of these know.
std::optional<std::string> glyph_name_to_text(std::string_view name);

}  // namespace veltrane
