#include "commands/folder/workspace.hpp"

#include <chrono>

#include "core/emit.hpp"
#include "core/log.hpp"
#include "services/file_system/file_tree.hpp"
#include "services/settings_store/settings_store.hpp"

namespace tessoly {
namespace {

WatcherReports reports_to_page(Host& host) {
  // Runs on the watcher thread; the host moves each event to the main loop. A failed emit
  // is ignored.
  return WatcherReports{
      [&host](const std::vector<FileNode>& tree) {
        static_cast<void>(emit_json_text(host, "tree:update", tree_json_text(tree)));
      },
      [&host](const std::vector<std::string>& paths) {
        static_cast<void>(emit(host, "file:modified", nlohmann::ordered_json(paths)));
      },
  };
}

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

void keep_watcher(AppState& state, Result<std::shared_ptr<FolderWatcher>, std::string> watcher) {
  if (!watcher) {
    log::target("tessoly::commands::folder").warn("Failed to start watcher: {}", watcher.error());
    return;
  }
  state.watcher.set(std::move(*watcher));
}

const std::vector<FileNode> kNoNodes;

double milliseconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

std::string opened_folder_text(const std::string& folder, const std::vector<FileNode>& tree) {
  std::string text;
  text.reserve(folder.size() + tree_json_size_estimate(tree) + 32);
  text += "{\"folder\":";
  append_json_string(text, folder);
  text += ",\"tree\":";
  append_tree_json(text, tree);
  text += '}';
  return text;
}

}  // namespace

std::optional<std::set<std::string>> excluded_dirs_from_settings(const platform::AppDataDir& data_dir) {
  if (!load_settings(data_dir).exclude_package_dirs) return std::nullopt;
  return skipped_directory_names();
}

bool show_plain_text_from_settings(const platform::AppDataDir& data_dir) {
  return load_settings(data_dir).show_plain_text;
}

JsonText open_workspace(App& app, const std::string& folder) {
  const auto started = std::chrono::steady_clock::now();
  auto excluded = excluded_dirs_from_settings(app.data_dir);
  const bool plain_text = show_plain_text_from_settings(app.data_dir);

  // Each field under its own lock, in this order. The old watcher reports nothing from here
  // on; the rest of its stop is left to a task, off the answer's way.
  app.state.current_folder.set(folder);
  app.state.excluded_dirs.set(excluded);
  app.state.show_plain_text.set(plain_text);
  if (auto old = app.state.watcher.exchange(nullptr)) {
    old->stop_reports();
    app.tasks.spawn([old = std::move(old)]() mutable { old.reset(); });
  }
  const auto stopped = std::chrono::steady_clock::now();

  // The watch and the tree share one walk: each folder is watched before it is listed.
  std::optional<Result<std::vector<FileNode>, std::string>> tree;
  auto build = [&](const TreeWalkObserver* observer) {
    tree.emplace(build_file_tree(folder, 0, excluded, plain_text, observer));
  };
  if (auto options = watcher_options(app.state, {})) {
    keep_watcher(app.state, FolderWatcher::start_along_build(std::move(*options), reports_to_page(app.host),
                                                             [&](const TreeWalkObserver& observer) { build(&observer); }));
  }
  if (!tree) build(nullptr);
  const auto built = std::chrono::steady_clock::now();
  JsonText answer{opened_folder_text(folder, *tree ? **tree : kNoNodes)};
  log::target("tessoly::commands::folder")
      .debug("Opened {}: old watcher stopped in {:.1f} ms, tree and watch {:.1f} ms, answer text {:.1f} ms ({} bytes)",
             folder, milliseconds(started, stopped), milliseconds(stopped, built),
             milliseconds(built, std::chrono::steady_clock::now()), answer.text.size());
  return answer;
}

void start_watcher(AppState& state, Host& host, WatcherTimings timings) {
  auto options = watcher_options(state, timings);
  if (!options) return;
  keep_watcher(state, FolderWatcher::start(std::move(*options), reports_to_page(host)));
}

}  // namespace tessoly
