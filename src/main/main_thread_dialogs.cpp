/*
 * Lets a command on any thread ask for a path and block until it has one. The three pick methods
 * differ only in the dialog they call; on_main_thread decides whether to call it directly or to
 * post it and wait for an answer or a stop.
 */
#include "main/main_thread_dialogs.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace tessoly {
namespace {

// Shared with the posted dialog, which may answer after the asker stopped waiting.
struct PendingAnswer {
  std::mutex lock;
  std::condition_variable_any answered;
  // The outer optional is empty until the dialog returns; the inner one is empty when the dialog
  // gave no path.
  std::optional<std::optional<std::string>> answer;
};

}  // namespace

MainThreadDialogs::MainThreadDialogs(platform::Dialogs& shown, Host& host, std::stop_token stop)
    : shown_(shown), host_(host), stop_(std::move(stop)), main_thread_(std::this_thread::get_id()) {}

template <class Ask>
std::optional<std::string> MainThreadDialogs::on_main_thread(Ask ask) {
  // Posting and then waiting here would block the very thread that has to run the dialog.
  if (std::this_thread::get_id() == main_thread_) return ask(shown_);
  auto pending = std::make_shared<PendingAnswer>();
  host_.post_to_main([pending, ask = std::move(ask), &shown = shown_]() mutable {
    // Runs before the lock is taken: a stopped waiter needs that lock to return, and would
    // otherwise be held until the dialog closed.
    auto answer = ask(shown);
    std::lock_guard held(pending->lock);
    pending->answer = std::move(answer);
    pending->answered.notify_all();
  });
  std::unique_lock held(pending->lock);
  if (!pending->answered.wait(held, stop_, [&] { return pending->answer.has_value(); })) return std::nullopt;
  return std::move(*pending->answer);
}

std::optional<std::string> MainThreadDialogs::pick_folder() {
  return on_main_thread([](platform::Dialogs& shown) { return shown.pick_folder(); });
}

std::optional<std::string> MainThreadDialogs::pick_open_file(const platform::FileFilter& filter) {
  // The filter is captured by copy because the posted dialog may run after the asker has gone.
  return on_main_thread([filter](platform::Dialogs& shown) { return shown.pick_open_file(filter); });
}

std::optional<std::string> MainThreadDialogs::pick_save_file(const platform::FileFilter& filter,
                                                             const std::string& proposed_name) {
  return on_main_thread(
      [filter, proposed_name](platform::Dialogs& shown) { return shown.pick_save_file(filter, proposed_name); });
}

}  // namespace tessoly
