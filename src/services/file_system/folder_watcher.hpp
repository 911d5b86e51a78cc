#pragma once
// Keeps the page in step with changes that other programs make in the workspace: collects the
// changes that concern the tree, waits for the folder to be quiet, then reports a fresh tree
// and the changed Markdown files, leaving out the application's own saves.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/result.hpp"
#include "platform/directory_watcher.hpp"
#include "services/file_system/file_tree.hpp"
#include "state/app_state.hpp"

namespace tessoly {

struct WatcherTimings {
  // How long the folder must be quiet before a refresh: a burst of writes gives one refresh.
  std::chrono::milliseconds quiet_period{300};
  // The longest wait while nothing is due.
  std::chrono::milliseconds idle_wait{1000};
};

// Where the watcher's reports go; called on the watcher thread.
struct WatcherReports {
  std::function<void(const std::vector<FileNode>&)> tree_updated;
  std::function<void(const std::vector<std::string>&)> files_modified;
  // Once per watcher, for the first folder the system's watch limit kept unwatched.
  std::function<void(const platform::WatchLimitReached&)> watch_limit_reached;
};

struct WatcherOptions {
  std::string folder;
  // Copies taken when the watcher starts; a later settings change needs a new watcher. The
  // excluded folders are not watched at all: no change in them can start a refresh.
  std::optional<std::set<std::string>> excluded;
  bool allow_plain_text = false;
  std::shared_ptr<RecentlyWritten> recently_written;
  WatcherTimings timings;
  platform::DirectoryWatchFactory open_watch = platform::watch_directory_tree;
  // The watch of start_along_build: the folder alone, the build adds the rest.
  platform::DirectoryWatchFactory open_root_watch = platform::watch_directory_root;
};

// The running watch on the workspace and its thread. Dropping it stops it; once the
// destructor returns nothing more is reported, not even a pending refresh.
class FolderWatcher {
 public:
  // Fails with the directory watch's text, or when the thread cannot be started.
  static Result<std::shared_ptr<FolderWatcher>, std::string> start(WatcherOptions options, WatcherReports reports);

  // Starts beside the folder's tree build instead of walking the folder again: `build` gets an
  // observer to build the tree with, which watches each folder before the build lists it, so
  // a change made while the build runs is reported like any later one. The folders the tree
  // leaves out but that are watched all the same (dot-named, too deep) are watched by the
  // watcher thread once it runs. `build` is not called when the folder itself cannot be
  // watched; the caller then builds the tree alone. Fails as start does. Reaching the watch
  // limit is no failure: see WatcherReports::watch_limit_reached.
  static Result<std::shared_ptr<FolderWatcher>, std::string> start_along_build(
      WatcherOptions options, WatcherReports reports, const std::function<void(const TreeWalkObserver&)>& build);
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;

  // Stops the reports at once (a report under way is finished first), so that the rest of
  // the stop, joining the thread and closing the watch (some milliseconds for a large
  // folder), can follow on another thread when the watcher is dropped there.
  void stop_reports();
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // Whether the watch has seen any change at all since it started, every change made before
  // the call counted; also true once the watcher stopped or reached the watch limit, since
  // changes may then go unseen.
  bool changed_since_start();

  // Whether the system's watch limit kept a folder of the workspace unwatched.
  bool reached_watch_limit();

  struct Channel;

 private:
  FolderWatcher() = default;
  static Result<std::shared_ptr<FolderWatcher>, std::string> start_thread(
      WatcherOptions options, WatcherReports reports, std::shared_ptr<Channel> channel,
      std::unique_ptr<platform::DirectoryWatch> watch, std::vector<std::string> left_out);

  std::shared_ptr<Channel> channel_;
  std::unique_ptr<platform::DirectoryWatch> watch_;
  std::thread thread_;
};

// The path filters: a path whose own name begins with "." is skipped, and so is one with an
// excluded name among its components below `folder` (the workspace's own ancestors do not
// count, so a workspace inside a folder named "build" is still watched).
bool skipped_by_path_filters(const std::string& path, const std::string& folder,
                             const std::optional<std::set<std::string>>& excluded);

// Whether a folder below the workspace goes unwatched: its own name is excluded (its parent is
// watched, so the names above it are not). Dot-named folders are watched: the creation and
// removal of their entries (a commit in .git) refresh the tree.
bool left_unwatched(const std::string& folder, const std::optional<std::set<std::string>>& excluded);

// Whether a change seen while no refresh is due starts one.
bool needs_refresh(const platform::DirectoryChange& change, const std::string& folder,
                   const std::optional<std::set<std::string>>& excluded, bool allow_plain_text);

// Adds the modified Markdown (or plain-text) files of `change` to `pending`.
void collect_changed_files(const platform::DirectoryChange& change, const std::string& folder,
                           const std::optional<std::set<std::string>>& excluded, bool allow_plain_text,
                           std::set<std::string>& pending);

}  // namespace tessoly
