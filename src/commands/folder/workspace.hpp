#pragma once
// Opening a workspace: the filters from the stored settings, the tree and the folder watcher.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/app.hpp"
#include "core/emit.hpp"
#include "services/file_system/folder_watcher.hpp"

namespace tessoly {

// The two file filters of the stored settings, read in one go.
struct FileFilters {
  // The package-folder names to leave out, or none while excludePackageDirs is off.
  std::optional<std::set<std::string>> excluded;
  bool plain_text = false;
};
FileFilters file_filters_from_settings(const platform::AppDataDir& data_dir);

// Makes `folder` the workspace: sets the folder and its filters, stops the old watcher,
// builds the tree (empty when it cannot be built) and starts a new watcher. Answers the
// OpenedFolder record {folder, tree} as JSON text. The new watcher is started along the tree
// build, so a change made while the tree is built is reported afterwards.
JsonText open_workspace(App& app, const std::string& folder);

// Where a watcher's reports go: the page's "tree:update" and "file:modified". With `open`,
// only while it holds true.
WatcherReports reports_to_page(Host& host, std::shared_ptr<const std::atomic<bool>> open = nullptr);

// A folder's tree with its watch set up along the build (see FolderWatcher::start_along_build);
// the tree is built alone when the folder cannot be watched.
struct WatchedTree {
  std::optional<Result<std::vector<FileNode>, std::string>> tree;
  Result<std::shared_ptr<FolderWatcher>, std::string> watcher = fail(std::string());
  bool untracked_files = false;  // see TreeWalkObserver::untracked_file
};
WatchedTree build_watched_tree(WatcherOptions options, WatcherReports reports, unsigned max_threads = kMaxTreeThreads);

// The OpenedFolder record's text, {folder, tree}; a tree that could not be built is answered
// empty.
std::string opened_folder_text(const std::string& folder, const Result<std::vector<FileNode>, std::string>& tree);

double elapsed_ms(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to);

// For new file filters in `app.state`: builds the open folder's tree with them and replaces the
// watcher by one started along that build, so that what is watched and what a refresh lists
// follow the filters. Answers the tree; none when no folder is open or it cannot be listed.
std::optional<std::vector<FileNode>> rewatch_workspace(App& app);

// Starts watching the open folder with the filters in `state` and stores the watcher there.
// A failure is logged ("Failed to start watcher: {}") and leaves the folder unwatched.
void start_watcher(AppState& state, Host& host, WatcherTimings timings = {});

}  // namespace tessoly
