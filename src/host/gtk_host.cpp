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

// Hands a large answer's envelope to the page apart from its response (see respond_to_page).
constexpr const char* kReceiveEnvelopeScript =
    "window.__tessolyHost.receive(id, envelope);";

// What answers a request whose envelope went through kReceiveEnvelopeScript.
constexpr std::string_view kApartMarker = "{\"ok\":true,\"apart\":true}";

// Asks the page what closing means for its unsaved work ("ask" or "session-end" in `mode`);
// it answers "close" or "stay". A page without the hook has nothing to keep.
constexpr const char* kBeforeCloseScript =
    "if (window.__tessolyHost && window.__tessolyHost.beforeClose) return await window.__tessolyHost.beforeClose(mode);"
    "return 'close';";

// Answered at once by a page whose script thread is free (one busy saving is waiting on the
// bridge, so it answers too).
constexpr const char* kPingScript = "return true;";

constexpr const char* close_mode_name(CloseMode mode) { return mode == CloseMode::Ask ? "ask" : "session-end"; }

void respond_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void respond_stream(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length, const std::string& mime,
                    const std::string& policy, const char* allowed_origin = nullptr) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  // The headers replace the response's own, so the content type goes in them as well.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  if (!policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  if (allowed_origin) soup_message_headers_append(headers, "Access-Control-Allow-Origin", allowed_origin);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void respond_bytes(WebKitURISchemeRequest* request, GBytes* bytes, const std::string& mime,
                   const std::string& policy, const char* allowed_origin = nullptr) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  respond_stream(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)), mime, policy, allowed_origin);
  g_object_unref(stream);
}

constexpr std::string_view kEnvelopeTail = "}";

std::string_view envelope_head(const Reply& reply) {
  return reply.ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":";
}

// Answers one bridge request with its envelope as the response body. The page-side shim
// resolves with `value` or rejects with the bare error text. The envelope's ends and the
// reply's own text are three pieces of one stream, so a large answer is not copied again.
void respond_envelope(WebKitURISchemeRequest* request, Reply reply) {
  const std::string_view head = envelope_head(reply);
  constexpr std::string_view tail = kEnvelopeTail;
  auto* owned = new std::string(std::move(reply.json));
  const auto length = static_cast<gint64>(head.size() + owned->size() + tail.size());
  GInputStream* stream = g_memory_input_stream_new();
  g_memory_input_stream_add_data(G_MEMORY_INPUT_STREAM(stream), head.data(), static_cast<gssize>(head.size()), nullptr);
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             +[](gpointer data) { delete static_cast<std::string*>(data); }, owned);
  g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), bytes);
  g_bytes_unref(bytes);
  g_memory_input_stream_add_data(G_MEMORY_INPUT_STREAM(stream), tail.data(), static_cast<gssize>(tail.size()), nullptr);
  respond_stream(request, stream, length, "application/json; charset=utf-8", "");
  g_object_unref(stream);
  g_object_unref(request);
}

void respond_bridge_error(WebKitURISchemeRequest* request, const std::string& text) {
  respond_envelope(request, Reply{false, to_json_text(text)});
}

void respond_apart_marker(WebKitURISchemeRequest* request) {
  GBytes* bytes = g_bytes_new_static(kApartMarker.data(), kApartMarker.size());
  respond_bytes(request, bytes, "application/json; charset=utf-8", "");
  g_bytes_unref(bytes);
  g_object_unref(request);
}

// The request body: the page's JSON text; nullopt when it cannot be read or is too large.
std::optional<std::string> read_request_body(WebKitURISchemeRequest* request) {
  std::unique_ptr<GInputStream, decltype(&g_object_unref)> body(webkit_uri_scheme_request_get_http_body(request),
                                                                 &g_object_unref);
  if (!body) return std::string();
  std::string text;
  char chunk[64 * 1024];
  for (;;) {
    gssize got = g_input_stream_read(body.get(), chunk, sizeof chunk, nullptr, nullptr);
    if (got < 0) return std::nullopt;
    if (got == 0) return text;
    text.append(chunk, static_cast<std::size_t>(got));
    if (text.size() > kMaxBridgeRequestBytes) return std::nullopt;
  }
}

