// Saves round after round until it is killed, through the commands the page calls:
//   kill_during_save_writer file <workspace> <file> <first round>   write_file of <file>
//   kill_during_save_writer settings <data folder> <first round>    set_settings
// Each round saves round_content(round), as the file or as the settings' editor font.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/command_table.hpp"
#include "main/invoke_handler.hpp"
#include "services/settings_store/settings_store.hpp"
#include "support/save_rounds.hpp"
#include "support/test_app.hpp"

using namespace tessoly;
using namespace tessoly::testing;

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!((mode == "file" && argc == 5) || (mode == "settings" && argc == 4))) {
    std::fprintf(stderr, "usage: kill_during_save_writer file WORKSPACE FILE ROUND | settings DATA_FOLDER ROUND\n");
    return 2;
  }
  AppState state;
  RecordingHost host;
  platform::AppDataDir data_dir(mode == "settings" ? std::optional<std::filesystem::path>(argv[2]) : std::nullopt);
  FakeCredentialStore credentials;
  FakeFontQuery fonts;
  FakeShellOpener opener;
  FakeDialogs dialogs;
  InlineTasks tasks;
  App app{state, host, data_dir, credentials, fonts, opener, dialogs, tasks};
  const CommandTable table = build_command_table();
  if (mode == "file") state.current_folder.set(std::string(argv[2]));

  for (std::uint64_t round = std::strtoull(argv[argc - 1], nullptr, 10);; ++round) {
    std::string command = "write_file";
    nlohmann::json args;
    if (mode == "file") {
      args = {{"filePath", argv[3]}, {"content", round_content(round)}};
    } else {
      command = "set_settings";
      AppSettings settings;
      settings.editor_font = round_content(round);
      args = {{"settings", nlohmann::json(to_ordered_json(settings))}};
    }
    std::optional<Reply> reply;
    invoke_handler(app, table, Request{command, args, [&](Reply r) { reply = std::move(r); }});
    host.run_posted();
    host.clear_events();
    if (!reply || !reply->ok) {
      std::fprintf(stderr, "%s failed: %s\n", command.c_str(), reply ? reply->json.c_str() : "no reply");
      return 1;
    }
  }
}
