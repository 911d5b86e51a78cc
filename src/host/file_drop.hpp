#pragma once
// Files dragged onto the window from other programs: told to the page as drag events with
// their local paths. The page's own drags (tree rows, tabs) stay with WebKit. Knows the
// events' names and payloads, nothing of what the page does with them.

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "host/page_window.hpp"

namespace tessoly::host {

// Turns a text/uri-list into absolute local paths (non-file URIs are left out).
std::vector<std::string> paths_from_uri_list(const std::vector<std::string>& uris);

class FileDrop {
 public:
  explicit FileDrop(PageWindow& page) : page_(page) {}
  FileDrop(const FileDrop&) = delete;
  FileDrop& operator=(const FileDrop&) = delete;

  // Once the view exists.
  void connect();

 private:
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint time, gpointer self);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
  static void on_drag_data_received(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData*, guint info,
                                    guint time, gpointer self);
  bool is_outside_file_drag(GdkDragContext* context) const;

  PageWindow& page_;
  bool outside_drag_active_ = false;
  bool drop_pending_ = false;
  int drop_x_ = 0;
  int drop_y_ = 0;
};

}  // namespace tessoly::host
