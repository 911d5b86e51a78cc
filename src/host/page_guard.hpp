#pragma once
// Keeps the view on the page: the page holds the user's unsaved work and can reach their files,
// so the view takes no navigation but the page's own load, opens no window and offers no
// context-menu item that would reload or leave it. Knows the page's address, nothing of what
// it shows.

#include <webkit2/webkit2.h>

namespace tessoly::host {

class PageGuard {
 public:
  PageGuard() = default;
  PageGuard(const PageGuard&) = delete;
  PageGuard& operator=(const PageGuard&) = delete;

  // Once the view exists.
  void connect(WebKitWebView* view);
  // Lets the view take the next navigation to the page's address, and only that one.
  void expect_page_load() { page_load_expected_ = true; }

 private:
  bool take_expected_page_load(const char* uri);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);

  // Set by expect_page_load until the navigation it allows is decided.
  bool page_load_expected_ = false;
};

}  // namespace tessoly::host
