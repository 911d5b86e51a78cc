// Builds the bar's entries, runs the predefined items and matches key presses to the items'
// accelerators.

#include "host/menu_bar.hpp"

#include <utility>

#include "host/about_box.hpp"

namespace tessoly::host {
namespace {

// Pairs a key as menus write it with the name GTK's accelerator parser looks up.
struct AcceleratorKey {
  std::string_view name;
  std::string_view gtk_name;
};
// "Plus" needs a word of its own because "+" separates the parts. Names missing here, such as
// "F5", pass through unchanged.
constexpr AcceleratorKey kKeyNames[] = {
    {"=", "equal"}, {"-", "minus"}, {",", "comma"}, {"/", "slash"}, {"Enter", "Return"}, {"Plus", "plus"},
};

}  // namespace

// Rewrites the text in GTK's notation and lets GTK parse it: "CmdOrCtrl+Shift+S" becomes
// "<Control><Shift>s". The result is false, with `key` zero, when GTK finds no valid key, as for
// empty text.
bool parse_accelerator(std::string_view text, guint& key, GdkModifierType& modifiers) {
  std::string gtk_form;
  while (!text.empty()) {
    // "-" and "=" are keys themselves, so split at "+" only between parts.
    auto plus = text.find('+', 1);
    // For the last part `plus` is npos, so the part is all that remains and `text` becomes empty,
    // ending the loop.
    std::string_view part = text.substr(0, plus);
    text = plus == std::string_view::npos ? std::string_view{} : text.substr(plus + 1);
    if (part == "CmdOrCtrl" || part == "Ctrl" || part == "Control") {
      gtk_form += "<Control>";
    } else if (part == "Shift") {
      gtk_form += "<Shift>";
    } else if (part == "Alt") {
      gtk_form += "<Alt>";
    } else {
      std::string name(part);
      for (const auto& known : kKeyNames) {
        if (known.name == part) name = known.gtk_name;
      }
      // Key names are case-sensitive, so only a single character is lowered. This fits
      // on_key_press, which lowers the pressed key before comparing.
      if (name.size() == 1) name[0] = static_cast<char>(g_ascii_tolower(name[0]));
      gtk_form += name;
    }
  }
  gtk_accelerator_parse(gtk_form.c_str(), &key, &modifiers);
  return key != 0;
}

void MenuBar::connect() {
  accel_group_ = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(page_.window), accel_group_);
  // The handler runs before the window's own key handling, so a shortcut is taken before the
  // focused page can see the key.
  g_signal_connect(page_.window, "key-press-event", G_CALLBACK(on_key_press), this);
}

// The new bar is built completely before the old one is touched. build_entry adds accelerators as
// it goes, which is why the list is emptied first and put back on failure.
Status<std::string> MenuBar::install(const std::vector<MenuEntry>& menu) {
  // The new menu's keys replace the old menu's; a menu that cannot be built leaves the old one
  // and its keys as they were.
  std::vector<Accelerator> previous = std::exchange(accelerators_, {});
  GtkWidget* bar = gtk_menu_bar_new();
  for (const auto& entry : menu) {
    GtkWidget* widget = build_entry(entry);
    if (!widget) {
      // Destroying the bar also destroys the entries already appended to it.
      gtk_widget_destroy(bar);
      accelerators_ = std::move(previous);
      return fail("cannot create the menu entry " + entry.label);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), widget);
  }
  if (bar_) gtk_widget_destroy(bar_);
  bar_ = bar;
  gtk_box_pack_start(GTK_BOX(page_.box), bar_, FALSE, FALSE, 0);
  gtk_widget_show_all(bar_);
  return done;
}

