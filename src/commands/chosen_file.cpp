#include "commands/chosen_file.hpp"

#include "services/file_system/file_save.hpp"
#include "services/file_system/path_text.hpp"
#include "services/file_system/workspace_guard.hpp"

namespace tessoly {

AppStatus save_chosen_file(App& app, const std::string& chosen, std::string_view bytes) {
  const std::string target = resolve_path_target(chosen).value_or(chosen);
  SaveOptions options;
  // Outside the workspace no watcher would use the record up, and a later workspace could
  // take it for a write of its own.
  const auto folder = app.state.current_folder.get();
  if (folder && is_absolute_path(chosen) && ensure_in_workspace(chosen, *folder)) {
    options.own_writes = app.state.recently_written.get();
    options.watched_path = chosen;
  }
  return save_file(target, bytes, options);
}

}  // namespace tessoly
