#pragma once
// The window's life: full screen, closing (the page saves first, and a page that stops
// answering cannot hold the window open), the session's termination signals, and the page's
// process stopping underneath it. Knows what the page is asked and what is kept for the next
// start; nothing of how the page saves.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <deque>
#include <functional>

#include "host/page_window.hpp"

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

class WindowLifecycle {
 public:
  // `load_page` loads the page anew after its process stopped.
  WindowLifecycle(PageWindow& page, std::function<void()> load_page)
      : page_(page), load_page_(std::move(load_page)) {}
  WindowLifecycle(const WindowLifecycle&) = delete;
  WindowLifecycle& operator=(const WindowLifecycle&) = delete;

  // Once the window and the view exist: the window's close button and the page's process.
  void connect();
  void close_on_termination_signals();
  void request_close(CloseMode mode);
  void set_fullscreen(bool fullscreen);

 private:
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
  void ask_page_to_close(CloseMode mode);
  bool page_says_stay(JSCValue* value) const;
  void watch_page_while_closing();
  void stop_watching_page();
  void finish_close();

  static gboolean on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  bool may_reload_page();

  PageWindow& page_;
  std::function<void()> load_page_;
  bool close_running_ = false;
  CloseMode close_mode_ = CloseMode::Ask;
  bool ping_answered_ = true;
  guint close_watch_ = 0;  // the timer asking the page whether it still answers, while closing
  bool close_finished_ = false;
  std::deque<gint64> page_reloads_;  // monotonic times of the page's reloads after its process stopped
};

}  // namespace tessoly::host
