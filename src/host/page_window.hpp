#pragma once
// What the parts of the window share: the window and its web view, which GtkHost makes, and the
// back end that attach() connects them to. GtkHost owns it and every part holds a reference;
// nothing in it knows what a command does.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "commands/command_table.hpp"
#include "core/app.hpp"
#include "core/host.hpp"
#include "main/app_context.hpp"

namespace tessoly::host {

inline constexpr const char* kPageScheme = "tessoly";
inline constexpr const char* kPageOrigin = "tessoly://localhost";

struct PageWindow {
  const AppContext& context;
  Host& host;  // events for the page (menu choices, file drops) go through the Host interface
  GtkWidget* window = nullptr;
  GtkWidget* box = nullptr;  // the window's column: the menu bar above the view
  // Cleared when the window is destroyed: what is still queued for the page is dropped.
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content_manager = nullptr;
  App* app = nullptr;  // set by attach(), before the page loads
  const CommandTable* commands = nullptr;
};

// The address of the page: the only navigation the view takes.
std::string page_url();

// Whether the view shows the page (and nothing else); what does not is never trusted.
bool view_shows_page(const PageWindow& page);

}  // namespace tessoly::host
