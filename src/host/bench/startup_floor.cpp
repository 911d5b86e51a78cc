// The floor of the start-up benchmark (scripts/bench-startup.mjs): a bare WebKitGTK window
// showing a tiny page from a custom scheme, with nothing of the application in it. The page
// marks its first frame the way the application's page does, so both are timed alike; with
// TESSOLY_AUTOMATION set, WebKitWebDriver can drive it.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr const char* kScheme = "floor";
constexpr const char* kStartUri = "floor://localhost/index.html";

constexpr std::string_view kPage =
    "<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><title>floor</title></head>"
    "<body><p>A bare window.</p><script src=\"floor.js\"></script></body></html>";
constexpr std::string_view kScript =
    "performance.mark('tessoly-ready');"
    "requestAnimationFrame(() => setTimeout(() => performance.mark('tessoly-first-frame'), 0));";

void serve(WebKitURISchemeRequest* request, gpointer) {
  const bool script = std::strcmp(webkit_uri_scheme_request_get_path(request), "/floor.js") == 0;
  const std::string_view body = script ? kScript : kPage;
  GInputStream* stream = g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body.size()),
                                   script ? "text/javascript" : "text/html");
  g_object_unref(stream);
}

WebKitWebView* automation_view(WebKitAutomationSession*, gpointer view) { return WEBKIT_WEB_VIEW(view); }

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), view);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const bool automation = std::getenv("TESSOLY_AUTOMATION") != nullptr;
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, kScheme, serve, nullptr, nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), view);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, kStartUri);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
