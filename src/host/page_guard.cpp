// Decides the view's navigations and trims its context menu to the editing items.

#include "host/page_guard.hpp"

#include <string_view>

#include "host/page_window.hpp"

namespace tessoly::host {

std::string page_url() { return std::string(kPageOrigin) + "/index.html"; }

bool view_shows_page(const PageWindow& page) {
  // The view takes no navigation but the page's own first load (see PageGuard), and the policy
  // allows frames only from the page's origin; this catches a view that somehow shows anything
  // else.
  const char* uri = webkit_web_view_get_uri(page.view);
  return uri && g_str_has_prefix(uri, (std::string(kPageOrigin) + "/").c_str());
}

void PageGuard::connect(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this);
}

gboolean PageGuard::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer raw) {
  auto* self = static_cast<PageGuard*>(raw);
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
    // open_external; the only navigation taken is the one expect_page_load allows.
    if (!self->take_expected_page_load(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

bool PageGuard::take_expected_page_load(const char* uri) {
  if (!page_load_expected_ || !uri || std::string_view(uri) != page_url()) return false;
  page_load_expected_ = false;
  return true;
}

GtkWidget* PageGuard::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean PageGuard::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                    gpointer) {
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

}  // namespace tessoly::host
