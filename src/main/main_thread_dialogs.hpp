#pragma once
// The dialogs as every command sees them: asked for from any thread, shown on the main thread,
// where GTK alone may run. A command on the task pool (an import, whose conversion must not
// hold the window) waits for the user's answer there; the dialog is modal, so at most one
// pool worker waits at a time. Stopping the tasks (the window closing) ends a wait as a cancel.

#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "core/host.hpp"
#include "platform/dialogs.hpp"

namespace tessoly {

class MainThreadDialogs final : public platform::Dialogs {
 public:
  // Built on the main thread: the thread it is built on is the one the dialogs run on.
  MainThreadDialogs(platform::Dialogs& shown, Host& host, std::stop_token stop);

  std::optional<std::string> pick_folder() override;
  std::optional<std::string> pick_open_file(const platform::FileFilter& filter) override;
  std::optional<std::string> pick_save_file(const platform::FileFilter& filter,
                                            const std::string& proposed_name) override;

 private:
  template <class Ask>
  std::optional<std::string> on_main_thread(Ask ask);

  platform::Dialogs& shown_;
  Host& host_;
  std::stop_token stop_;
  std::thread::id main_thread_;
};

}  // namespace tessoly