// What the host knows of a request before its body is read; "" for an absent header.
BridgeRequestHead head_of(WebKitURISchemeRequest* request) {
  auto text = [](const char* value) { return value ? std::string_view(value) : std::string_view(); };
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const std::string header_name(kBridgeHeaderName);
  return BridgeRequestHead{
      text(webkit_uri_scheme_request_get_http_method(request)),
      text(headers ? soup_message_headers_get_one(headers, "Content-Type") : nullptr),
      text(headers ? soup_message_headers_get_one(headers, header_name.c_str()) : nullptr),
  };
}

std::string path_of_request(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  return path && *path ? path : "/";
}

struct AcceleratorKey {
  std::string_view name;
  std::string_view gtk_name;
};
constexpr AcceleratorKey kKeyNames[] = {
    {"=", "equal"}, {"-", "minus"}, {",", "comma"}, {"/", "slash"}, {"Enter", "Return"}, {"Plus", "plus"},
};

}  // namespace

GdkPixbuf* application_icon(const AppContext& context) {
  GBytes* bytes = g_bytes_new(context.icon_rgba.data(), context.icon_rgba.size());
  GdkPixbuf* icon =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, kIconSize, kIconSize, kIconSize * 4);
  g_bytes_unref(bytes);
  return icon;
}

GtkWidget* build_about_dialog(const AppContext& context) {
  const auto& about = about_metadata();
  GdkPixbuf* logo = application_icon(context);
  // Without a logo of its own the dialog looks up an icon theme entry that does not exist and
  // shows a broken-image mark.
  GtkWidget* dialog = GTK_WIDGET(g_object_new(GTK_TYPE_ABOUT_DIALOG, "program-name", about.name.c_str(), "version",
                                              about.version.c_str(), "comments", about.comments.c_str(), "logo",
                                              logo, nullptr));
  g_object_unref(logo);
  return dialog;
}

bool parse_accelerator(std::string_view text, guint& key, GdkModifierType& modifiers) {
  std::string gtk_form;
  while (!text.empty()) {
    // "-" and "=" are keys themselves, so split at "+" only between parts.
    auto plus = text.find('+', 1);
    std::string_view part = text.substr(0, plus);
    text = plus == std::string_view::npos ? std::string_view{} : text.substr(plus + 1);
    if (part == "CmdOrCtrl" || part == "Ctrl" || part == "Control") {
      gtk_form += "<Control>";
    } else if (part == "Shift") {
      gtk_form += "<Shift>";
    } else if (part == "Alt") {
      gtk_form += "<Alt>";
    } else {
      std::string name(part);
      for (const auto& known : kKeyNames) {
        if (known.name == part) name = known.gtk_name;
      }
      if (name.size() == 1) name[0] = static_cast<char>(g_ascii_tolower(name[0]));
      gtk_form += name;
    }
  }
  gtk_accelerator_parse(gtk_form.c_str(), &key, &modifiers);
  return key != 0;
}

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

std::vector<std::string> paths_from_uri_list(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const auto& uri : uris) {
    gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (path && path[0] == '/') paths.emplace_back(path);
    g_free(path);
  }
  return paths;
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

