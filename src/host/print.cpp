// Where the page's window.print() goes: the dialog, or straight to the print target's file.

#include "host/print.hpp"

#include "host/gtk_dialogs.hpp"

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

void Printing::connect() { g_signal_connect(page_.view, "print", G_CALLBACK(on_print), this); }

gboolean Printing::on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer raw) {
  auto* self = static_cast<Printing*>(raw);
  if (!self->target_) {
    // WebKit's own handler shows the dialog, with these settings.
    propose_print_file_name(operation, printed_document_name(view));
    return FALSE;
  }
  if (auto target = self->target_(printed_document_name(view))) print_to_pdf_file(operation, *target);
  return TRUE;
}

void Printing::set_target(PrintTarget next_target) {
  target_ = std::move(next_target);
  // A view controlled by automation ignores window.print(), so there the page's call comes to
  // the host as a message and prints the same way.
  webkit_user_content_manager_register_script_message_handler(page_.content_manager, kPrintMessageName);
  g_signal_connect(page_.content_manager, "script-message-received::tessolyPrint",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* title, gpointer raw) {
                     auto* self = static_cast<Printing*>(raw);
                     if (!view_shows_page(self->page_)) return;
                     auto target = self->target_(sent_document_name(title));
                     if (!target) return;
                     // Kept until the printing has ended, then released.
                     WebKitPrintOperation* operation = webkit_print_operation_new(self->page_.view);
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
  webkit_user_content_manager_add_script(page_.content_manager, script);
  webkit_user_script_unref(script);
}

}  // namespace tessoly::host
