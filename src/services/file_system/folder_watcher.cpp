/*
 * Turns raw change notices from a directory watch into a few settled reports: a rebuilt file tree,
 * the list of modified files, and one notice when the watch limit is hit. The watch's handlers
 * queue into a Channel; a WatcherThread takes the changes out, gathers the files they name, and
 * rebuilds the tree once no change has come for the quiet period. Reports go through the Channel
 * too, so that stopping and reporting exclude each other. FolderWatcher owns the watch and the
 * thread, and must stop the channel, join the thread and drop the watch in that order.
 */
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
  // Ended is returned only once the queued changes and a limit notice still due have been taken;
  // Timeout means that nothing came in time.
  enum class Outcome { Change, LimitReached, Timeout, Ended, Stopped };

  // One thread waits on `wake`, so notify_one is enough, and notifying after the lock is released
  // spares that thread from waking straight into a held mutex.
  void push(DirectoryChange change) {
    {
      std::lock_guard lock(mutex);
      ++received;
      if (stopped) return;  // nobody takes it any more
      changes.push_back(std::move(change));
    }
    wake.notify_one();
  }

  // Keeps the first folder the limit kept unwatched: the watcher tells of it once.
  void limit_reached(platform::WatchLimitReached reached) {
    {
      std::lock_guard lock(mutex);
      if (limit) return;
      limit = std::move(reached);
    }
    wake.notify_one();
  }

  // The limit to tell of, once.
  std::optional<platform::WatchLimitReached> take_limit() {
    std::lock_guard lock(mutex);
    if (!limit || limit_taken) return std::nullopt;
    limit_taken = true;
    return limit;
  }

  // Stays true after take_limit has handed the limit out: taking it sets only `limit_taken`, so
  // later callers can still learn that some folders are not followed.
  bool reached_limit() {
    std::lock_guard lock(mutex);
    return limit.has_value();
  }

  void end() {
    {
      std::lock_guard lock(mutex);
      ended = true;
    }
    wake.notify_one();
  }

  // When this returns, no report is running and none will start, because report() checks `stopped`
  // while it holds the same report_mutex. It must not be called from inside a report: that thread
  // already holds report_mutex, which is not recursive.
  void stop() {
    std::lock_guard reporting(report_mutex);
    {
      std::lock_guard lock(mutex);
      stopped = true;
    }
    wake.notify_one();
  }

  // Runs `report` unless the watcher was stopped; a stop waits for a report under way.
  template <class Report>
  void report(Report&& report) {
    // Only report_mutex is held while the callback runs. The check takes `mutex` briefly and
    // releases it, so the directory watch can go on pushing changes during a slow report.
    std::lock_guard reporting(report_mutex);
    if (!stop_requested()) report();
  }

  bool stop_requested() {
    std::lock_guard lock(mutex);
    return stopped;
  }

  // The queue alone cannot answer this, since changes already taken have left it; hence the
  // running count. An ended watch or a reached limit also counts, as later changes may then go
  // unseen.
  bool received_any() {
    std::lock_guard lock(mutex);
    return received > 0 || ended || limit.has_value();
  }

  // A stop wins over changes still queued: a stopped watcher reports nothing more. The limit
  // comes before the changes, so the user hears of it without waiting for a quiet folder.
  Outcome wait(std::chrono::milliseconds timeout, DirectoryChange& change) {
    std::unique_lock lock(mutex);
    const auto limit_due = [&] { return limit && !limit_taken; };
    // The condition is tested before sleeping and again after each wake-up, so a change pushed
    // before this call is not missed and a spurious wake-up does not return early.
    wake.wait_for(lock, timeout, [&] { return stopped || ended || limit_due() || !changes.empty(); });
    if (stopped) return Outcome::Stopped;
    if (limit_due()) return Outcome::LimitReached;
    if (!changes.empty()) {
      change = std::move(changes.front());
      changes.pop_front();
      return Outcome::Change;
    }
    return ended ? Outcome::Ended : Outcome::Timeout;
  }

  std::mutex report_mutex;  // taken before `mutex`, never after it
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<DirectoryChange> changes;
  std::size_t received = 0;  // every change since the start, taken or not
  std::optional<platform::WatchLimitReached> limit;
  bool limit_taken = false;
  bool ended = false;
  bool stopped = false;
};

namespace {

// Components of `path` below `folder`; all of them when `path` is not below it.
std::vector<std::string_view> components_below(std::string_view path, std::string_view folder) {
  auto components = path_components(path);
  std::size_t skip = starts_with_components(path, folder) ? path_components(folder).size() : 0;
  // An absolute path outside `folder` still begins with the root component, which is not a folder
  // name, so it is dropped. For a path below it, say /w/docs/a.md in /w, the components of /w are
  // skipped, which leaves docs and a.md.
  if (skip == 0 && !components.empty() && components.front() == "/") skip = 1;
  return {components.begin() + static_cast<std::ptrdiff_t>(std::min(skip, components.size())), components.end()};
}

// Runs on the watcher thread; never touches the window, only the reports.
class WatcherThread {
 public:
  WatcherThread(WatcherOptions options, WatcherReports reports, std::shared_ptr<FolderWatcher::Channel> channel,
                platform::DirectoryWatch* watch, std::vector<std::string> left_out)
      : options_(std::move(options)),
        reports_(std::move(reports)),
        channel_(std::move(channel)),
        watch_(watch),
        left_out_(std::move(left_out)) {}