void GtkHost::register_schemes() {
  webkit_web_context_register_uri_scheme(web_context_, kPageScheme, on_page_request, this, nullptr);
  webkit_web_context_register_uri_scheme(web_context_, kImageScheme, on_image_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  // Secure, so the page is a secure context (clipboard); CORS-enabled, so module scripts and
  // their on-demand chunks load from it.
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, kImageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kImageScheme);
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

// ---- The command bridge ---------------------------------------------------------------

bool GtkHost::view_shows_page() const {
  // The view takes no navigation but the page's own first load (see on_decide_policy), and the
  // policy allows frames only from the page's origin; this catches a view that somehow shows
  // anything else.
  const char* uri = webkit_web_view_get_uri(view_);
  return uri && g_str_has_prefix(uri, (std::string(kPageOrigin) + "/").c_str());
}

bool GtkHost::request_comes_from_page(WebKitURISchemeRequest* request) const {
  return webkit_uri_scheme_request_get_web_view(request) == view_ && view_shows_page();
}

void GtkHost::accept_request(WebKitURISchemeRequest* request) {
  g_object_ref(request);
  // Anything but the page's own fetch (a document's form, link, picture or style sheet) is
  // refused before its body is read.
  if (!request_comes_from_page(request) || !is_page_request(head_of(request))) {
    respond_bridge_error(request, std::string(bridge_texts::kNotFromPage));
    return;
  }
  const auto body = read_request_body(request);
  auto call = body ? read_bridge_call(*body) : fail(std::string(bridge_texts::kMalformed));
  if (!call) {
    respond_bridge_error(request, call.error());
    return;
  }
  queued_.push_back(PendingRequest{std::move(call->command), std::move(call->args), call->id, request});
  // A command that opens a dialog spins a nested main loop; requests arriving meanwhile wait
  // here, so commands still run one at a time.
  if (!running_request_ && commands_started_) run_queued_requests();
}

void GtkHost::start_commands() {
  commands_started_ = true;
  if (!running_request_) run_queued_requests();
}

void GtkHost::run_queued_requests() {
  running_request_ = true;
  while (!queued_.empty()) {
    PendingRequest next = std::move(queued_.front());
    queued_.pop_front();
    run_request(std::move(next));
  }
  running_request_ = false;
}

void GtkHost::run_request(PendingRequest pending) {
  WebKitURISchemeRequest* request = pending.request;
  std::string command = pending.command;
  const auto id = pending.id;
  const bool handled = invoke_handler(
      *app_, *commands_,
      Request{pending.command, std::move(pending.args),
              [this, request, id](Reply outcome) { respond_to_page(request, id, std::move(outcome)); }});
  if (!handled) respond_bridge_error(request, command_not_found_text(command));
}

// WebKit reads a custom-scheme response body 8 KB per main-loop turn, each piece sent to the
// web process on its own: a 3 MB tree took longer to arrive than to build. One function call
// carries the whole envelope in one message, so a large envelope goes to the page's
// `receive` with the request's id and the request is answered with a marker; the shim waits
// for both, in whichever order they arrive.
void GtkHost::respond_to_page(WebKitURISchemeRequest* request, std::optional<std::uint32_t> id, Reply reply) {
  if (!id || !view_ || reply.json.size() < kApartEnvelopeBytes) {
    respond_envelope(request, std::move(reply));
    return;
  }
  auto* envelope = new std::string();
  envelope->reserve(envelope_head(reply).size() + reply.json.size() + kEnvelopeTail.size());
  *envelope += envelope_head(reply);
  *envelope += reply.json;
  *envelope += kEnvelopeTail;
  // A string value's bytes end in their NUL, which std::string keeps after its text. The check
  // is what makes the value trusted; every writer of replies writes UTF-8, so it never fails.
  if (!g_utf8_validate_len(envelope->data(), envelope->size(), nullptr)) {
    delete envelope;
    respond_envelope(request, std::move(reply));
    return;
  }
  GBytes* bytes = g_bytes_new_with_free_func(envelope->data(), envelope->size() + 1,
                                             +[](gpointer data) { delete static_cast<std::string*>(data); }, envelope);
  GVariant* text = g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes, TRUE);
  g_bytes_unref(bytes);
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "id", "u", *id);
  g_variant_dict_insert_value(&arguments, "envelope", text);
  webkit_web_view_call_async_javascript_function(view_, kReceiveEnvelopeScript, -1, g_variant_dict_end(&arguments),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
  respond_apart_marker(request);
}

