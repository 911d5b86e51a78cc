/*
 * Opens a folder as the workspace: its path and filters go into the app state, its tree becomes
 * the answer, and a watcher reports later changes to the page. Opening takes over a prepared
 * restore where one fits; otherwise a single walk yields both the tree and the watch. The
 * watcher's options are read back from the state, so folder and filters must be stored before one
 * is started. Opening and rewatching silence the old watcher before the new one is built, so two
 * never report side by side.
 */
#include "commands/folder/workspace.hpp"

#include <chrono>

#include "commands/folder/prepared_restore.hpp"
#include "core/emit.hpp"
#include "core/log.hpp"
#include "services/file_system/file_tree.hpp"
#include "services/settings_store/settings_store.hpp"

namespace tessoly {

// The reports keep a reference to `host`, which must outlive the watcher, but share ownership of
// the `open` flag.
WatcherReports reports_to_page(Host& host, std::shared_ptr<const std::atomic<bool>> open) {
  // Runs on the watcher thread; the host moves each event to the main loop. A failed emit
  // is ignored.
  auto closed = [open] { return open && !open->load(); };
  return WatcherReports{
      [&host, closed](const std::vector<FileNode>& tree) {
        if (!closed()) static_cast<void>(emit_json_text(host, "tree:update", tree_json_text(tree)));
      },
      [&host, closed](const std::vector<std::string>& paths) {
        if (!closed()) static_cast<void>(emit(host, "file:modified", nlohmann::ordered_json(paths)));
      },
      [&host, closed](const platform::WatchLimitReached& reached) {
        if (closed()) return;
        static_cast<void>(emit(host, "watch:limit-reached", nlohmann::ordered_json{{"setting", reached.setting}}));
      },
  };
}

// start_along_build gets a callback that builds the tree with the watcher's observer, so
// `made.tree` is filled during that call. The tree and the watcher can fail independently, and
// both results are handed back.
WatchedTree build_watched_tree(WatcherOptions options, WatcherReports reports, unsigned max_threads) {
  WatchedTree made;
  // Atomic because the walk may call back from several threads.
  std::atomic<bool> untracked{false};
  // Copied out first: `options` is moved into the watcher below, while `build` still needs these
  // values during that call and after it.
  const std::string folder = options.folder;
  const auto excluded = options.excluded;
  const bool plain_text = options.allow_plain_text;
  auto build = [&](const TreeWalkObserver* observer) {
    made.tree = build_file_tree(folder, 0, excluded, plain_text, observer, max_threads);
  };
  // The watch and the tree share one walk: each folder is watched before it is listed.
  made.watcher = FolderWatcher::start_along_build(std::move(options), std::move(reports),
                                                  [&](const TreeWalkObserver& observer) {
                                                    // A copy keeps the watcher's other callbacks and
                                                    // adds one that notes untracked files. It lives
                                                    // until `build` returns, as the walk uses it through
                                                    // a pointer.
                                                    TreeWalkObserver noting = observer;
                                                    noting.untracked_file = [&](const std::string&) {
                                                      untracked.store(true, std::memory_order_relaxed);
                                                    };
                                                    build(&noting);
                                                  });
  // Still unset only if the callback never ran. A build that ran and failed has stored its error
  // here and is not repeated.
  if (!made.tree) build(nullptr);
  made.untracked_files = untracked.load();
  return made;
}

std::string opened_folder_text(const std::string& folder, const Result<std::vector<FileNode>, std::string>& tree) {
  // Static, so that the reference below has an object to refer to when the tree failed.
  static const std::vector<FileNode> no_nodes;
  const std::vector<FileNode>& nodes = tree ? *tree : no_nodes;
  std::string text;
  // The fixed parts take 19 characters and the quotes around the folder 2, so 32 leaves 11 for
  // escapes before the text might have to grow.
  text.reserve(folder.size() + tree_json_size_estimate(nodes) + 32);
  text += "{\"folder\":";
  append_json_string(text, folder);
  text += ",\"tree\":";
  append_tree_json(text, nodes);
  text += '}';
  return text;
}

double elapsed_ms(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  // Keeps fractions: 1500 microseconds give 1.5.
  return std::chrono::duration<double, std::milli>(to - from).count();
}

namespace {

// The watcher's copies of the folder and its filters, taken from `state` one lock at a time.
std::optional<WatcherOptions> watcher_options(AppState& state, WatcherTimings timings) {
  auto folder = state.current_folder.get();
  auto excluded = state.excluded_dirs.get();
  const bool plain_text = state.show_plain_text.get();
  if (!folder) return std::nullopt;

  WatcherOptions options;
  options.folder = *folder;
  options.excluded = std::move(excluded);
  options.allow_plain_text = plain_text;
  options.recently_written = state.recently_written;
  options.timings = timings;
  return options;
}

// On failure the state's watcher is left as it is, which after retire_watcher means none.
void keep_watcher(AppState& state, Result<std::shared_ptr<FolderWatcher>, std::string> watcher) {
  if (!watcher) {
    log::target("tessoly::commands::folder").warn("Failed to start watcher: {}", watcher.error());
    return;
  }
  state.watcher.set(std::move(*watcher));
}

// The old watcher reports nothing from here on; the rest of its stop is left to a task, off
// the answer's way.
void retire_watcher(App& app) {
  // The exchange empties the state and takes the old watcher in one step, so nobody can fetch it
  // from there while it is being stopped.
  if (auto old = app.state.watcher.exchange(nullptr)) {
    old->stop_reports();
    // The task takes over this reference and releases it there; `mutable` is needed for the reset.
    app.tasks.spawn([old = std::move(old)]() mutable { old.reset(); });
  }
}

}  // namespace

FileFilters file_filters_from_settings(const platform::AppDataDir& data_dir) {
  const auto settings = load_settings(data_dir);
  FileFilters filters;
  // With the setting off, `excluded` stays without a value, which differs from an empty set.
  if (settings.exclude_package_dirs) filters.excluded = skipped_directory_names();
  filters.plain_text = settings.show_plain_text;
  return filters;
}

JsonText open_workspace(App& app, const std::string& folder) {
  const auto started = std::chrono::steady_clock::now();
  auto [excluded, plain_text] = file_filters_from_settings(app.data_dir);
  // Asked for with the filters just loaded, since a tree prepared under other filters would not
  // suit this opening.
  auto prepared = take_prepared_restore(app, folder, excluded, plain_text);

  // Each field under its own lock, in this order.
  app.state.current_folder.set(folder);
  app.state.excluded_dirs.set(excluded);
  app.state.show_plain_text.set(plain_text);
  retire_watcher(app);
  const auto stopped = std::chrono::steady_clock::now();

  if (prepared) {
    // Its reports reach the page from here on; nothing has changed since its watch began.
    prepared->handed_over->store(true);
    app.state.watcher.set(std::move(prepared->watcher));
    // Logged before the return, because the answer's size can no longer be read once its text is
    // moved out.
    log::target("tessoly::commands::folder")
        .debug("Opened {} as prepared: tree and watch {:.1f} ms, answer text {:.1f} ms while the page loaded; "
               "taken in {:.1f} ms ({} bytes)",
               folder, prepared->tree_ms, prepared->text_ms, elapsed_ms(started, std::chrono::steady_clock::now()),
               prepared->answer.text.size());
    return std::move(prepared->answer);
  }

  auto options = watcher_options(app.state, {});
  // The options are present, as the folder was stored above. The walk runs on this thread's time,
  // so the answer waits for it.
  WatchedTree made = build_watched_tree(std::move(*options), reports_to_page(app.host));
  keep_watcher(app.state, std::move(made.watcher));
  const auto built = std::chrono::steady_clock::now();
  // The tree holds a result by now, even if that is an error, which the answer shows as an empty
  // list.
  JsonText answer{opened_folder_text(folder, *made.tree)};
  log::target("tessoly::commands::folder")
      .debug("Opened {}: old watcher stopped in {:.1f} ms, tree and watch {:.1f} ms, answer text {:.1f} ms ({} bytes)",
             folder, elapsed_ms(started, stopped), elapsed_ms(stopped, built),
             elapsed_ms(built, std::chrono::steady_clock::now()), answer.text.size());
  return answer;
}

std::optional<std::vector<FileNode>> rewatch_workspace(App& app) {
  // Taken before the old watcher is retired, so with no folder open nothing is changed.
  auto options = watcher_options(app.state, {});
  if (!options) return std::nullopt;
  retire_watcher(app);
  WatchedTree made = build_watched_tree(std::move(*options), reports_to_page(app.host));
  keep_watcher(app.state, std::move(made.watcher));
  // The outer value is set after the build; this tests the inner result. A watcher that did start
  // is kept even when the tree failed.
  if (!*made.tree) return std::nullopt;
  return std::move(**made.tree);
}

void start_watcher(AppState& state, Host& host, WatcherTimings timings) {
  auto options = watcher_options(state, timings);
  if (!options) return;
  // No tree is built here, and the old watcher is not retired first: it stays in the state until
  // the new one has started and replaces it.
  keep_watcher(state, FolderWatcher::start(std::move(*options), reports_to_page(host)));
}

}  // namespace tessoly
