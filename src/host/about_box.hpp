#pragma once
// The About box and the application's icon it shares with the window. Knows only the
// application's name, version and icon.

#include <gtk/gtk.h>

#include "main/app_context.hpp"

namespace tessoly::host {

// The window's icon as a pixbuf (one reference, the caller's).
GdkPixbuf* application_icon(const AppContext& context);

// The About box, with the application icon as its logo.
GtkWidget* build_about_dialog(const AppContext& context);

// Shows the About box over `parent`, modal; it goes when answered.
void show_about_box(const AppContext& context, GtkWindow* parent);

}  // namespace tessoly::host
