#pragma once
// The installed font families for the settings dialog's font pickers.

#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/font_query.hpp"

namespace tessoly {

inline constexpr std::chrono::milliseconds kFontQueryWait{5000};

// What the pickers offer when the system's list cannot be had, in this order.
inline constexpr std::array<std::string_view, 13> kFallbackFonts{
    "Arial",          "Calibri",         "Cascadia Code", "Consolas",    "Courier New",
    "Fira Code",      "Georgia",         "JetBrains Mono", "Segoe UI",   "Source Code Pro",
    "Times New Roman", "Trebuchet MS",   "Verdana"};

// Always answers a list: the query's families, or a fixed fallback when the query fails,
// yields nothing or takes longer than `wait`.
std::vector<std::string> list_system_fonts(platform::FontQuery& query,
                                           std::chrono::milliseconds wait = kFontQueryWait);

}  // namespace tessoly
