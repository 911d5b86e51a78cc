#include "host/gtk_host.hpp"

#include <fmt/format.h>
#include <glib-unix.h>

#include <csignal>

#include "core/emit.hpp"
#include "core/log.hpp"
#include "host/gtk_dialogs.hpp"
#include "commands/unsaved/unsaved_commands.hpp"
#include "main/bridge_request.hpp"
#include "main/invoke_handler.hpp"
#include "main/workspace_images.hpp"


namespace tessoly::host {
namespace {

std::string page_url() { return std::string(kPageOrigin) + "/index.html"; }

// The page-side call that hands one event to the page's listeners. The name and the JSON
// payload travel as arguments, never spliced into the script text.
constexpr const char* kDispatchEventScript =
    "if (window.__tessolyHost && window.__tessolyHost.dispatch) window.__tessolyHost.dispatch(name, payload);";

}  // namespace

bool has_gpu_render_node(const std::filesystem::path& dri_dir) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(dri_dir, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

void choose_web_painting() {
  if (!has_gpu_render_node()) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
}

GtkHost::GtkHost(const AppContext& context, HostOptions options) : context_(context), options_(options) {
  build_window();
  build_web_view();
}

GtkHost::~GtkHost() = default;

void GtkHost::build_window() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), context_.window.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), context_.window.width, context_.window.height);
  GdkGeometry geometry{};
  geometry.min_width = context_.window.min_width;
  geometry.min_height = context_.window.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_role(GTK_WINDOW(window_), context_.window.label.c_str());

  GdkPixbuf* icon = application_icon(context_);
  gtk_window_set_icon(GTK_WINDOW(window_), icon);
  g_object_unref(icon);

  accel_group_ = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(window_), accel_group_);
  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), box_);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_press), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     // Events still queued for the page are dropped from here on.
                     static_cast<GtkHost*>(self)->view_ = nullptr;
                     gtk_main_quit();
                   }),
                   this);
}

void GtkHost::build_web_view() {
  WebKitWebsiteDataManager* data_manager =
      options_.web_data_dir
          ? webkit_website_data_manager_new("base-data-directory", options_.web_data_dir->c_str(),
                                            "base-cache-directory", (*options_.web_data_dir + "/cache").c_str(),
                                            nullptr)
          : webkit_website_data_manager_new_ephemeral();
  web_context_ = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  register_schemes();

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  content_manager_ = webkit_user_content_manager_new();

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                       content_manager_, "is-controlled-by-automation",
                                       options_.automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, options_.console_to_stdout);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(view_, "print", G_CALLBACK(on_print), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  connect_file_drop();

  gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(view_), TRUE, TRUE, 0);
}

void GtkHost::attach(App& app, const CommandTable& commands) {
  app_ = &app;
  commands_ = &commands;
}

void GtkHost::load_page() {
  page_load_expected_ = true;
  webkit_web_view_load_uri(view_, page_url().c_str());
}

void GtkHost::show() {
  gtk_widget_show_all(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

// ---- Events and the main loop ---------------------------------------------------------

void GtkHost::post_to_main(std::function<void()> work) {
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

void GtkHost::deliver_event(const std::string& name, const std::string& payload_json) {
  post_to_main([this, name, payload_json] {
    if (!view_) return;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "name", "s", name.c_str());
    g_variant_dict_insert(&arguments, "payload", "s", payload_json.c_str());
    webkit_web_view_call_async_javascript_function(view_, kDispatchEventScript, -1, g_variant_dict_end(&arguments),
                                                   nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

// ---- Navigation, new windows, context menu, automation -----------------------------------

gboolean GtkHost::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer raw) {
  auto* self = static_cast<GtkHost*>(raw);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The page holds the user's unsaved work and can reach their files: once shown it never
    // navigates, not even to itself (a document's form, image map or dropped link would
    // reload it or show a bridge answer in its place). Web links go to the browser through
    // open_external; the only navigation taken is the one load_page starts.
    if (!self->take_expected_page_load(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

bool GtkHost::take_expected_page_load(const char* uri) {
  if (!page_load_expected_ || !uri || std::string_view(uri) != page_url()) return false;
  page_load_expected_ = false;
  return true;
}

GtkWidget* GtkHost::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean GtkHost::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  // Keep the editing items; reload, back, forward and "open in new window" would tear the
  // page down or leave it.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* it = items; it; it = it->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
      case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
      case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
      case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
      case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
        break;
      default:
        webkit_context_menu_remove(menu, item);
    }
  }
  g_list_free(items);
  return webkit_context_menu_get_n_items(menu) == 0;
}

WebKitWebView* GtkHost::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  return static_cast<GtkHost*>(self)->view_;
}

void GtkHost::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

double GtkHost::zoom_level() const { return webkit_web_view_get_zoom_level(view_); }

void GtkHost::set_zoom_level(double level) { webkit_web_view_set_zoom_level(view_, level); }

}  // namespace tessoly::host
