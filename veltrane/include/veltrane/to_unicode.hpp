#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace veltrane {

using CodeMap = std::unordered_map<std::uint32_t, std::string>;

// A font's ToUnicode map as read once per document; an absent map records that it has none.
struct ToUnicodeEntry {
  std::optional<CodeMap> map;
  std::uint8_t code_length = 2;  // 2: two-byte codes; anything else: single bytes
};

// No map stores more than this many codes, repeats counted: a few hostile range lines could
// otherwise insert millions of codes.
inline constexpr std::size_t MAX_MAP_STORES = std::size_t{1} << 17;

// Reads the code length and the code-to-text map of a ToUnicode text; never fails.
ToUnicodeEntry parse_to_unicode(std::string_view map_text);
// The text a hexadecimal destination stands for (one byte, or UTF-16 big-endian), or none.
std::optional<std::string> hex_to_text(std::string_view hex);
std::string decode_with_to_unicode(const ToUnicodeEntry& entry, std::string_view bytes);

}  // namespace veltrane
