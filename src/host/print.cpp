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

// The page names what it prints by its title (the document's name, set before printing).
std::string printed_document_name(WebKitWebView* view) {
  const gchar* title = webkit_web_view_get_title(view);
  return title ? title : "";
}

// The title a print message carries: the view's own title may not have caught up with it yet.
std::string sent_document_name(WebKitJavascriptResult* message) {
  JSCValue* title = message ? webkit_javascript_result_get_js_value(message) : nullptr;
  if (!title || !jsc_value_is_string(title)) return "";
  gchar* text = jsc_value_to_string(title);
  std::string name = text ? text : "";
  g_free(text);
  return name;
}

}  // namespace

gboolean GtkHost::on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer raw) {
  auto* self = static_cast<GtkHost*>(raw);
  if (!self->print_target_) {
    // WebKit's own handler shows the dialog, with these settings.
    propose_print_file_name(operation, printed_document_name(view));
    return FALSE;
  }
  if (auto target = self->print_target_(printed_document_name(view))) print_to_pdf_file(operation, *target);
  return TRUE;
}

void GtkHost::set_print_target(PrintTarget next_target) {
  print_target_ = std::move(next_target);
  // A view controlled by automation ignores window.print(), so there the page's call comes to
  // the host as a message and prints the same way.
  webkit_user_content_manager_register_script_message_handler(content_manager_, kPrintMessageName);
  g_signal_connect(content_manager_, "script-message-received::tessolyPrint",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* title, gpointer raw) {
                     auto* self = static_cast<GtkHost*>(raw);
                     if (!self->view_shows_page()) return;
                     auto target = self->print_target_(sent_document_name(title));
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
      "window.print = function () { window.webkit.messageHandlers.tessolyPrint.postMessage(document.title); };",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_manager_, script);
  webkit_user_script_unref(script);
}

}  // namespace tessoly::host
