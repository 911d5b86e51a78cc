#pragma once

// The first decoding stage's own reader of a font's character map: codes of 1 to 4 bytes, each
// keyed by its length, with destinations as UTF-16 text.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace veltrane {

struct CharacterMap {
  // (code length in bytes, code) to text.
  std::map<std::pair<std::uint8_t, std::uint32_t>, std::string> codes;
  bool has_codespace = false;

  bool empty() const { return codes.empty(); }
  const std::string* find(std::uint8_t length, std::uint32_t code) const;
};

// Reads bfchar and bfrange sections; codes above 0xFFFF from ranges and stores past
// MAX_MAP_STORES are dropped. Never fails.
CharacterMap read_character_map(std::string_view text);

// Reads the bytes as codes of 1 to 4 bytes, each looked up as soon as it is complete.
std::string decode_with_character_map(const CharacterMap& map, std::string_view bytes);

}  // namespace veltrane
