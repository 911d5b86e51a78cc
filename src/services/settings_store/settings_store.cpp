#include "services/settings_store/settings_store.hpp"

#include "core/log.hpp"
#include "services/stored_record/record_reader.hpp"
#include "services/stored_record/stored_file.hpp"

namespace tessoly {
namespace {

using namespace stored_record;

constexpr const char* kLogTarget = "tessoly::services::settings_store";

ReadResult<AppSettings> read_settings(const JsonNode& node) {
  AppSettings settings;
  ObjectReader fields(node);
  fields.required("editorFont", settings.editor_font, read_text);
  fields.required("previewFont", settings.preview_font, read_text);
  fields.required("fontSize", settings.font_size, read_u32);
  fields.required("ligatures", settings.ligatures, read_flag);
  fields.required("excludePackageDirs", settings.exclude_package_dirs, read_flag);
  fields.optional("showPlainText", settings.show_plain_text, read_flag);
  fields.required("defaultViewMode", settings.default_view_mode, read_text);
  fields.required("theme", settings.theme, read_text);
  return fields.finish(std::move(settings));
}

}  // namespace

Result<std::filesystem::path, std::string> settings_path(const platform::AppDataDir& dirs) {
  return dirs.file(kSettingsFileName);
}

Result<AppSettings, std::string> parse_settings(std::string_view text) { return read_record_text(text, read_settings); }

Result<AppSettings, std::string> read_settings_record(const nlohmann::json& value) {
  return read_settings(argument_node(value));
}

AppSettings load_settings(const platform::AppDataDir& dirs) {
  // The rejection line tells the user why the settings went back to the defaults.
  return load_or_default<AppSettings>(
      settings_path(dirs), parse_settings, log::target(kLogTarget),
      {"No settings file found, using defaults", "Settings file {} is not valid ({}), using defaults"});
}

nlohmann::ordered_json to_ordered_json(const AppSettings& settings) {
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["editorFont"] = settings.editor_font;
  record["previewFont"] = settings.preview_font;
  record["fontSize"] = settings.font_size;
  record["ligatures"] = settings.ligatures;
  record["excludePackageDirs"] = settings.exclude_package_dirs;
  record["showPlainText"] = settings.show_plain_text;
  record["defaultViewMode"] = settings.default_view_mode;
  record["theme"] = settings.theme;
  return record;
}

Status<std::string> save_settings(const platform::AppDataDir& dirs, const AppSettings& settings) {
  auto path = settings_path(dirs);
  if (!path) return fail(std::move(path.error()));
  return save_json_record(*path, to_ordered_json(settings));
}

}  // namespace tessoly
