#pragma once

// Reading one JSON document for the JSON and notebook converters.

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace tovrel::json_text {

// Containers may nest this deep; the reader itself has no limit, so a pre-scan enforces it.
inline constexpr std::size_t MAX_NESTING = 127;

// The value, or the reader's error text (with line and column) for "invalid JSON: {}". The filter,
// when given, decides as the reader goes which members are kept (the reader's own callback: a
// false answer to a key drops the member and its value); the document is checked whole either way.
std::variant<nlohmann::ordered_json, std::string> parse_document(
    std::string_view text, const nlohmann::ordered_json::parser_callback_t& filter = nullptr);

}  // namespace tovrel::json_text