// Submenus are built by recursion, and a child that fails makes the whole call return null. The
// widget returned has no parent yet; appending it to a menu shell passes on its ownership.
GtkWidget* MenuBar::build_entry(const MenuEntry& entry) {
  switch (entry.kind) {
    case MenuEntry::Kind::Separator:
      return gtk_separator_menu_item_new();
    case MenuEntry::Kind::Submenu: {
      GtkWidget* item = gtk_menu_item_new_with_label(entry.label.c_str());
      GtkWidget* submenu = gtk_menu_new();
      for (const auto& child : entry.children) {
        GtkWidget* widget = build_entry(child);
        if (!widget) return nullptr;
        gtk_menu_shell_append(GTK_MENU_SHELL(submenu), widget);
      }
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
      return item;
    }
    case MenuEntry::Kind::Predefined: {
      GtkWidget* item = gtk_menu_item_new_with_label(entry.label.c_str());
      // Stored plus one because object data of zero looks the same as no data. An enumerator of 0
      // is kept as 1, and the callback subtracts 1 again.
      g_object_set_data(G_OBJECT(item), "tessoly-predefined", GINT_TO_POINTER(static_cast<int>(entry.predefined) + 1));
      g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* widget, gpointer self) {
                         auto which = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "tessoly-predefined")) - 1;
                         static_cast<MenuBar*>(self)->perform_predefined(static_cast<PredefinedItem>(which));
                       }),
                       this);
      return item;
    }
    case MenuEntry::Kind::Item: {
      GtkWidget* item = gtk_menu_item_new_with_label(entry.label.c_str());
      // The item owns this copy and frees it when destroyed, so the callback does not depend on
      // `entry` still existing.
      g_object_set_data_full(G_OBJECT(item), "tessoly-id", g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* widget, gpointer self) {
                         const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "tessoly-id"));
                         on_menu_event(static_cast<MenuBar*>(self)->page_.host, id ? id : "");
                       }),
                       this);
      guint key = 0;
      GdkModifierType modifiers{};
      // An accelerator that cannot be parsed still leaves a working item, just without a key.
      if (!entry.accelerator.empty() && parse_accelerator(entry.accelerator, key, modifiers)) {
        // Shown beside the label; the key itself is handled in on_key_press so that it keeps
        // working while zen mode hides the bar.
        GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
        accelerators_.push_back({key, modifiers, entry.id});
      }
      return item;
    }
  }
  // Reached only for a kind outside the cases above; install reports the null as a failure.
  return nullptr;
}

// Editing commands go to the web view, where they act on the page's current focus and selection.
// Quit only requests a close, in Ask mode, and does not end the program here.
void MenuBar::perform_predefined(PredefinedItem item) {
  switch (item) {
    case PredefinedItem::Undo: webkit_web_view_execute_editing_command(page_.view, WEBKIT_EDITING_COMMAND_UNDO); break;
    case PredefinedItem::Redo: webkit_web_view_execute_editing_command(page_.view, WEBKIT_EDITING_COMMAND_REDO); break;
    case PredefinedItem::Cut: webkit_web_view_execute_editing_command(page_.view, WEBKIT_EDITING_COMMAND_CUT); break;
    case PredefinedItem::Copy: webkit_web_view_execute_editing_command(page_.view, WEBKIT_EDITING_COMMAND_COPY); break;
    case PredefinedItem::Paste:
      webkit_web_view_execute_editing_command(page_.view, WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case PredefinedItem::SelectAll:
      webkit_web_view_execute_editing_command(page_.view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case PredefinedItem::Quit: lifecycle_.request_close(CloseMode::Ask); break;
    case PredefinedItem::About: show_about_box(page_.context, GTK_WINDOW(page_.window)); break;
  }
}

gboolean MenuBar::on_key_press(GtkWidget*, GdkEventKey* event, gpointer raw) {
  auto* self = static_cast<MenuBar*>(raw);
  // The mask drops Caps Lock, Num Lock and mouse button bits, which would otherwise defeat the
  // exact comparison.
  const auto relevant = static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
  // With Shift held the key arrives as "S"; lowered to "s" it matches the stored key, while Shift
  // is still compared among the modifiers.
  const guint key = gdk_keyval_to_lower(event->keyval);
  for (const auto& accelerator : self->accelerators_) {
    if (accelerator.key == key && accelerator.modifiers == relevant) {
      // Takes the same route as a click on the item. If two items share a key, the first one built
      // wins.
      on_menu_event(self->page_.host, accelerator.id);
      return TRUE;
    }
  }
  // FALSE lets the key continue to the window and the page.
  return FALSE;
}

// Gives nothing when there is no bar or it is already hidden, so a second take before a restore
// comes back empty. Hiding keeps the widget and its accelerators alive.
std::optional<SavedMenu> MenuBar::take() {
  if (!bar_ || !gtk_widget_get_visible(bar_)) return std::nullopt;
  gtk_widget_hide(bar_);
  return SavedMenu{1};
}

void MenuBar::restore() {
  // Without an installed bar this does nothing.
  if (bar_) gtk_widget_show(bar_);
}

}  // namespace tessoly::host