  void run() {
    watch_left_out();
    using Outcome = FolderWatcher::Channel::Outcome;
    bool refresh_due = false;
    for (;;) {
      if (channel_->stop_requested()) {
        log::target("tessoly::services::file_system").debug("Watcher shutdown signal received");
        return;
      }
      DirectoryChange change;
      // With a refresh due, the wait is the quiet period, and each change starts it anew. If that
      // period were 200 ms, changes at 0 and 150 ms would lead to one refresh at about 350 ms, not
      // two.
      const auto timeout = refresh_due ? options_.timings.quiet_period : options_.timings.idle_wait;
      switch (channel_->wait(timeout, change)) {
        case Outcome::Stopped:
          continue;  // logged at the top of the loop
        case Outcome::Ended:
          return;
        case Outcome::LimitReached:
          report_limit();
          break;
        case Outcome::Change:
          // Done for each change, even when a refresh is already due, so that files changed during
          // the quiet period are reported too. A path gathered here also makes needs_refresh true
          // for the same change, so `pending_` does not wait without a refresh to empty it.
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
  // The folders the tree build did not list, watched before any change is looked at (the
  // changes wait in the channel meanwhile).
  void watch_left_out() {
    for (const std::string& folder : left_out_) {
      // Checked between folders, so a stop, whose caller may be joining this thread, waits for one
      // add_tree call at most.
      if (channel_->stop_requested()) return;
      watch_->add_tree(folder);
    }
    left_out_.clear();
  }

  void report_limit() {
    auto limit = channel_->take_limit();
    if (!limit) return;
    log::target("tessoly::services::file_system")
        .warn("The watch limit ({}) was reached at {}: changes there and in some other folders are not followed",
              limit->setting, limit->folder);
    if (reports_.watch_limit_reached) channel_->report([&] { reports_.watch_limit_reached(*limit); });
  }

  // Runs on the watcher thread, so changes that arrive during the build wait in the channel and
  // can start another refresh. The tree is reported before the modified files. If the build fails,
  // only the tree report is left out.
  void refresh() {
    auto tree = build_file_tree(options_.folder, 0, options_.excluded, options_.allow_plain_text);
    if (channel_->stop_requested()) return;
    if (tree && reports_.tree_updated) channel_->report([&] { reports_.tree_updated(*tree); });
    if (pending_.empty()) return;
    // One recorded save swallows the report of one refresh.
    options_.recently_written->paths.with([&](std::set<std::string>& written) {
      // Erasing from `written` both tests for a recorded save and uses it up. With a.md and b.md
      // pending and a.md recorded, only b.md is reported; a later change to a.md is reported
      // unless it has been recorded again.
      std::erase_if(pending_, [&](const std::string& path) { return written.erase(path) > 0; });
    });
    std::vector<std::string> modified(pending_.begin(), pending_.end());
    pending_.clear();
    if (!modified.empty() && reports_.files_modified) channel_->report([&] { reports_.files_modified(modified); });
  }

  WatcherOptions options_;
  WatcherReports reports_;
  std::shared_ptr<FolderWatcher::Channel> channel_;
  platform::DirectoryWatch* watch_;  // outlives the thread
  std::vector<std::string> left_out_;
  std::set<std::string> pending_;
};

}  // namespace

bool skipped_by_path_filters(const std::string& path, const std::string& folder,
                             const std::optional<std::set<std::string>>& excluded) {
  if (auto name = final_name(path); name && name->starts_with('.')) return true;
  if (!excluded || excluded->empty()) return false;
  // Only the components below `folder` are compared. A workspace at /home/build/notes would
  // otherwise have all its changes skipped when "build" is excluded.
  for (std::string_view component : components_below(path, folder)) {
    if (excluded->count(std::string(component)) > 0) return true;
  }
  return false;
}

// Compares the folder's own last name, not its parents' names. Both the watch's handler and
// start_along_build use it, so they leave out the same folders.
bool left_unwatched(const std::string& folder, const std::optional<std::set<std::string>>& excluded) {
  if (!excluded || excluded->empty()) return false;
  auto name = final_name(folder);
  return name && excluded->count(*name) > 0;
}

bool needs_refresh(const DirectoryChange& change, const std::string& folder,
                   const std::optional<std::set<std::string>>& excluded, bool allow_plain_text) {
  // Lost changes: anything may have happened.
  if (change.kind == ChangeKind::Rescan) return true;
  for (const std::string& path : change.paths) {
    if (skipped_by_path_filters(path, folder, excluded)) continue;
    // The name is not tested here: a removed path can no longer be examined to see whether it was
    // a folder, and a new or lost folder changes the tree whatever its name.
    if (change.kind == ChangeKind::Creation || change.kind == ChangeKind::Removal) return true;
    if (is_directory(path)) return true;
    if (auto name = final_name(path); name && is_listed_file_name(*name, allow_plain_text)) return true;
  }
  return false;
}

// `pending` is a set, so a file written several times within one quiet period is reported once.
// Creations and removals add nothing here; they show in the rebuilt tree.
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

namespace {

// The directory watch's handlers: every change, the end and the limit go into `channel`.
platform::DirectoryWatchHandlers handlers_into(const std::shared_ptr<FolderWatcher::Channel>& channel,
                                              const WatcherOptions& options) {
  // Each handler holds its own share of the channel, and the last one its own copy of the excluded
  // names, because `options` is moved into the watcher thread while the watch keeps running.
  return {
      [channel](DirectoryChange change) { channel->push(std::move(change)); },
      [channel] { channel->end(); },
      [channel](const platform::WatchLimitReached& reached) { channel->limit_reached(reached); },
      [excluded = options.excluded](const std::string& folder) { return left_unwatched(folder, excluded); },
  };
}

}  // namespace

Result<std::shared_ptr<FolderWatcher>, std::string> FolderWatcher::start(WatcherOptions options,
                                                                         WatcherReports reports) {
  auto channel = std::make_shared<Channel>();
  auto watch = options.open_watch(options.folder, handlers_into(channel, options));
  if (!watch) return fail(std::move(watch).error());
  return start_thread(std::move(options), std::move(reports), std::move(channel), std::move(*watch), {});
}

// Opens a watch on the root first, then lets the build add each folder just before listing it.
// What the build does not list is gathered for the watcher thread to add afterwards, so the build
// does not wait for those folders.
Result<std::shared_ptr<FolderWatcher>, std::string> FolderWatcher::start_along_build(
    WatcherOptions options, WatcherReports reports, const std::function<void(const TreeWalkObserver&)>& build) {
  auto channel = std::make_shared<Channel>();
  auto watch = options.open_root_watch(options.folder, handlers_into(channel, options));
  if (!watch) return fail(std::move(watch).error());

  // Called from the build's threads.
  std::mutex mutex;
  // Guarded by `mutex`, as several build threads may append at once.
  std::vector<std::string> left_out;
  platform::DirectoryWatch& growing = **watch;
  TreeWalkObserver observer{
      [&](const std::string& path) { growing.add_folder(path); },
      [&](const std::string& path) {
        if (left_unwatched(path, options.excluded)) return;
        std::lock_guard lock(mutex);
        left_out.push_back(path);
      },
      {},
  };
  // `build` must not return while any of its threads can still call the observer: the observer
  // refers to locals of this function, and `options` and `left_out` are moved away next.
  build(observer);
  return start_thread(std::move(options), std::move(reports), std::move(channel), std::move(*watch),
                      std::move(left_out));
}

Result<std::shared_ptr<FolderWatcher>, std::string> FolderWatcher::start_thread(
    WatcherOptions options, WatcherReports reports, std::shared_ptr<Channel> channel,
    std::unique_ptr<platform::DirectoryWatch> watch, std::vector<std::string> left_out) {
  std::shared_ptr<FolderWatcher> watcher(new FolderWatcher());
  watcher->channel_ = channel;
  // The watch is stored before the thread starts, because the thread is given a plain pointer to
  // it.
  watcher->watch_ = std::move(watch);
  try {
    watcher->thread_ = std::thread([thread = std::make_shared<WatcherThread>(std::move(options), std::move(reports),
                                                                             channel, watcher->watch_.get(),
                                                                             std::move(left_out))] { thread->run(); });
  } catch (const std::system_error& error) {
    // The watch is already running and may still push, so the channel is stopped to keep changes
    // from piling up. Returning then destroys `watcher`, which has no thread to join and closes
    // the watch.
    channel->stop();
    return fail(std::string(error.what()));
  }
  return watcher;
}

// Flushes the watch before reading the channel, since the answer comes from what has been received
// so far. A stopped watcher answers true, as it can no longer show that nothing changed.
bool FolderWatcher::changed_since_start() {
  if (watch_) watch_->flush();
  return channel_->received_any() || channel_->stop_requested();
}

bool FolderWatcher::reached_watch_limit() { return channel_->reached_limit(); }

void FolderWatcher::stop_reports() {
  if (channel_) channel_->stop();
}

// The thread uses the watch through a plain pointer, so it is joined before the watch is
// destroyed. Stopping first makes the thread leave its wait at once. The last reference must not
// be dropped from inside a report, as the watcher thread cannot join itself.
FolderWatcher::~FolderWatcher() {
  stop_reports();
  if (thread_.joinable()) thread_.join();
  watch_.reset();
}

}  // namespace tessoly
