#pragma once
// Two JSON values alike in every part and in the type of each: the library's own == takes a
// signed 1 for an unsigned one, and a reader that must read as the library does may not.

#include <cstddef>

#include <nlohmann/json.hpp>

namespace tessoly::testing {

inline bool same_typed_json(const nlohmann::json& a, const nlohmann::json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto item = a.begin(), other = b.begin(); item != a.end(); ++item, ++other) {
      if (item.key() != other.key() || !same_typed_json(*item, *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same_typed_json(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace tessoly::testing
