// Feeds the request reader and the JSON library the same text: within the nesting bound both
// read the same value or both refuse it. The library takes a NUL byte for the end of its input
// and may read a value the reader refuses there; nothing else may differ.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json_reader.hpp"

namespace {

using json = nlohmann::json;

bool same_value(const json& a, const json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto item = a.begin(), other = b.begin(); item != a.end(); ++item, ++other) {
      if (item.key() != other.key() || !same_value(*item, *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same_value(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = tessoly::read_json(text);
  if (!read && read.error() == tessoly::JsonReadFault::too_deep) return 0;
  const json expected = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (expected.is_discarded()) {
    if (read) std::abort();
  } else if (!read) {
    if (text.find('\0') == std::string_view::npos) std::abort();
  } else if (!same_value(*read, expected)) {
    std::abort();
  }
  return 0;
}
