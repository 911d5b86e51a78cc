// The process entry: logger, start line, context, window, setup step, event loop.

#include <curl/curl.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "commands/command_table.hpp"
#include "commands/folder/prepared_restore.hpp"
#include "commands/import_export/import_export_commands.hpp"
#include "core/log.hpp"
#include "host/gtk_dialogs.hpp"
#include "host/gtk_host.hpp"
#include "main/app_context.hpp"
#include "main/embedded_assets.hpp"
#include "main/main_thread_dialogs.hpp"
#include "main/setup_app.hpp"
#include "state/app_state.hpp"

namespace {

// The task commands' worker threads: the gist commands wait on the network most of the time,
// an import converts its document.
constexpr unsigned kTaskThreads = 4;

bool environment_flag(const char* name) {
  const char* value = std::getenv(name);
  return value && std::string_view(value) == "1";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tessoly;
  // Before any thread starts: libcurl's global set-up is not thread-safe.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // Before any thread starts as well: it changes the environment.
  host::choose_web_painting();
  log::install_from_environment();
  forward_pdf_log();
  log::target("tessoly").info("Tessoly v{} starting", TESSOLY_VERSION);

  AppState state;
  AppContext context =
      build_context_or_exit([] { return generate_context(embedded_assets(), inline_script_hash()); });

  gtk_init(&argc, &argv);
  platform::AppDataDir data_dir = platform::AppDataDir::from_environment();
  host::HostOptions options;
  options.automation = environment_flag("TESSOLY_AUTOMATION");
  options.console_to_stdout = environment_flag("TESSOLY_CONSOLE");
  if (auto folder = data_dir.folder()) options.web_data_dir = (*folder / "webview").string();

  host::GtkHost window(context, options);
  host::GtkDialogs dialogs;
  dialogs.set_parent(window.window());
  platform::LibsecretCredentialStore credentials;
  platform::FontconfigFontQuery fonts;
  platform::GioShellOpener opener;
  auto tasks = make_thread_pool_runtime(kTaskThreads);
  // End-to-end tests answer dialogs and prints from a script; nothing outside opens.
  auto scripted = host::scripted_dialogs_from_environment();
  if (scripted) {
    window.set_print_target([&scripted](const std::string& name) { return scripted->next_print_target(name); });
  }
  platform::Dialogs& used_dialogs = scripted ? static_cast<platform::Dialogs&>(*scripted) : dialogs;
  platform::ShellOpener& used_opener = scripted ? static_cast<platform::ShellOpener&>(*scripted) : opener;
  MainThreadDialogs dialogs_from_any_thread(used_dialogs, window, tasks->stop_token());
  App app{state, window, data_dir, credentials, fonts, used_opener, dialogs_from_any_thread, *tasks};
  const CommandTable commands = build_command_table();
  window.attach(app, commands);

  // The web process starts and loads the page while the setup step runs; no command runs
  // before the setup step is done. Only the menu is built here: the rest (the keyring's D-Bus
  // call above all, tens of milliseconds) runs on a worker, as the web process's launch needs
  // the main loop and every millisecond it is held delays the page.
  window.load_page();
  prepare_restore(app);
  if (auto menu = setup_menu(app); !menu) {
    std::fprintf(stderr, "setup failed: %s\n", menu.error().c_str());
    return 1;
  }
  tasks->spawn([&app, &window] {
    restore_app_state(app);
    window.post_to_main([&window] { window.start_commands(); });
  });
  window.close_on_termination_signals();
  window.show();
  gtk_main();
  // Ends every wait and transfer of the gist commands, so the pool's join below is quick.
  tasks->request_stop();
  // The watcher thread reports to the window: stop it before the window goes.
  state.watcher.set(nullptr);
  return 0;
}
