#pragma once
// The one writer of the stored files: members in the order they were put into the value, two
// spaces per level, "[]" and "{}" for empty containers, and no line feed after the last brace.

#include <string>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace tessoly::stored_record {

// The shortest decimal text that reads back as `value`, with ".0" on a whole number
// ("12.0", "3.5", "1700000000000.0", "1e+20"); "null" when the value is not finite.
std::string format_json_number(double value);

// Fails only when a string holds invalid UTF-8, which no record read from JSON can.
Result<std::string, std::string> write_indented_json(const nlohmann::ordered_json& value);

}  // namespace tessoly::stored_record