// ---- Schemes --------------------------------------------------------------------------

void GtkHost::on_page_request(WebKitURISchemeRequest* request, gpointer raw) {
  auto* self = static_cast<GtkHost*>(raw);
  std::string path = path_of_request(request);
  if (path == kBridgePath) {
    self->accept_request(request);
    return;
  }
  if (path == "/") path = "/index.html";
  const EmbeddedAsset* asset = self->context_.find_asset(path);
  if (!asset) {
    respond_not_found(request);
    return;
  }
  GBytes* bytes = g_bytes_new_static(asset->bytes.data(), asset->bytes.size());
  const std::string policy = path == "/index.html" ? self->context_.index_policy : std::string();
  respond_bytes(request, bytes, std::string(asset->mime), policy);
  g_bytes_unref(bytes);
}

void GtkHost::on_image_request(WebKitURISchemeRequest* request, gpointer raw) {
  auto* self = static_cast<GtkHost*>(raw);
  // The path part keeps its percent escapes: take it from the full URI.
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  const std::string prefix = std::string(kImageScheme) + "://localhost/";
  if (!self->app_ || !uri.starts_with(prefix)) {
    respond_not_found(request);
    return;
  }
  auto image = load_workspace_image(self->app_->state, std::string_view(uri).substr(prefix.size() - 1));
  if (!image) {
    respond_not_found(request);
    return;
  }
  auto* owned = new std::string(std::move(image->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             +[](gpointer data) { delete static_cast<std::string*>(data); }, owned);
  // Readable by the page itself (fetch, an untainted canvas), so exports can inline pictures.
  respond_bytes(request, bytes, image->mime, "", kPageOrigin);
  g_bytes_unref(bytes);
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

gboolean GtkHost::on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer raw) {
  auto* self = static_cast<GtkHost*>(raw);
  if (!self->print_target_) return FALSE;
  if (auto target = self->print_target_()) print_to_pdf_file(operation, *target);
  return TRUE;
}

void GtkHost::set_print_target(PrintTarget next_target) {
  print_target_ = std::move(next_target);
  // A view controlled by automation ignores window.print(), so there the page's call comes to
  // the host as a message and prints the same way.
  webkit_user_content_manager_register_script_message_handler(content_manager_, kPrintMessageName);
  g_signal_connect(content_manager_, "script-message-received::tessolyPrint",
                   G_CALLBACK(+[](WebKitUserContentManager*, gpointer, gpointer raw) {
                     auto* self = static_cast<GtkHost*>(raw);
                     if (!self->view_shows_page()) return;
                     auto target = self->print_target_();
                     if (!target) return;
                     // Kept until the printing has ended, then released.
                     WebKitPrintOperation* operation = webkit_print_operation_new(self->view_);
                     g_signal_connect(operation, "finished", G_CALLBACK(+[](WebKitPrintOperation* done, gpointer) {
                                        g_object_unref(done);
                                      }),
                                      nullptr);
                     print_to_pdf_file(operation, *target);
                   }),
                   this);
  WebKitUserScript* script = webkit_user_script_new(
      "window.print = function () { window.webkit.messageHandlers.tessolyPrint.postMessage(null); };",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_manager_, script);
  webkit_user_script_unref(script);
}

WebKitWebView* GtkHost::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  return static_cast<GtkHost*>(self)->view_;
}

void GtkHost::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

// ---- Menu -----------------------------------------------------------------------------

Status<std::string> GtkHost::install_menu(const std::vector<MenuEntry>& menu) {
  GtkWidget* bar = gtk_menu_bar_new();
  for (const auto& entry : menu) {
    GtkWidget* widget = build_menu_entry(entry);
    if (!widget) {
      gtk_widget_destroy(bar);
      return fail("cannot create the menu entry " + entry.label);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), widget);
  }
  if (menu_bar_) gtk_widget_destroy(menu_bar_);
  menu_bar_ = bar;
  gtk_box_pack_start(GTK_BOX(box_), menu_bar_, FALSE, FALSE, 0);
  gtk_widget_show_all(menu_bar_);
  return done;
}

