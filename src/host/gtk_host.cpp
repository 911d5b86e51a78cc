// Builds the window and the view, hands each part what it connects to, and answers the Host
// interface by delegating to the part that owns the duty.

#include "host/gtk_host.hpp"

namespace tessoly::host {
namespace {

// The page-side call that hands one event to the page's listeners. The name and the JSON
// payload travel as arguments, never spliced into the script text.
constexpr const char* kDispatchEventScript =
    "if (window.__tessolyHost && window.__tessolyHost.dispatch) window.__tessolyHost.dispatch(name, payload);";

}  // namespace

// A missing or unreadable directory sets `error`, which ends the loop and gives false. A directory
// with "renderD128" gives true, one with just "card0" false.
bool has_gpu_render_node(const std::filesystem::path& dri_dir) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(dri_dir, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

void choose_web_painting() {
  // Changing the environment is not thread-safe, so this belongs before other threads start.
  if (!has_gpu_render_node()) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
}

// The parts receive `page_` before the window and the view are created, so they may keep the
// reference but must not use those widgets in their constructors. The window is built first
// because build_web_view packs the view into its box. Members are initialised in the order the
// class declares them, which puts `page_` ahead of the parts that refer to it.
GtkHost::GtkHost(const AppContext& context, HostOptions options)
    : options_(options),
      page_{context, *this},
      bridge_(page_),
      schemes_(page_, bridge_),
      lifecycle_(page_, [this] { load_page(); }),
      menu_bar_(page_, lifecycle_),
      file_drop_(page_),
      printing_(page_) {
  build_window();
  build_web_view();
  lifecycle_.connect();
}

GtkHost::~GtkHost() = default;

void GtkHost::build_window() {
  const AppContext& context = page_.context;
  page_.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(page_.window), context.window.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(page_.window), context.window.width, context.window.height);
  // The hint mask names the minimum size alone, so GTK ignores the zeroed fields.
  GdkGeometry geometry{};
  geometry.min_width = context.window.min_width;
  geometry.min_height = context.window.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(page_.window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_role(GTK_WINDOW(page_.window), context.window.label.c_str());

  GdkPixbuf* icon = application_icon(context);
  gtk_window_set_icon(GTK_WINDOW(page_.window), icon);
  // The window holds its own reference to the icon.
  g_object_unref(icon);

  // Needs the window but not the box: the bar itself is packed later, by install.
  menu_bar_.connect();
  page_.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(page_.window), page_.box);
  g_signal_connect(page_.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     // Events still queued for the page are dropped from here on.
                     static_cast<GtkHost*>(self)->page_.view = nullptr;
                     gtk_main_quit();
                   }),
                   this);
}

// Without a data directory the view's storage is ephemeral. With "/data/web" the cache goes to
// "/data/web/cache"; that joined string is a temporary, which lives until the constructor call has
// finished.
void GtkHost::build_web_view() {
  WebKitWebsiteDataManager* data_manager =
      options_.web_data_dir
          ? webkit_website_data_manager_new("base-data-directory", options_.web_data_dir->c_str(),
                                            "base-cache-directory", (*options_.web_data_dir + "/cache").c_str(),
                                            nullptr)
          : webkit_website_data_manager_new_ephemeral();
  web_context_ = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  // The schemes are registered before a view uses the context, so they are known by the time
  // load_page runs.
  schemes_.register_on(web_context_);

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  page_.content_manager = webkit_user_content_manager_new();

  // The context, the content manager and the automation flag can be given only at construction,
  // hence g_object_new with properties.
  page_.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                            "user-content-manager", page_.content_manager,
                                            "is-controlled-by-automation", options_.automation ? TRUE : FALSE,
                                            nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(page_.view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, options_.console_to_stdout);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  // These connect to the view's signals and so have to follow its creation.
  guard_.connect(page_.view);
  printing_.connect();
  file_drop_.connect();

  // Packed from the end and expanding, while the menu bar is packed from the start. The view
  // therefore stays below the bar and takes the remaining height, even though the bar is added
  // later or replaced.
  gtk_box_pack_end(GTK_BOX(page_.box), GTK_WIDGET(page_.view), TRUE, TRUE, 0);
}

// Only the addresses are stored, so both objects must outlive their use through `page_`.
void GtkHost::attach(App& app, const CommandTable& commands) {
  page_.app = &app;
  page_.commands = &commands;
}

void GtkHost::load_page() {
  // The guard is told before the load begins, so that it can expect this navigation.
  guard_.expect_page_load();
  webkit_web_view_load_uri(page_.view, page_url().c_str());
}

void GtkHost::show() {
  gtk_widget_show_all(page_.window);
  // Typing goes to the page at once, without a click into it first.
  gtk_widget_grab_focus(GTK_WIDGET(page_.view));
}

void GtkHost::start_commands() { bridge_.start(); }

void GtkHost::close_on_termination_signals() { lifecycle_.close_on_termination_signals(); }

void GtkHost::set_print_target(PrintTarget next_target) { printing_.set_target(std::move(next_target)); }

// Hands the driver the existing view, so automation drives the same page that the window shows.
WebKitWebView* GtkHost::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  return static_cast<GtkHost*>(self)->page_.view;
}

void GtkHost::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

// ---- Host ---------------------------------------------------------------------------------

void GtkHost::post_to_main(std::function<void()> work) {
  // Idle sources can be added from any thread; the work then runs on the thread of the main loop.
  // The heap copy belongs to the source, whose destroy callback deletes it after the single run,
  // or without a run if the source is removed first.
  auto* job = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        auto* work = static_cast<std::function<void()>*>(data);
        (*work)();
        return G_SOURCE_REMOVE;
      },
      job, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The name and the payload are copied into the job, because the caller's strings may be gone when
// it runs. The view is tested inside the job and not here, since the window can be destroyed in
// between.
void GtkHost::deliver_event(const std::string& name, const std::string& payload_json) {
  post_to_main([this, name, payload_json] {
    if (!page_.view) return;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "name", "s", name.c_str());
    g_variant_dict_insert(&arguments, "payload", "s", payload_json.c_str());
    // The -1 marks the script as null-terminated. The call takes the floating variant, and with no
    // callback given the script's result and errors are not reported back.
    webkit_web_view_call_async_javascript_function(page_.view, kDispatchEventScript, -1,
                                                   g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr,
                                                   nullptr);
  });
}

Status<std::string> GtkHost::install_menu(const std::vector<MenuEntry>& menu) { return menu_bar_.install(menu); }

std::optional<SavedMenu> GtkHost::take_menu_bar() { return menu_bar_.take(); }

// The argument is not needed: whichever bar is installed at this moment is shown, even one
// installed since take_menu_bar.
void GtkHost::restore_menu_bar(SavedMenu) { menu_bar_.restore(); }

void GtkHost::set_fullscreen(bool fullscreen) { lifecycle_.set_fullscreen(fullscreen); }

// This and set_zoom_level need the view, which is there from construction until the window's
// destroy handler clears it.
double GtkHost::zoom_level() const { return webkit_web_view_get_zoom_level(page_.view); }

void GtkHost::set_zoom_level(double level) { webkit_web_view_set_zoom_level(page_.view, level); }

}  // namespace tessoly::host
