#pragma once
// "settings.json": the user's settings, read strictly and saved whole. Nothing is kept in
// memory: every read goes to the file and every save replaces it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

inline constexpr const char* kSettingsFileName = "settings.json";

// The path of "settings.json"; fails when the application data folder is unknown.
Result<std::filesystem::path, std::string> settings_path(const platform::AppDataDir& dirs);

// The stored settings, or the defaults when the file is missing, unreadable or invalid.
AppSettings load_settings(const platform::AppDataDir& dirs);

// Reads a settings record from a stored file's text; the fault's description on failure.
Result<AppSettings, std::string> parse_settings(std::string_view text);
// The same rules for a value already parsed (a command argument).
Result<AppSettings, std::string> read_settings_record(const nlohmann::json& value);

// The record with its keys in their fixed order, as the file, answers and events hold it.
nlohmann::ordered_json to_ordered_json(const AppSettings& settings);

// Replaces "settings.json" with `settings`; the failure's text otherwise.
Status<std::string> save_settings(const platform::AppDataDir& dirs, const AppSettings& settings);

}  // namespace tessoly
