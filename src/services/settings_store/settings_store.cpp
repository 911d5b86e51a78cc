/*
 * Binds the settings struct to its JSON keys in a single schema, used for the stored file, for
 * command arguments and for writing. Loading resolves the path, parses strictly and falls back to
 * a complete set of defaults with a log line; one bad value therefore discards the others too.
 * Saving returns its failure to the caller instead.
 */
#include "services/settings_store/settings_store.hpp"

#include "core/log.hpp"
#include "services/stored_record/record_schema.hpp"
#include "services/stored_record/stored_file.hpp"

namespace tessoly {
namespace {

using namespace stored_record;

constexpr const char* kLogTarget = "tessoly::services::settings_store";

// showPlainText is the one key that may be absent, and then reads as false; a file lacking another
// key is rejected. An explicit null is refused for showPlainText as well.
constexpr auto kSettingsSchema = record_schema(
    field("editorFont", &AppSettings::editor_font),
    field("previewFont", &AppSettings::preview_font),
    field("fontSize", &AppSettings::font_size),
    field("ligatures", &AppSettings::ligatures),
    field("excludePackageDirs", &AppSettings::exclude_package_dirs),
    field("showPlainText", &AppSettings::show_plain_text, Presence::Defaulted),
    field("defaultViewMode", &AppSettings::default_view_mode),
    field("theme", &AppSettings::theme));

}  // namespace

Result<std::filesystem::path, std::string> settings_path(const platform::AppDataDir& dirs) {
  return dirs.file(kSettingsFileName);
}

Result<AppSettings, std::string> parse_settings(std::string_view text) { return read_record_text(text, kSettingsSchema); }

Result<AppSettings, std::string> read_settings_record(const nlohmann::json& value) {
  return kSettingsSchema.read(argument_node(value));
}

AppSettings load_settings(const platform::AppDataDir& dirs) {
  // The rejection line tells the user why the settings went back to the defaults.
  return load_or_default<AppSettings>(
      settings_path(dirs), parse_settings, log::target(kLogTarget),
      {"No settings file found, using defaults", "Settings file {} is not valid ({}), using defaults"});
}

nlohmann::ordered_json to_ordered_json(const AppSettings& settings) { return kSettingsSchema.write(settings); }

Status<std::string> save_settings(const platform::AppDataDir& dirs, const AppSettings& settings) {
  auto path = settings_path(dirs);
  // Passes on the reason the folder is unknown, before anything is written.
  if (!path) return fail(std::move(path.error()));
  return save_json_record(*path, to_ordered_json(settings));
}

}  // namespace tessoly
