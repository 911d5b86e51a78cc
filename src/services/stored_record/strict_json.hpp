#pragma once
// The strict reader every stored record goes through: exactly one JSON value with nothing but
// white space around it, no byte-order mark, and a note of every object in which a key was
// repeated, so that each record reader can reject its own objects while maps keep the last entry.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace tessoly::stored_record {

// The JSON pointer of an object ("" for the outermost one) to the first key repeated in it.
using RepeatedKeys = std::map<std::string, std::string, std::less<>>;

struct ParsedJson;

// An earlier value of a key that the same object gives again. A map keeps the later value but
// must still check the earlier ones, which the file holds all the same.
struct ReplacedValue {
  std::string key;
  std::shared_ptr<const ParsedJson> parsed;  // its pointers are those of the whole text
};

struct ParsedJson {
  nlohmann::json value;  // where a key repeats, the last occurrence is kept
  RepeatedKeys repeated_keys;
  // The pointer of an object to the values its repeated keys replaced, in the text's order.
  std::map<std::string, std::vector<ReplacedValue>, std::less<>> replaced_values;
};

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Fails with a description of the first fault found.
Result<ParsedJson, std::string> parse_strict_json(std::string_view text);

// The pointer of `key` inside the object at `parent`, escaped as JSON pointers require.
std::string child_pointer(std::string_view parent, std::string_view key);
std::string child_pointer(std::string_view parent, std::size_t index);

}  // namespace tessoly::stored_record