GtkWidget* GtkHost::build_menu_entry(const MenuEntry& entry) {
  switch (entry.kind) {
    case MenuEntry::Kind::Separator:
      return gtk_separator_menu_item_new();
    case MenuEntry::Kind::Submenu: {
      GtkWidget* item = gtk_menu_item_new_with_label(entry.label.c_str());
      GtkWidget* submenu = gtk_menu_new();
      for (const auto& child : entry.children) {
        GtkWidget* widget = build_menu_entry(child);
        if (!widget) return nullptr;
        gtk_menu_shell_append(GTK_MENU_SHELL(submenu), widget);
      }
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
      return item;
    }
    case MenuEntry::Kind::Predefined: {
      GtkWidget* item = gtk_menu_item_new_with_label(entry.label.c_str());
      g_object_set_data(G_OBJECT(item), "tessoly-predefined", GINT_TO_POINTER(static_cast<int>(entry.predefined) + 1));
      g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* widget, gpointer self) {
                         auto which = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "tessoly-predefined")) - 1;
                         static_cast<GtkHost*>(self)->perform_predefined(static_cast<PredefinedItem>(which));
                       }),
                       this);
      return item;
    }
    case MenuEntry::Kind::Item: {
      GtkWidget* item = gtk_menu_item_new_with_label(entry.label.c_str());
      g_object_set_data_full(G_OBJECT(item), "tessoly-id", g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* widget, gpointer self) {
                         const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "tessoly-id"));
                         on_menu_event(*static_cast<GtkHost*>(self), id ? id : "");
                       }),
                       this);
      guint key = 0;
      GdkModifierType modifiers{};
      if (!entry.accelerator.empty() && parse_accelerator(entry.accelerator, key, modifiers)) {
        // Shown beside the label; the key itself is handled in on_key_press so that it keeps
        // working while zen mode hides the bar.
        GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
        accelerators_.push_back({key, modifiers, entry.id});
      }
      return item;
    }
  }
  return nullptr;
}

void GtkHost::perform_predefined(PredefinedItem item) {
  switch (item) {
    case PredefinedItem::Undo: webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_UNDO); break;
    case PredefinedItem::Redo: webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_REDO); break;
    case PredefinedItem::Cut: webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_CUT); break;
    case PredefinedItem::Copy: webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_COPY); break;
    case PredefinedItem::Paste: webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_PASTE); break;
    case PredefinedItem::SelectAll:
      webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case PredefinedItem::Quit: request_close(CloseMode::Ask); break;
    case PredefinedItem::About: {
      GtkWidget* dialog = build_about_dialog(context_);
      gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(window_));
      gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
      g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
      gtk_widget_show(dialog);
      break;
    }
  }
}

gboolean GtkHost::on_key_press(GtkWidget*, GdkEventKey* event, gpointer raw) {
  auto* self = static_cast<GtkHost*>(raw);
  const auto relevant = static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
  const guint key = gdk_keyval_to_lower(event->keyval);
  for (const auto& accelerator : self->accelerators_) {
    if (accelerator.key == key && accelerator.modifiers == relevant) {
      on_menu_event(*self, accelerator.id);
      return TRUE;
    }
  }
  return FALSE;
}

std::optional<SavedMenu> GtkHost::take_menu_bar() {
  if (!menu_bar_ || !gtk_widget_get_visible(menu_bar_)) return std::nullopt;
  gtk_widget_hide(menu_bar_);
  return SavedMenu{1};
}

void GtkHost::restore_menu_bar(SavedMenu) {
  if (menu_bar_) gtk_widget_show(menu_bar_);
}

void GtkHost::set_fullscreen(bool fullscreen) {
  if (fullscreen) {
    gtk_window_fullscreen(GTK_WINDOW(window_));
  } else {
    gtk_window_unfullscreen(GTK_WINDOW(window_));
  }
}

