#pragma once
// The installed font families for the settings dialog's font pickers.

#include <chrono>
#include <string>
#include <vector>

#include "platform/font_query.hpp"

namespace tessoly {

inline constexpr std::chrono::milliseconds kFontQueryWait{5000};

// Always answers a list: the query's families, or a fixed fallback when the query fails,
// yields nothing or takes longer than `wait`.
std::vector<std::string> list_system_fonts(platform::FontQuery& query,
                                           std::chrono::milliseconds wait = kFontQueryWait);

}  // namespace tessoly
