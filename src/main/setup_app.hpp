#pragma once
// The setup step: runs once on the main thread when the event loop starts, before any command.

#include <string>

#include "core/app.hpp"

namespace tessoly {

// Starts preparing the restore of the session's last folder, installs the menu, fills the font
// cache, restores the GitHub token and loads the gist cache. Fails only when the menu cannot be
// built; the host then stops.
Status<std::string> setup_app(App& app);

}  // namespace tessoly
