#pragma once
// Saving a file the user chose in a save dialog (an export, or a text that could not be saved
// where it was), which may lie inside the workspace or anywhere else.

#include <string>
#include <string_view>

#include "core/app.hpp"
#include "core/app_error.hpp"

namespace tessoly {

// Saves `bytes` into `chosen` with save_file; through a link, into the file it points to. A
// file inside the workspace is recorded as the application's own write, which the folder
// watcher leaves out of its reports.
AppStatus save_chosen_file(App& app, const std::string& chosen, std::string_view bytes);

}  // namespace tessoly
