// Closing asks the page before the window goes; a stopped page process is reloaded unless
// it keeps stopping.

#include "host/window_lifecycle.hpp"

#include <glib-unix.h>

#include <csignal>

#include "commands/unsaved/unsaved_commands.hpp"
#include "core/log.hpp"

namespace tessoly::host {
namespace {

// Asks the page what closing means for its unsaved work ("ask" or "session-end" in `mode`);
// it answers "close" or "stay". A page without the hook has nothing to keep.
constexpr const char* kBeforeCloseScript =
    "if (window.__tessolyHost && window.__tessolyHost.beforeClose) return await window.__tessolyHost.beforeClose(mode);"
    "return 'close';";

// Answered at once by a page whose script thread is free (one busy saving is waiting on the
// bridge, so it answers too).
constexpr const char* kPingScript = "return true;";

constexpr const char* close_mode_name(CloseMode mode) { return mode == CloseMode::Ask ? "ask" : "session-end"; }

}  // namespace

void WindowLifecycle::set_fullscreen(bool fullscreen) {
  if (fullscreen) {
    gtk_window_fullscreen(GTK_WINDOW(page_.window));
  } else {
    gtk_window_unfullscreen(GTK_WINDOW(page_.window));
  }
}

// ---- Closing --------------------------------------------------------------------------

void WindowLifecycle::connect() {
  g_signal_connect(page_.window, "delete-event", G_CALLBACK(on_delete_event), this);
  g_signal_connect(page_.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
}

void WindowLifecycle::close_on_termination_signals() {
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    g_unix_signal_add(signal_number, +[](gpointer self) -> gboolean {
      static_cast<WindowLifecycle*>(self)->request_close(CloseMode::SessionEnd);
      return G_SOURCE_CONTINUE;
    }, this);
  }
}

gboolean WindowLifecycle::on_delete_event(GtkWidget*, GdkEvent*, gpointer raw) {
  auto* self = static_cast<WindowLifecycle*>(raw);
  if (self->close_finished_) return FALSE;
  self->request_close(CloseMode::Ask);
  return TRUE;
}

// The page saves its dirty tabs and decides: it answers "close" once nothing is left unsaved
// (or what is left is kept for the next start), or "stay" when the user chose to go on. Its
// saves are waited for however long they take, as long as the page answers a ping now and then;
// a page that does not is not allowed to keep the window open.
void WindowLifecycle::request_close(CloseMode mode) {
  if (close_finished_) return;
  // A session ending while the page asks the user: ask again, this time without a question.
  if (close_running_ && !(mode == CloseMode::SessionEnd && close_mode_ == CloseMode::Ask)) return;
  const bool first = !close_running_;
  close_running_ = true;
  close_mode_ = mode;
  ask_page_to_close(mode);
  if (first) watch_page_while_closing();
}

void WindowLifecycle::ask_page_to_close(CloseMode mode) {
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "mode", "s", close_mode_name(mode));
  webkit_web_view_call_async_javascript_function(
      page_.view, kBeforeCloseScript, -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer raw) {
        auto* self = static_cast<WindowLifecycle*>(raw);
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

bool WindowLifecycle::page_says_stay(JSCValue* value) const {
  gchar* text = jsc_value_to_string(value);
  const bool stay = text && std::string_view(text) == "stay";
  g_free(text);
  return stay;
}

void WindowLifecycle::watch_page_while_closing() {
  ping_answered_ = true;
  close_watch_ = g_timeout_add(kCloseSaveWaitMs, +[](gpointer raw) -> gboolean {
    auto* self = static_cast<WindowLifecycle*>(raw);
    if (!self->ping_answered_) {
      log::target("tessoly").warn("The page did not answer while closing; closing without it");
      self->close_watch_ = 0;
      self->finish_close();
      return G_SOURCE_REMOVE;
    }
    self->ping_answered_ = false;
    webkit_web_view_call_async_javascript_function(
        self->page_.view, kPingScript, -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer raw_self) {
          if (JSCValue* value =
                  webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
            g_object_unref(value);
            static_cast<WindowLifecycle*>(raw_self)->ping_answered_ = true;
          }
        },
        self);
    return G_SOURCE_CONTINUE;
  }, this);
}

void WindowLifecycle::stop_watching_page() {
  if (close_watch_ != 0) g_source_remove(close_watch_);
  close_watch_ = 0;
}

void WindowLifecycle::finish_close() {
  if (close_finished_) return;
  close_finished_ = true;
  stop_watching_page();
  // What the page could not save (the session ended, or the page stopped answering) waits for
  // the next start.
  if (page_.app) {
    if (auto kept = keep_unsaved_for_next_run(*page_.app); !kept) {
      log::target("tessoly").warn("Could not keep the unsaved texts for the next start: {}", kept.error());
    }
  }
  gtk_widget_destroy(page_.window);
}

// ---- The page's process --------------------------------------------------------------

// The page holds the user's unsaved work: when its process ends (killed, or out of memory) the
// page is loaded anew, restores the session and offers back what it had handed over unsaved.
gboolean WindowLifecycle::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                                    gpointer raw) {
  auto* self = static_cast<WindowLifecycle*>(raw);
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory" : "stopped";
  log::target("tessoly").warn("The page's process {}", why);
  if (self->close_running_) {
    self->finish_close();
    return TRUE;
  }
  if (!self->may_reload_page()) {
    log::target("tessoly").warn("The page stopped {} times within a minute; it is not loaded again", kMaxPageReloads);
    if (self->page_.app) (void)keep_unsaved_for_next_run(*self->page_.app);
    return TRUE;
  }
  if (self->page_.app) page_stopped(*self->page_.app);
  self->load_page_();
  return TRUE;
}

bool WindowLifecycle::may_reload_page() {
  const gint64 now = g_get_monotonic_time();
  while (!page_reloads_.empty() && now - page_reloads_.front() > kPageReloadWindowUs) page_reloads_.pop_front();
  if (page_reloads_.size() >= kMaxPageReloads) return false;
  page_reloads_.push_back(now);
  return true;
}

}  // namespace tessoly::host
