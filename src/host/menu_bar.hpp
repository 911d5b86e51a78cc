#pragma once
// The native menu bar, built from the menu's description, and its keys. The keys are the
// window's own, not the bar's, so they keep working while zen mode hides the bar. Knows the
// predefined items (editing, Quit, About); every other item is handed on by its id.

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/page_window.hpp"
#include "host/window_lifecycle.hpp"
#include "main/menu.hpp"

namespace tessoly::host {

// "CmdOrCtrl+Shift+L" to a GTK key and modifiers; false when it cannot be read.
bool parse_accelerator(std::string_view text, guint& key, GdkModifierType& modifiers);

class MenuBar {
 public:
  MenuBar(PageWindow& page, WindowLifecycle& lifecycle) : page_(page), lifecycle_(lifecycle) {}
  MenuBar(const MenuBar&) = delete;
  MenuBar& operator=(const MenuBar&) = delete;

  // Once the window exists: its accelerator group and its key presses.
  void connect();
  Status<std::string> install(const std::vector<MenuEntry>& menu);
  std::optional<SavedMenu> take();
  void restore();

 private:
  struct Accelerator {
    guint key;
    GdkModifierType modifiers;
    std::string id;
  };

  GtkWidget* build_entry(const MenuEntry& entry);
  void perform_predefined(PredefinedItem item);
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);

  PageWindow& page_;
  WindowLifecycle& lifecycle_;
  GtkWidget* bar_ = nullptr;
  GtkAccelGroup* accel_group_ = nullptr;
  std::vector<Accelerator> accelerators_;
};

}  // namespace tessoly::host