double GtkHost::zoom_level() const { return webkit_web_view_get_zoom_level(view_); }

void GtkHost::set_zoom_level(double level) { webkit_web_view_set_zoom_level(view_, level); }

// ---- Closing --------------------------------------------------------------------------

void GtkHost::close_on_termination_signals() {
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    g_unix_signal_add(signal_number, +[](gpointer self) -> gboolean {
      static_cast<GtkHost*>(self)->request_close(CloseMode::SessionEnd);
      return G_SOURCE_CONTINUE;
    }, this);
  }
}

gboolean GtkHost::on_delete_event(GtkWidget*, GdkEvent*, gpointer raw) {
  auto* self = static_cast<GtkHost*>(raw);
  if (self->close_finished_) return FALSE;
  self->request_close(CloseMode::Ask);
  return TRUE;
}

// The page saves its dirty tabs and decides: it answers "close" once nothing is left unsaved
// (or what is left is kept for the next start), or "stay" when the user chose to go on. Its
// saves are waited for however long they take, as long as the page answers a ping now and then;
// a page that does not is not allowed to keep the window open.
void GtkHost::request_close(CloseMode mode) {
  if (close_finished_) return;
  // A session ending while the page asks the user: ask again, this time without a question.
  if (close_running_ && !(mode == CloseMode::SessionEnd && close_mode_ == CloseMode::Ask)) return;
  const bool first = !close_running_;
  close_running_ = true;
  close_mode_ = mode;
  ask_page_to_close(mode);
  if (first) watch_page_while_closing();
}

void GtkHost::ask_page_to_close(CloseMode mode) {
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "mode", "s", close_mode_name(mode));
  webkit_web_view_call_async_javascript_function(
      view_, kBeforeCloseScript, -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer raw) {
        auto* self = static_cast<GtkHost*>(raw);
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        const bool stay = value && jsc_value_is_string(value) && self->page_says_stay(value);
        if (value) g_object_unref(value);
        if (stay && self->close_mode_ == CloseMode::Ask) {
          self->close_running_ = false;
          self->stop_watching_page();
          return;
        }
        // An answer to an earlier question is overtaken by a session that ends meanwhile.
        if (!stay) self->finish_close();
      },
      this);
}

bool GtkHost::page_says_stay(JSCValue* value) const {
  gchar* text = jsc_value_to_string(value);
  const bool stay = text && std::string_view(text) == "stay";
  g_free(text);
  return stay;
}

void GtkHost::watch_page_while_closing() {
  ping_answered_ = true;
  close_watch_ = g_timeout_add(kCloseSaveWaitMs, +[](gpointer raw) -> gboolean {
    auto* self = static_cast<GtkHost*>(raw);
    if (!self->ping_answered_) {
      log::target("tessoly").warn("The page did not answer while closing; closing without it");
      self->close_watch_ = 0;
      self->finish_close();
      return G_SOURCE_REMOVE;
    }
    self->ping_answered_ = false;
    webkit_web_view_call_async_javascript_function(
        self->view_, kPingScript, -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer raw_host) {
          if (JSCValue* value =
                  webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
            g_object_unref(value);
            static_cast<GtkHost*>(raw_host)->ping_answered_ = true;
          }
        },
        self);
    return G_SOURCE_CONTINUE;
  }, this);
}

void GtkHost::stop_watching_page() {
  if (close_watch_ != 0) g_source_remove(close_watch_);
  close_watch_ = 0;
}

void GtkHost::finish_close() {
  if (close_finished_) return;
  close_finished_ = true;
  stop_watching_page();
  // What the page could not save (the session ended, or the page stopped answering) waits for
  // the next start.
  if (app_) {
    if (auto kept = keep_unsaved_for_next_run(*app_); !kept) {
      log::target("tessoly").warn("Could not keep the unsaved texts for the next start: {}", kept.error());
    }
  }
  gtk_widget_destroy(window_);
}

