// Feeds the request reader and the JSON library the same text: within the nesting bound both
// read the same value or both refuse it. The library takes a NUL byte for the end of its input
// and may read a value the reader refuses there; nothing else may differ.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json_reader.hpp"
#include "support/same_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = tessoly::read_json(text);
  if (!read && read.error() == tessoly::JsonReadFault::too_deep) return 0;
  const nlohmann::json expected = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (expected.is_discarded()) {
    if (read) std::abort();
  } else if (!read) {
    if (text.find('\0') == std::string_view::npos) std::abort();
  } else if (!tessoly::testing::same_typed_json(*read, expected)) {
    std::abort();
  }
  return 0;
}
