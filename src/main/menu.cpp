/*
 * Describes the menu bar as a tree of entries and turns a chosen id into its effect. The ids tie
 * the two halves together: app_menu gives them to the host, and on_menu_event looks them up in
 * three tables, for view modes, plain actions and zoom. A new item therefore needs an entry in one
 * of these tables as well, or choosing it does nothing. No state is kept here; the current zoom is
 * read from the host each time.
 */
#include "main/menu.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/emit.hpp"

namespace tessoly {
namespace {

// The values go by position, in the order MenuEntry declares its fields, so a field added or moved
// there has to be followed in these four helpers. The empty braces for `predefined` give the
// enum's zero value, Undo, and not the Quit of the field's default, so that field means something
// only when the kind is Predefined.
MenuEntry item(std::string id, std::string label, std::string accelerator = {}) {
  return MenuEntry{MenuEntry::Kind::Item, std::move(id), std::move(label), std::move(accelerator), {}, {}};
}

MenuEntry separator() { return MenuEntry{MenuEntry::Kind::Separator, {}, {}, {}, {}, {}}; }

// Carries no id, so nothing in on_menu_event answers to it; `which` alone tells the host what to
// do.
MenuEntry predefined(PredefinedItem which, std::string label) {
  return MenuEntry{MenuEntry::Kind::Predefined, {}, std::move(label), {}, which, {}};
}

MenuEntry submenu(std::string label, std::vector<MenuEntry> children) {
  return MenuEntry{MenuEntry::Kind::Submenu, {}, std::move(label), {}, {}, std::move(children)};
}

// The items whose choice becomes "menu:" followed by the id.
constexpr std::array<std::string_view, 13> kActionIds = {
    "open-folder", "new-file",    "save",        "settings",       "import-markdown",
    "import-docx", "import-pdf",  "export-html", "export-pdf",     "export-docx",
    "toggle-outline", "zen-mode", "shortcuts",
};

// Pairs a menu id with the mode name sent to the page: "view-split" is sent as "split".
struct ViewModeItem {
  std::string_view id;
  std::string_view mode;
};
constexpr std::array<ViewModeItem, 3> kViewModeItems = {{
    {"view-edit", "edit"}, {"view-preview", "preview"}, {"view-split", "split"},
}};

struct ZoomItem {
  std::string_view id;
  ZoomStep step;
};
constexpr std::array<ZoomItem, 3> kZoomItems = {{
    {"zoom-in", ZoomStep::In}, {"zoom-out", ZoomStep::Out}, {"zoom-reset", ZoomStep::Reset},
}};

}  // namespace

const AboutMetadata& about_metadata() {
  // Built on the first call and kept until the process ends, so the returned reference stays
  // valid.
  static const AboutMetadata metadata{"Tessoly", "2.7.1", "A lightweight markdown viewer and editor."};
  return metadata;
}

std::vector<MenuEntry> app_menu() {
  return {
      submenu("File",
              {
                  item("open-folder", "Open Folder...", "CmdOrCtrl+O"),
                  item("new-file", "New File", "CmdOrCtrl+N"),
                  item("save", "Save", "CmdOrCtrl+S"),
                  separator(),
                  submenu("Import", {item("import-markdown", "Markdown..."), item("import-docx", "DOCX..."),
                                     item("import-pdf", "PDF...")}),
                  submenu("Export As", {item("export-html", "HTML..."), item("export-pdf", "PDF..."),
                                        item("export-docx", "DOCX...")}),
                  separator(),
                  item("settings", "Settings...", "CmdOrCtrl+,"),
                  separator(),
                  predefined(PredefinedItem::Quit, "Quit"),
              }),
      submenu("Edit",
              {
                  predefined(PredefinedItem::Undo, "Undo"),
                  predefined(PredefinedItem::Redo, "Redo"),
                  separator(),
                  predefined(PredefinedItem::Cut, "Cut"),
                  predefined(PredefinedItem::Copy, "Copy"),
                  predefined(PredefinedItem::Paste, "Paste"),
                  predefined(PredefinedItem::SelectAll, "Select All"),
              }),
      submenu("View",
              {
                  item("view-edit", "Edit Mode", "CmdOrCtrl+1"),
                  item("view-preview", "Preview Mode", "CmdOrCtrl+2"),
                  item("view-split", "Split Mode", "CmdOrCtrl+3"),
                  separator(),
                  item("toggle-outline", "Toggle Outline", "CmdOrCtrl+Shift+L"),
                  item("zen-mode", "Zen Mode", "CmdOrCtrl+Shift+Enter"),
                  separator(),
                  item("zoom-in", "Zoom In", "CmdOrCtrl+="),
                  item("zoom-out", "Zoom Out", "CmdOrCtrl+-"),
                  item("zoom-reset", "Reset Zoom", "CmdOrCtrl+0"),
              }),
      submenu("Help",
              {
                  item("shortcuts", "Keyboard Shortcuts", "CmdOrCtrl+/"),
                  separator(),
                  predefined(PredefinedItem::About, "About Tessoly"),
              }),
  };
}

// The host's failure is passed on unchanged, and setup_menu hands it to its own caller.
Status<std::string> build_app_menu(Host& host) { return host.install_menu(app_menu()); }

// The tables share no id, so the order of the loops does not affect the result. The outcome of an
// emit is dropped: a menu choice has no caller to report it to.
void on_menu_event(Host& host, std::string_view id) {
  for (const auto& view : kViewModeItems) {
    if (view.id == id) {
      (void)emit_view_mode(host, view.mode);
      return;
    }
  }
  for (auto action : kActionIds) {
    if (action == id) {
      (void)emit_menu_action(host, "menu:" + std::string(id));
      return;
    }
  }
  for (const auto& zoom : kZoomItems) {
    if (zoom.id == id) {
      // Starts from the host's present level, so a zoom set by other means is the one stepped
      // from.
      host.set_zoom_level(next_zoom_level(host.zoom_level(), zoom.step));
      return;
    }
  }
  // Anything else: nothing.
}

// For example, In takes 1.0 to 1.1. A level between steps is first rounded to the nearest one:
// 1.17 counts as 2 steps, so In gives 1.3 and Out gives 1.1.
double next_zoom_level(double current, ZoomStep step) {
  switch (step) {
    case ZoomStep::In:
    case ZoomStep::Out: {
      // Counted in whole steps from 100 %, so repeated steps never drift off the round figures.
      const double steps = std::round((current - 1.0) / kZoomStep) + (step == ZoomStep::In ? 1 : -1);
      // At the ends the step has no effect: In at 3.0 works out as 3.1 and is held to 3.0, and Out
      // at 0.5 stays at 0.5.
      return std::clamp(1.0 + steps * kZoomStep, kMinZoom, kMaxZoom);
    }
    case ZoomStep::Reset:
      return 1.0;
  }
  // Reached only with a value that is none of the enumerators; the zoom then stays as it was.
  return current;
}

}  // namespace tessoly