// ---- The page's process --------------------------------------------------------------

// The page holds the user's unsaved work: when its process ends (killed, or out of memory) the
// page is loaded anew, restores the session and offers back what it had handed over unsaved.
gboolean GtkHost::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer raw) {
  auto* self = static_cast<GtkHost*>(raw);
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory" : "stopped";
  log::target("tessoly").warn("The page's process {}", why);
  if (self->close_running_) {
    self->finish_close();
    return TRUE;
  }
  if (!self->may_reload_page()) {
    log::target("tessoly").warn("The page stopped {} times within a minute; it is not loaded again", kMaxPageReloads);
    if (self->app_) (void)keep_unsaved_for_next_run(*self->app_);
    return TRUE;
  }
  if (self->app_) page_stopped(*self->app_);
  self->load_page();
  return TRUE;
}

bool GtkHost::may_reload_page() {
  const gint64 now = g_get_monotonic_time();
  while (!page_reloads_.empty() && now - page_reloads_.front() > kPageReloadWindowUs) page_reloads_.pop_front();
  if (page_reloads_.size() >= kMaxPageReloads) return false;
  page_reloads_.push_back(now);
  return true;
}

// ---- File drops from other programs -----------------------------------------------------

void GtkHost::connect_file_drop() {
  GtkWidget* widget = GTK_WIDGET(view_);
  g_signal_connect(widget, "drag-motion", G_CALLBACK(on_drag_motion), this);
  g_signal_connect(widget, "drag-leave", G_CALLBACK(on_drag_leave), this);
  g_signal_connect(widget, "drag-drop", G_CALLBACK(on_drag_drop), this);
  g_signal_connect(widget, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
}

bool GtkHost::is_outside_file_drag(GdkDragContext* context) const {
  // The page's own drags (tree rows, tabs) come from the view itself and stay with WebKit.
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list) return true;
  }
  return false;
}

gboolean GtkHost::on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                 gpointer raw) {
  auto* self = static_cast<GtkHost*>(raw);
  if (!self->is_outside_file_drag(context)) return FALSE;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  const nlohmann::json payload = {{"paths", nlohmann::json::array()}, {"position", {{"x", x}, {"y", y}}}};
  (void)emit(*self, self->outside_drag_active_ ? "tessoly://drag-over" : "tessoly://drag-enter", payload);
  self->outside_drag_active_ = true;
  g_signal_stop_emission_by_name(widget, "drag-motion");
  return TRUE;
}

void GtkHost::on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer raw) {
  auto* self = static_cast<GtkHost*>(raw);
  if (!self->outside_drag_active_) return;
  self->outside_drag_active_ = false;
  // GTK sends a leave right before a drop too; the page treats both alike.
  if (!self->drop_pending_) (void)emit(*self, "tessoly://drag-leave", nullptr);
  g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean GtkHost::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer raw) {
  auto* self = static_cast<GtkHost*>(raw);
  if (!self->is_outside_file_drag(context)) return FALSE;
  self->drop_pending_ = true;
  self->drop_x_ = x;
  self->drop_y_ = y;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  g_signal_stop_emission_by_name(widget, "drag-drop");
  return TRUE;
}

void GtkHost::on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                    GtkSelectionData* data, guint, guint time, gpointer raw) {
  auto* self = static_cast<GtkHost*>(raw);
  if (!self->drop_pending_) return;
  self->drop_pending_ = false;
  self->outside_drag_active_ = false;
  std::vector<std::string> uris;
  if (gchar** list = gtk_selection_data_get_uris(data)) {
    for (gchar** uri = list; *uri; ++uri) uris.emplace_back(*uri);
    g_strfreev(list);
  }
  const auto paths = paths_from_uri_list(uris);
  const nlohmann::json payload = {{"paths", paths}, {"position", {{"x", self->drop_x_}, {"y", self->drop_y_}}}};
  (void)emit(*self, "tessoly://drag-drop", payload);
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
}

}  // namespace tessoly::host
