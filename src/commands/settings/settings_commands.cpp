// get_settings, set_settings, get_session and set_session.

#include <optional>
#include <set>
#include <string>

#include "commands/command_table.hpp"
#include "commands/families.hpp"
#include "commands/folder/workspace.hpp"
#include "core/emit.hpp"
#include "services/file_system/file_tree.hpp"
#include "services/session_store/session_store.hpp"
#include "services/settings_store/settings_store.hpp"

namespace tessoly {
namespace {

bool file_filters_differ(const AppSettings& stored, const AppSettings& saved) {
  return stored.exclude_package_dirs != saved.exclude_package_dirs || stored.show_plain_text != saved.show_plain_text;
}

// Brings the workspace's filters up to date and sends the open folder's rebuilt tree. A
// failed build or emit changes nothing: the settings are saved either way. The watcher is
// started anew with the filters: it keeps its own copy, which decides what it watches and
// what its refreshes list.
void refresh_file_filters(App& app, const AppSettings& settings) {
  std::optional<std::set<std::string>> excluded;
  if (settings.exclude_package_dirs) excluded = skipped_directory_names();
  app.state.excluded_dirs.set(excluded);
  app.state.show_plain_text.set(settings.show_plain_text);
  auto tree = rewatch_workspace(app);
  if (tree) (void)emit_json_text(app.host, "tree:update", tree_json_text(*tree));
}

AppResult<nlohmann::ordered_json> get_settings(App& app, const Args&) {
  return to_ordered_json(load_settings(app.data_dir));
}

AppResult<nlohmann::ordered_json> set_settings(App& app, const Args& args) {
  auto settings = args.object_record("settings", read_settings_record);
  if (!settings) return fail(std::move(settings.error()));
  // The filters are compared with the stored file, not with AppState.
  const AppSettings stored = load_settings(app.data_dir);
  if (auto saved = save_settings(app.data_dir, *settings); !saved) return fail(AppError::message(saved.error()));
  (void)emit(app.host, "settings:changed", to_ordered_json(*settings));
  if (file_filters_differ(stored, *settings)) refresh_file_filters(app, *settings);
  return nullptr;
}

AppResult<nlohmann::ordered_json> get_session(App& app, const Args&) {
  return to_ordered_json(load_session(app.data_dir));
}

AppResult<nlohmann::ordered_json> set_session(App& app, const Args& args) {
  auto session = args.object_record("session", read_session_record);
  if (!session) return fail(std::move(session.error()));
  if (auto saved = save_session(app.data_dir, *session); !saved) return fail(AppError::message(saved.error()));
  return nullptr;
}

}  // namespace

void register_settings_commands(CommandTable& table) {
  table.add("get_settings", get_settings);
  table.add("set_settings", set_settings);
  table.add("get_session", get_session);
  table.add("set_session", set_session);
}

}  // namespace tessoly
