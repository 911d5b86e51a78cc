#pragma once
// The window: a GTK 3 window with the native menu bar above a WebKitGTK web view that shows
// the embedded page. The only code (with the dialogs) that knows GTK and WebKit. GtkHost owns
// the window and the view and composes the parts beside it in src/host/, one duty each: the
// page's schemes and command bridge, the guard that keeps the view on the page, the menu bar,
// the window's life (closing, signals, full screen), file drops, printing and the About box.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "core/app.hpp"
#include "core/host.hpp"
#include "host/about_box.hpp"
#include "host/command_bridge.hpp"
#include "host/file_drop.hpp"
#include "host/menu_bar.hpp"
#include "host/page_guard.hpp"
#include "host/page_scheme.hpp"
#include "host/page_window.hpp"
#include "host/print.hpp"
#include "host/window_lifecycle.hpp"
#include "main/app_context.hpp"
#include "main/menu.hpp"

namespace tessoly::host {

struct HostOptions {
  bool automation = false;       // TESSOLY_AUTOMATION=1: WebKitWebDriver may drive the window
  bool console_to_stdout = false;  // TESSOLY_CONSOLE=1: the page's console on standard output
  // Where the web view keeps its local storage (the theme the pre-paint script reads), so it
  // survives a restart; nothing keeps it in memory only.
  std::optional<std::string> web_data_dir;
};

class GtkHost final : public Host {
 public:
  GtkHost(const AppContext& context, HostOptions options);
  ~GtkHost() override;

  // Connects the dispatcher; must be called before the page is loaded.
  void attach(App& app, const CommandTable& commands);
  void load_page();
  void show();
  // Commands the page sent before this call wait until it (the setup step runs while the web
  // process starts and loads the page).
  void start_commands();
  // Logout, shutdown, a closed terminal and Ctrl+C close the window: the page saves its dirty
  // tabs first, and what it cannot save is kept for the next start.
  void close_on_termination_signals();

  // Host
  void deliver_event(const std::string& name, const std::string& payload_json) override;
  void post_to_main(std::function<void()> work) override;
  Status<std::string> install_menu(const std::vector<MenuEntry>& menu) override;
  std::optional<SavedMenu> take_menu_bar() override;
  void restore_menu_bar(SavedMenu menu) override;
  void set_fullscreen(bool fullscreen) override;
  double zoom_level() const override;
  void set_zoom_level(double level) override;

  GtkWindow* window() const { return GTK_WINDOW(page_.window); }

  // Where the page's window.print() goes without a dialog: the PDF file to write for the
  // document named by the page's title, or none to cancel. Unset, GTK's print dialog shows.
  using PrintTarget = host::PrintTarget;
  void set_print_target(PrintTarget next_target);

 private:
  void build_window();
  void build_web_view();
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);

  HostOptions options_;
  PageWindow page_;
  WebKitWebContext* web_context_ = nullptr;
  // The parts, each with one duty; they reach one another only where a duty needs another
  // (the schemes hand bridge requests on, the menu's Quit closes the window).
  CommandBridge bridge_;
  PageSchemes schemes_;
  PageGuard guard_;
  WindowLifecycle lifecycle_;
  MenuBar menu_bar_;
  FileDrop file_drop_;
  Printing printing_;
};

// Whether `dri_dir` (the kernel's /dev/dri) offers a GPU render node ("renderD…").
bool has_gpu_render_node(const std::filesystem::path& dri_dir = "/dev/dri");

// Chooses how the web process paints; call before the first web view exists (it sets the
// environment the web process inherits). Without a GPU, WebKit's GL painting would run on
// Mesa's software rasteriser, a GL context and tile textures in memory for each painting
// thread; Skia's own CPU rasteriser paints the same pages faster and in about 40 MB less with
// one document open. Compositing stays on, so what the page shows does not change. A value
// the user set in the environment is kept.
void choose_web_painting();

}  // namespace tessoly::host
