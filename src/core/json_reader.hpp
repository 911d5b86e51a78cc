#pragma once
// JSON text from outside read into a JSON value in one pass, with its nesting bounded as it
// is read. The page's requests go through it: a search sends the paths of every file of the
// tree (1.2 MB for 20,000 files), and the JSON library's own parser took 8-13 ms over that,
// reading one character at a time through its input adapter, after a pass of its own to bound
// the nesting. This reader looks through plain string bytes eight at a time and builds each
// string with one allocation.

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json_nesting.hpp"
#include "core/result.hpp"

namespace tessoly {

enum class JsonReadFault {
  malformed,  // not one well-formed JSON value (with white space, and a byte-order mark, around it)
  too_deep,   // an array or object lies more than the bound deep
};

// The value `text` holds, as nlohmann::json::parse reads it: the same types (an integer
// without a sign is unsigned), the last of a key given twice, UTF-8 checked in strings, a
// number too large for a double refused, numbers read whatever the process's locale.
Result<nlohmann::json, JsonReadFault> read_json(std::string_view text, std::size_t max_depth = kMaxJsonNesting);

}  // namespace tessoly
