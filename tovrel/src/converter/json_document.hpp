#pragma once

// Reading one JSON document for the JSON and notebook converters.

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace tovrel::json_text {

// Containers may nest this deep; the reader itself has no limit, so a pre-scan enforces it.
inline constexpr std::size_t MAX_NESTING = 127;

// The value, or the reader's error text (with line and column) for "invalid JSON: {}".
std::variant<nlohmann::ordered_json, std::string> parse_document(std::string_view text);

}  // namespace tovrel::json_text
