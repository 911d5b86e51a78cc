#pragma once
// What the window does with the page's unsaved texts when the program ends.

#include "core/app.hpp"
#include "core/result.hpp"

namespace tessoly {

// The page's process stopped: what it had handed over is offered to the page loaded after it.
void page_stopped(App& app);

// Writes the texts the page last handed over (and those of a stopped page not dealt with yet) to the application data folder, when there are
// any, so that the next start offers them back. Called as the program ends.
Status<std::string> keep_unsaved_for_next_run(App& app);

}  // namespace tessoly
