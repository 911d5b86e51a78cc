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

}  // namespace tessoly::host
