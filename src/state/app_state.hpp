#pragma once
// The one shared state value of the process. Every field has its own lock (see Guarded).

#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "services/gist_cache/gist_cache.hpp"
#include "services/unsaved/unsaved_texts.hpp"
#include "state/guarded.hpp"

namespace tessoly {

class FolderWatcher;
class PreparedRestore;

// Paths the application itself is writing; the watcher thread holds a second handle so it can
// swallow the change events of our own saves.
struct RecentlyWritten {
  Guarded<std::set<std::string>> paths;
};

// The menu bar while zen mode keeps it off the window. The host decides what it holds.
struct SavedMenu {
  int token = 0;
};

struct AppState {
  std::shared_ptr<RecentlyWritten> recently_written = std::make_shared<RecentlyWritten>();
  Guarded<std::optional<std::string>> current_folder;
  Guarded<std::optional<std::set<std::string>>> excluded_dirs;
  Guarded<std::optional<std::vector<std::string>>> font_cache;
  // Replacing or clearing the watcher stops the old watch.
  Guarded<std::shared_ptr<FolderWatcher>> watcher;
  // The start-up's restore of the session's folder, made while the page loads; the first
  // folder command takes it or drops it.
  Guarded<std::shared_ptr<PreparedRestore>> prepared_restore;
  Guarded<std::optional<SavedMenu>> saved_menu;
  Guarded<std::optional<std::string>> github_token;
  Guarded<std::optional<std::string>> github_user;
  Guarded<std::optional<GistCache>> gist_cache;
  // The stop of the sign-in under way, if any: a new sign-in stops the one before it.
  Guarded<std::optional<std::stop_source>> running_sign_in;
  Guarded<bool> show_plain_text{false};
  // What the page last handed over as not yet on disk (it replaces the list each time).
  Guarded<std::vector<UnsavedText>> unsaved_texts;
  // What a page whose process stopped had handed over, offered to the page loaded after it
  // until that page deals with it.
  Guarded<std::optional<std::vector<UnsavedText>>> stopped_page_texts;
};

}  // namespace tessoly
