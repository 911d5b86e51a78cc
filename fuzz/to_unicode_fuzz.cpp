// Feeds the ToUnicode character-map reader as the backend does (invalid UTF-8 replaced first),
// then decodes the same bytes as a string shown with the map.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parser/unicode_text.hpp"
#include "veltrane/to_unicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const veltrane::ToUnicodeEntry entry = veltrane::parse_to_unicode(veltrane::unicode::utf8_with_replacements(bytes));
  if (entry.map) (void)veltrane::decode_with_to_unicode(entry, bytes);
  return 0;
}
