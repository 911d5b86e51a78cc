#include "services/file_system/folder_watcher.hpp"

#include "services/file_system/file_io.hpp"

#include <sys/stat.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "core/log.hpp"
#include "services/file_system/path_text.hpp"

namespace tessoly {

using platform::ChangeKind;
using platform::DirectoryChange;

// The changes from the directory watch's thread to the watcher thread, and the stop signal.
struct FolderWatcher::Channel {
  enum class Outcome { Change, Timeout, Ended, Stopped };

  void push(DirectoryChange change) {
    {
      std::lock_guard lock(mutex);
      changes.push_back(std::move(change));
    }
    wake.notify_one();
  }

  void end() {
    {
      std::lock_guard lock(mutex);
      ended = true;
    }
    wake.notify_one();
  }

  void stop() {
    {
      std::lock_guard lock(mutex);
      stopped = true;
    }
    wake.notify_one();
  }

  bool stop_requested() {
    std::lock_guard lock(mutex);
    return stopped;
  }

  // A stop wins over changes still queued: a stopped watcher reports nothing more.
  Outcome wait(std::chrono::milliseconds timeout, DirectoryChange& change) {
    std::unique_lock lock(mutex);
    wake.wait_for(lock, timeout, [&] { return stopped || ended || !changes.empty(); });
    if (stopped) return Outcome::Stopped;
    if (!changes.empty()) {
      change = std::move(changes.front());
      changes.pop_front();
      return Outcome::Change;
    }
    return ended ? Outcome::Ended : Outcome::Timeout;
  }

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<DirectoryChange> changes;
  bool ended = false;
  bool stopped = false;
};

namespace {

// Components of `path` below `folder`; all of them when `path` is not below it.
std::vector<std::string_view> components_below(std::string_view path, std::string_view folder) {
  auto components = path_components(path);
  std::size_t skip = starts_with_components(path, folder) ? path_components(folder).size() : 0;
  if (skip == 0 && !components.empty() && components.front() == "/") skip = 1;
  return {components.begin() + static_cast<std::ptrdiff_t>(std::min(skip, components.size())), components.end()};
}

// Runs on the watcher thread; never touches the window, only the reports.
class WatcherThread {
 public:
  WatcherThread(WatcherOptions options, WatcherReports reports, std::shared_ptr<FolderWatcher::Channel> channel)
      : options_(std::move(options)), reports_(std::move(reports)), channel_(std::move(channel)) {}

  void run() {
    using Outcome = FolderWatcher::Channel::Outcome;
    bool refresh_due = false;
    for (;;) {
      if (channel_->stop_requested()) {
        log::target("tessoly::services::file_system").debug("Watcher shutdown signal received");
        return;
      }
      DirectoryChange change;
      const auto timeout = refresh_due ? options_.timings.quiet_period : options_.timings.idle_wait;
      switch (channel_->wait(timeout, change)) {
        case Outcome::Stopped:
          continue;  // logged at the top of the loop
        case Outcome::Ended:
          return;
        case Outcome::Change:
          collect_changed_files(change, options_.folder, options_.excluded, options_.allow_plain_text, pending_);
          // Every change restarts the quiet period, even one that could not start a refresh.
          if (!refresh_due) {
            refresh_due = needs_refresh(change, options_.folder, options_.excluded, options_.allow_plain_text);
          }
          break;
        case Outcome::Timeout:
          if (refresh_due) {
            refresh();
            refresh_due = false;
          }
          break;
      }
    }
  }

 private:
  void refresh() {
    auto tree = build_file_tree(options_.folder, 0, options_.excluded, options_.allow_plain_text);
    if (channel_->stop_requested()) return;
    if (tree && reports_.tree_updated) reports_.tree_updated(*tree);
    if (pending_.empty()) return;
    // One recorded save swallows the report of one refresh.
    options_.recently_written->paths.with([&](std::set<std::string>& written) {
      std::erase_if(pending_, [&](const std::string& path) { return written.erase(path) > 0; });
    });
    std::vector<std::string> modified(pending_.begin(), pending_.end());
    pending_.clear();
    if (!modified.empty() && reports_.files_modified && !channel_->stop_requested()) {
      reports_.files_modified(modified);
    }
  }

  WatcherOptions options_;
  WatcherReports reports_;
  std::shared_ptr<FolderWatcher::Channel> channel_;
  std::set<std::string> pending_;
};

}  // namespace

bool skipped_by_path_filters(const std::string& path, const std::string& folder,
                             const std::optional<std::set<std::string>>& excluded) {
  if (auto name = final_name(path); name && name->starts_with('.')) return true;
  if (!excluded || excluded->empty()) return false;
  for (std::string_view component : components_below(path, folder)) {
    if (excluded->count(std::string(component)) > 0) return true;
  }
  return false;
}

bool needs_refresh(const DirectoryChange& change, const std::string& folder,
                   const std::optional<std::set<std::string>>& excluded, bool allow_plain_text) {
  // Lost changes: anything may have happened.
  if (change.kind == ChangeKind::Rescan) return true;
  for (const std::string& path : change.paths) {
    if (skipped_by_path_filters(path, folder, excluded)) continue;
    if (change.kind == ChangeKind::Creation || change.kind == ChangeKind::Removal) return true;
    if (is_directory(path)) return true;
    if (auto name = final_name(path); name && is_listed_file_name(*name, allow_plain_text)) return true;
  }
  return false;
}

void collect_changed_files(const DirectoryChange& change, const std::string& folder,
                           const std::optional<std::set<std::string>>& excluded, bool allow_plain_text,
                           std::set<std::string>& pending) {
  if (change.kind != ChangeKind::Modification) return;
  for (const std::string& path : change.paths) {
    auto name = final_name(path);
    if (!name || skipped_by_path_filters(path, folder, excluded)) continue;
    if (is_listed_file_name(*name, allow_plain_text)) pending.insert(path);
  }
}

Result<std::shared_ptr<FolderWatcher>, std::string> FolderWatcher::start(WatcherOptions options,
                                                                         WatcherReports reports) {
  auto channel = std::make_shared<Channel>();
  platform::DirectoryWatchHandlers handlers{
      [channel](DirectoryChange change) { channel->push(std::move(change)); },
      [channel] { channel->end(); },
  };
  auto watch = options.open_watch(options.folder, std::move(handlers));
  if (!watch) return fail(std::move(watch).error());

  std::shared_ptr<FolderWatcher> watcher(new FolderWatcher());
  watcher->channel_ = channel;
  watcher->watch_ = std::move(*watch);
  try {
    watcher->thread_ = std::thread([thread = std::make_shared<WatcherThread>(std::move(options), std::move(reports),
                                                                             channel)] { thread->run(); });
  } catch (const std::system_error& error) {
    return fail(std::string(error.what()));
  }
  return watcher;
}

FolderWatcher::~FolderWatcher() {
  if (channel_) channel_->stop();
  if (thread_.joinable()) thread_.join();
  watch_.reset();
}

}  // namespace tessoly
