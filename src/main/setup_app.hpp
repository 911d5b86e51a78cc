#pragma once
// The setup step: runs once at start-up, before any command (its menu half on the main thread).

#include <string>

#include "core/app.hpp"

namespace tessoly {

// Starts preparing the restore of the session's last folder, installs the menu, removes the
// stale temporaries of killed record saves, fills the font cache, restores the GitHub token
// and loads the gist cache. Fails only when the menu cannot be
// built; the host then stops.
Status<std::string> setup_app(App& app);

// The two halves of the setup step, after `prepare_restore`. The menu is built on the main
// thread; the rest (the clean-up, the font list, the keyring's token, the gist cache) may run on any thread,
// before any command.
Status<std::string> setup_menu(App& app);
void restore_app_state(App& app);

}  // namespace tessoly
