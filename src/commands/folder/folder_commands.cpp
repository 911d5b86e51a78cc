// The folder commands: open, restore and report the workspace, create and delete folders.

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "commands/command_table.hpp"
#include "commands/families.hpp"
#include "commands/folder/workspace.hpp"
#include "services/file_system/entry_names.hpp"
#include "services/file_system/file_io.hpp"
#include "services/file_system/non_markdown.hpp"
#include "services/file_system/path_text.hpp"
#include "services/file_system/workspace_errors.hpp"
#include "services/file_system/workspace_guard.hpp"

namespace tessoly {
namespace {

namespace errors = workspace_errors;

const JsonText kNoFolder{"null"};

// A file holds no tree, and the root's tree is every mount with /proc and /sys besides: a
// walk and a watch of it would never end well.
AppStatus check_workspace_folder(const std::string& folder) {
  if (!is_directory(folder)) return fail(errors::not_a_directory());
  auto canonical = canonical_path(folder);
  if (canonical && same_components(*canonical, "/")) return fail(errors::workspace_is_file_system_root());
  return done;
}

// The chooser hands back what the user picked; a scripted one may hand back anything.
AppResult<JsonText> open_folder(App& app, const Args&) {
  auto picked = app.dialogs.pick_folder();
  if (!picked) return kNoFolder;
  if (contains_nul(*picked)) return fail(errors::invalid_path());
  if (auto usable = check_workspace_folder(*picked); !usable) return fail(std::move(usable).error());
  return open_workspace(app, *picked);
}

// A folder that is gone answers no folder, as the page's start expects of a deleted one.
AppResult<JsonText> restore_folder(App& app, const Args& args) {
  auto folder_path = args.text("folderPath");
  if (!folder_path) return fail(std::move(folder_path).error());
  if (contains_nul(*folder_path)) return fail(errors::invalid_path());
  struct stat info {};
  if (::stat(folder_path->c_str(), &info) != 0) return kNoFolder;
  if (auto usable = check_workspace_folder(*folder_path); !usable) return fail(std::move(usable).error());
  return open_workspace(app, *folder_path);
}

AppResult<nlohmann::ordered_json> get_current_folder(App& app, const Args&) {
  auto folder = app.state.current_folder.get();
  return folder ? nlohmann::ordered_json(*folder) : nlohmann::ordered_json(nullptr);
}

// Separators would make the folder somewhere else than in `dirPath`.
AppStatus check_folder_name(const std::string& name) {
  if (auto fault = name_fault(name)) return fail(errors::folder_name_error(*fault));
  if (name.find_first_of("/\\:") != std::string::npos) return fail(errors::folder_name_invalid_characters());
  return done;
}

AppResult<nlohmann::ordered_json> create_folder(App& app, const Args& args) {
  auto dir_path = args.text("dirPath");
  if (!dir_path) return fail(std::move(dir_path).error());
  auto name = args.text("name");
  if (!name) return fail(std::move(name).error());

  const auto folder = app.state.current_folder.get();
  if (auto valid = validate_workspace_path(*dir_path, folder); !valid) return fail(std::move(valid).error());
  if (auto valid = check_folder_name(*name); !valid) return fail(std::move(valid).error());
  const std::string target = join_path(*dir_path, *name);
  if (entry_exists(target)) return fail(errors::folder_entry_exists());
  if (auto valid = validate_workspace_path(target, folder); !valid) return fail(std::move(valid).error());
  if (::mkdir(target.c_str(), 0777) != 0) return fail(last_os_error());
  return nlohmann::ordered_json(target);
}

AppResult<nlohmann::ordered_json> delete_folder(App& app, const Args& args) {
  auto dir_path = args.text("dirPath");
  if (!dir_path) return fail(std::move(dir_path).error());

  const auto folder = app.state.current_folder.get();
  if (auto valid = validate_workspace_path(*dir_path, folder); !valid) return fail(std::move(valid).error());
  if (!is_directory(*dir_path)) return fail(errors::not_a_directory());
  auto canonical_dir = canonical_path(*dir_path);
  if (!canonical_dir) return fail(last_os_error());
  auto canonical_root = canonical_path(*folder);
  if (!canonical_root) return fail(last_os_error());
  if (same_components(*canonical_dir, *canonical_root)) return fail(errors::cannot_delete_root());
  if (auto found = non_markdown_files(*dir_path)) return fail(non_markdown_error(*found));

  // Removes links inside, never what they point to.
  std::error_code error;
  std::filesystem::remove_all(*dir_path, error);
  if (error) return fail(AppError::io(error));
  return nlohmann::ordered_json(nullptr);
}

}  // namespace

void register_folder_commands(CommandTable& table) {
  table.add_written("open_folder", open_folder);
  table.add_written("restore_folder", restore_folder);
  table.add("get_current_folder", get_current_folder);
  table.add("create_folder", create_folder);
  table.add("delete_folder", delete_folder);
}

}  // namespace tessoly
