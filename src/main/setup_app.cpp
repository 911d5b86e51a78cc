#include "main/setup_app.hpp"

#include "commands/folder/prepared_restore.hpp"
#include "commands/fonts/system_fonts.hpp"
#include "core/log.hpp"
#include "main/menu.hpp"
#include "services/file_system/file_save.hpp"
#include "services/file_system/stale_temporaries.hpp"
#include "services/gist_cache/gist_cache.hpp"
#include "services/session_store/session_store.hpp"
#include "services/settings_store/settings_store.hpp"
#include "services/stored_record/stored_file.hpp"

namespace tessoly {
namespace {

void restore_token(App& app) {
  // Any failure, a missing entry included, leaves the user signed out without a word.
  auto token = app.credentials.read();
  if (!token) return;
  log::target("tessoly").info("Found stored GitHub token");
  app.state.github_token.set(std::move(*token));
}

void restore_gist_cache(App& app) {
  GistCache cache = load_gist_cache(app.data_dir);
  if (!cache.gists.empty()) {
    log::target("tessoly").info("Loaded {} cached gists", cache.gists.size());
  }
  app.state.gist_cache.set(std::move(cache));
}

// The temporaries of record saves that were killed before their rename: each record's own
// ("settings.json.tmp") and any of save_file's. The unsaved texts' is kept: one whose rename
// failed may be the only copy left of text that could not be saved.
void remove_stale_record_temporaries(App& app) {
  auto folder = app.data_dir.folder();
  if (!folder) return;
  std::set<std::string> names;
  for (const char* record : {kSettingsFileName, kSessionFileName, kGistCacheFileName}) {
    names.insert(stored_record::temporary_path_for(record).string());
  }
  remove_stale_temporaries(
      folder->string(), [&](std::string_view name) { return names.count(std::string(name)) > 0 || is_save_temporary_name(name); },
      std::chrono::system_clock::now());
}

}  // namespace

Status<std::string> setup_menu(App& app) { return build_app_menu(app.host); }

void restore_app_state(App& app) {
  remove_stale_record_temporaries(app);
  app.state.font_cache.set(list_system_fonts(app.fonts));
  restore_token(app);
  restore_gist_cache(app);
}

Status<std::string> setup_app(App& app) {
  // First: the session's folder is built on a thread of its own while the rest of the setup
  // and the page's load go on.
  prepare_restore(app);
  if (auto menu = setup_menu(app); !menu) return menu;
  restore_app_state(app);
  return done;
}

}  // namespace tessoly
