#pragma once
// "settings.json": the user's settings, read strictly and saved whole.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "platform/app_data_dir.hpp"

namespace tessoly {

struct AppSettings {
  std::string editor_font = "Consolas";
  std::string preview_font = "Segoe UI";
  std::uint32_t font_size = 14;
  bool ligatures = false;
  bool exclude_package_dirs = true;
  bool show_plain_text = false;
  std::string default_view_mode = "edit";
  std::string theme = "system";
  bool operator==(const AppSettings&) const = default;
};

// The stored settings, or the defaults when the file is missing, unreadable or invalid.
AppSettings load_settings(const platform::AppDataDir& dirs);

}  // namespace tessoly
