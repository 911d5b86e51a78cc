// The About box: the application's name, version and comment, with its icon as the logo.

#include "host/about_box.hpp"

#include "main/menu.hpp"

namespace tessoly::host {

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

void show_about_box(const AppContext& context, GtkWindow* parent) {
  GtkWidget* dialog = build_about_dialog(context);
  gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

}  // namespace tessoly::host
