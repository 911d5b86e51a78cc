#include "commands/folder/workspace.hpp"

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
      [&host](const std::vector<FileNode>& tree) { static_cast<void>(emit(host, "tree:update", to_json(tree))); },
      [&host](const std::vector<std::string>& paths) {
        static_cast<void>(emit(host, "file:modified", nlohmann::ordered_json(paths)));
      },
  };
}

}  // namespace

std::optional<std::set<std::string>> excluded_dirs_from_settings(const platform::AppDataDir& data_dir) {
  if (!load_settings(data_dir).exclude_package_dirs) return std::nullopt;
  return skipped_directory_names();
}

bool show_plain_text_from_settings(const platform::AppDataDir& data_dir) {
  return load_settings(data_dir).show_plain_text;
}

nlohmann::ordered_json open_workspace(App& app, const std::string& folder) {
  auto excluded = excluded_dirs_from_settings(app.data_dir);
  const bool plain_text = show_plain_text_from_settings(app.data_dir);

  // Each field under its own lock, in this order; the old watcher stops when it is dropped.
  app.state.current_folder.set(folder);
  app.state.excluded_dirs.set(excluded);
  app.state.show_plain_text.set(plain_text);
  app.state.watcher.set(nullptr);

  auto tree = build_file_tree(folder, 0, excluded, plain_text);
  start_watcher(app.state, app.host);
  return nlohmann::ordered_json{{"folder", folder}, {"tree", tree ? to_json(*tree) : nlohmann::ordered_json::array()}};
}

void start_watcher(AppState& state, Host& host, WatcherTimings timings) {
  auto folder = state.current_folder.get();
  auto excluded = state.excluded_dirs.get();
  const bool plain_text = state.show_plain_text.get();
  if (!folder) return;

  WatcherOptions options;
  options.folder = *folder;
  options.excluded = std::move(excluded);
  options.allow_plain_text = plain_text;
  options.recently_written = state.recently_written;
  options.timings = timings;
  auto watcher = FolderWatcher::start(std::move(options), reports_to_page(host));
  if (!watcher) {
    log::target("tessoly::commands::folder").warn("Failed to start watcher: {}", watcher.error());
    return;
  }
  state.watcher.set(std::move(*watcher));
}

}  // namespace tessoly
