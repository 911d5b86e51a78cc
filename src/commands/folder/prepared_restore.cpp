#include "commands/folder/prepared_restore.hpp"

#include <sys/stat.h>

#include <utility>

#include "commands/folder/workspace.hpp"
#include "core/log.hpp"
#include "services/file_system/file_tree.hpp"
#include "services/file_system/path_text.hpp"
#include "services/session_store/session_store.hpp"

namespace tessoly {

std::optional<FolderIdentity> folder_identity(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FolderIdentity{info.st_dev, info.st_ino};
}

PreparedRestore::~PreparedRestore() {
  expiry_.request_stop();
  if (expiry_.joinable()) expiry_.join();
}

void PreparedRestore::finish(std::optional<Ready> ready) {
  const bool made = ready.has_value();
  {
    std::lock_guard lock(mutex_);
    ready_ = std::move(ready);
    building_ = false;
  }
  changed_.notify_all();
  if (!made) return;
  try {
    expiry_ = std::jthread([this](std::stop_token stop) {
      std::optional<Ready> dropped;
      {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, stop, lifetime_, [&] { return !ready_; });
        dropped = std::exchange(ready_, std::nullopt);
      }
      // Its watch and thread end here, with the lock released.
    });
  } catch (const std::system_error&) {
    // Kept until it is taken or the application ends.
  }
}

std::optional<PreparedRestore::Ready> PreparedRestore::take() {
  std::optional<Ready> taken;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !building_; });
    taken = std::exchange(ready_, std::nullopt);
  }
  changed_.notify_all();
  return taken;
}

void prepare_restore(App& app, std::chrono::milliseconds lifetime, WatcherTimings timings) {
  auto folder = load_session(app.data_dir).last_folder;
  if (!folder || contains_nul(*folder) || !folder_identity(*folder)) return;

  WatcherOptions options;
  options.folder = *folder;
  auto filters = file_filters_from_settings(app.data_dir);
  options.excluded = std::move(filters.excluded);
  options.allow_plain_text = filters.plain_text;
  options.recently_written = app.state.recently_written;
  options.timings = timings;

  auto prepared = std::make_shared<PreparedRestore>(lifetime);
  app.state.prepared_restore.set(prepared);
  // A thread of its own: queued behind other tasks, it could keep the page's restore waiting.
  app.tasks.spawn_thread([prepared, options = std::move(options), &host = app.host]() mutable {
    const auto started = std::chrono::steady_clock::now();
    PreparedRestore::Ready ready;
    ready.folder = options.folder;
    ready.excluded = options.excluded;
    ready.plain_text = options.allow_plain_text;
    ready.handed_over = std::make_shared<std::atomic<bool>>(false);
    // Taken before the build: a folder put in its place meanwhile does not pass as this one.
    auto identity = folder_identity(ready.folder);
    WatchedTree made =
        build_watched_tree(std::move(options), reports_to_page(host, ready.handed_over), kPreparedRestoreThreads);
    const auto built = std::chrono::steady_clock::now();
    if (!identity || !made.watcher) {
      prepared->finish(std::nullopt);
      return;
    }
    ready.identity = *identity;
    ready.watcher = std::move(*made.watcher);
    ready.untracked_files = made.untracked_files;
    ready.answer = JsonText{opened_folder_text(ready.folder, *made.tree)};
    ready.tree_ms = elapsed_ms(started, built);
    ready.text_ms = elapsed_ms(built, std::chrono::steady_clock::now());
    prepared->finish(std::move(ready));
  });
}

std::optional<PreparedRestore::Ready> take_prepared_restore(App& app, const std::string& folder,
                                                            const std::optional<std::set<std::string>>& excluded,
                                                            bool plain_text) {
  auto slot = app.state.prepared_restore.exchange(nullptr);
  if (!slot) return std::nullopt;
  auto ready = slot->take();
  if (!ready) return std::nullopt;
  const bool fits = ready->folder == folder && ready->excluded == excluded && ready->plain_text == plain_text &&
                    !ready->untracked_files && folder_identity(folder) == ready->identity &&
                    !ready->watcher->changed_since_start();
  if (fits) return ready;
  log::target("tessoly::commands::folder").debug("The prepared restore of {} does not fit; building afresh", ready->folder);
  // Its watches go before the new build's when they used up the system's: the new watch may
  // then cover more of the folder.
  if (ready->watcher->reached_watch_limit()) return std::nullopt;
  // Closing its watch takes some milliseconds for a large folder.
  app.tasks.spawn([dropped = std::make_shared<PreparedRestore::Ready>(std::move(*ready))]() mutable { dropped.reset(); });
  return std::nullopt;
}

}  // namespace tessoly
