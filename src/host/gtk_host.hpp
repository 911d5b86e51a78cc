#pragma once
// The window: a GTK 3 window with the native menu bar above a WebKitGTK web view that shows
// the embedded page. The only code (with the dialogs) that knows GTK and WebKit.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "core/app.hpp"
#include "core/host.hpp"
#include "main/app_context.hpp"
#include "main/menu.hpp"

namespace tessoly {
struct Reply;
}

namespace tessoly::host {

// While the window closes, the page is asked this often whether it still answers; one that
// did not answer the ask before is not waited for any longer.
inline constexpr guint kCloseSaveWaitMs = 5000;
// A page whose process stops this often within the window below is not loaded again: the
// document it shows would stop it again.
inline constexpr std::size_t kMaxPageReloads = 3;
inline constexpr gint64 kPageReloadWindowUs = 60 * G_USEC_PER_SEC;

// Closing the window asks the user about what cannot be saved; a session that ends (logout,
// shutdown, a closed terminal, Ctrl+C) cannot wait for an answer, so what is left unsaved is
// kept for the next start instead.
enum class CloseMode { Ask, SessionEnd };

inline constexpr const char* kPageScheme = "tessoly";
inline constexpr const char* kPageOrigin = "tessoly://localhost";
inline constexpr const char* kImageScheme = "asset";
// Commands arrive as POST requests to this path of the page's own scheme and are answered as
// the response body, or, when large, through a call of the page (GtkHost::respond_to_page).
inline constexpr const char* kBridgePath = "/bridge";
inline constexpr const char* kPrintMessageName = "tessolyPrint";
// Envelopes at least this long reach the page through one function call rather than as the
// response body (see GtkHost::respond_to_page); below it the body is as quick.
inline constexpr std::size_t kApartEnvelopeBytes = 256 * 1024;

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

  GtkWindow* window() const { return GTK_WINDOW(window_); }

  // Where the page's window.print() goes without a dialog: the PDF file to write, or none to
  // cancel. Unset, GTK's print dialog shows.
  using PrintTarget = std::function<std::optional<std::string>()>;
  void set_print_target(PrintTarget next_target);

 private:
  struct PendingRequest {
    std::string command;
    nlohmann::json args;
    std::optional<std::uint32_t> id;  // the page's request id
    WebKitURISchemeRequest* request;  // one reference, dropped when answered
  };
  struct Accelerator {
    guint key;
    GdkModifierType modifiers;
    std::string id;
  };

  void build_window();
  void build_web_view();
  bool take_expected_page_load(const char* uri);
  void register_schemes();

  // Bridge
  void accept_request(WebKitURISchemeRequest* request);
  void run_queued_requests();
  void run_request(PendingRequest pending);
  void respond_to_page(WebKitURISchemeRequest* request, std::optional<std::uint32_t> id, Reply reply);
  bool request_comes_from_page(WebKitURISchemeRequest* request) const;
  bool view_shows_page() const;

  // Schemes
  static void on_page_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_image_request(WebKitURISchemeRequest* request, gpointer self);

  // Navigation and windows
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
  static gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);

  // Menu and keys
  GtkWidget* build_menu_entry(const MenuEntry& entry);
  void perform_predefined(PredefinedItem item);
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);

  // Closing
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
  void request_close(CloseMode mode);
  void ask_page_to_close(CloseMode mode);
  bool page_says_stay(JSCValue* value) const;
  void watch_page_while_closing();
  void stop_watching_page();
  void finish_close();

  // The page's process
  static gboolean on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  bool may_reload_page();

  // File drops from other programs
  void connect_file_drop();
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint time, gpointer self);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
  static void on_drag_data_received(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData*,
                                    guint info, guint time, gpointer self);
  bool is_outside_file_drag(GdkDragContext* context) const;

  const AppContext& context_;
  HostOptions options_;
  App* app_ = nullptr;
  const CommandTable* commands_ = nullptr;

  GtkWidget* window_ = nullptr;
  GtkWidget* box_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;
  GtkAccelGroup* accel_group_ = nullptr;
  std::vector<Accelerator> accelerators_;

  PrintTarget print_target_;
  // Set by load_page until the navigation it starts is decided: the only one the view takes.
  bool page_load_expected_ = false;

  bool running_request_ = false;
  bool commands_started_ = false;
  std::deque<PendingRequest> queued_;

  bool close_running_ = false;
  CloseMode close_mode_ = CloseMode::Ask;
  bool ping_answered_ = true;
  guint close_watch_ = 0;  // the timer asking the page whether it still answers, while closing
  bool close_finished_ = false;
  std::deque<gint64> page_reloads_;  // monotonic times of the page's reloads after its process stopped
  bool outside_drag_active_ = false;
  bool drop_pending_ = false;
  int drop_x_ = 0;
  int drop_y_ = 0;
};

// The window's icon as a pixbuf (one reference, the caller's).
GdkPixbuf* application_icon(const AppContext& context);

// The About box, with the application icon as its logo.
GtkWidget* build_about_dialog(const AppContext& context);

// Turns a text/uri-list into absolute local paths (non-file URIs are left out).
std::vector<std::string> paths_from_uri_list(const std::vector<std::string>& uris);

// "CmdOrCtrl+Shift+L" to a GTK key and modifiers; false when it cannot be read.
bool parse_accelerator(std::string_view text, guint& key, GdkModifierType& modifiers);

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
