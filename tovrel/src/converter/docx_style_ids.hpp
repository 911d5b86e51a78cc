#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovrel {

// 1 to 9 for a style id of the form "heading" + number (any letter case; the number as written).
std::optional<std::uint8_t> heading_level_in_style_id(std::string_view style_id);

}  // namespace tovrel
