// Answers GTK's drag signals on the view for drags from outside, and reads the dropped URIs.

#include "host/file_drop.hpp"

#include "core/emit.hpp"

namespace tessoly::host {

// The conversion also undoes percent escapes, so a file URI ending in /tmp/a%20b.md yields "/tmp/a
// b.md". Order and duplicates are kept, and an empty list gives an empty result.
std::vector<std::string> paths_from_uri_list(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const auto& uri : uris) {
    gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (path && path[0] == '/') paths.emplace_back(path);
    // Reached for a failed conversion too, since g_free accepts null.
    g_free(path);
  }
  return paths;
}

void FileDrop::connect() {
  GtkWidget* widget = GTK_WIDGET(page_.view);
  // Handlers connected this way run before the view class's own drag handlers, which lets them
  // claim a drag first. Each gets `this` as its user data, so this object must stay at its address
  // while the view can emit.
  g_signal_connect(widget, "drag-motion", G_CALLBACK(on_drag_motion), this);
  g_signal_connect(widget, "drag-leave", G_CALLBACK(on_drag_leave), this);
  g_signal_connect(widget, "drag-drop", G_CALLBACK(on_drag_drop), this);
  g_signal_connect(widget, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
}

// GTK reports a source widget only for drags begun in this process. An outside drag must also
// offer text/uri-list, so dragged plain text is left to the view.
bool FileDrop::is_outside_file_drag(GdkDragContext* context) const {
  // The page's own drags (tree rows, tabs) come from the view itself and stay with WebKit.
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list) return true;
  }
  return false;
}

gboolean FileDrop::on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                 gpointer raw) {
  auto* self = static_cast<FileDrop*>(raw);
  if (!self->is_outside_file_drag(context)) return FALSE;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  // No paths are known while hovering, because the data is requested only in on_drag_drop. The
  // first motion sends drag-enter, later ones drag-over.
  const nlohmann::json payload = {{"paths", nlohmann::json::array()}, {"position", {{"x", x}, {"y", y}}}};
  (void)emit(self->page_.host, self->outside_drag_active_ ? "tessoly://drag-over" : "tessoly://drag-enter", payload);
  self->outside_drag_active_ = true;
  g_signal_stop_emission_by_name(widget, "drag-motion");
  return TRUE;
}

void FileDrop::on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer raw) {
  auto* self = static_cast<FileDrop*>(raw);
  if (!self->outside_drag_active_) return;
  // Cleared so that the next motion counts as a new drag-enter.
  self->outside_drag_active_ = false;
  // GTK sends a leave right before a drop too; the page treats both alike.
  if (!self->drop_pending_) (void)emit(self->page_.host, "tessoly://drag-leave", nullptr);
  g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean FileDrop::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer raw) {
  auto* self = static_cast<FileDrop*>(raw);
  if (!self->is_outside_file_drag(context)) return FALSE;
  // Set before the request, because on_drag_data_received ignores data that no drop asked for. The
  // position is kept here for the event sent when the data arrives.
  self->drop_pending_ = true;
  self->drop_x_ = x;
  self->drop_y_ = y;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  g_signal_stop_emission_by_name(widget, "drag-drop");
  return TRUE;
}

void FileDrop::on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                    GtkSelectionData* data, guint, guint time, gpointer raw) {
  auto* self = static_cast<FileDrop*>(raw);
  if (!self->drop_pending_) return;
  self->drop_pending_ = false;
  self->outside_drag_active_ = false;
  std::vector<std::string> uris;
  // A null list, meaning no usable URIs, leaves `uris` empty; the page still gets its drag-drop
  // event.
  if (gchar** list = gtk_selection_data_get_uris(data)) {
    for (gchar** uri = list; *uri; ++uri) uris.emplace_back(*uri);
    g_strfreev(list);
  }
  const auto paths = paths_from_uri_list(uris);
  const nlohmann::json payload = {{"paths", paths}, {"position", {{"x", self->drop_x_}, {"y", self->drop_y_}}}};
  (void)emit(self->page_.host, "tessoly://drag-drop", payload);
  // The source hears success only if at least one local path came through. The FALSE tells it not
  // to delete its data, since this is a copy.
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
}

}  // namespace tessoly::host
