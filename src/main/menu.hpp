#pragma once
// The native menu bar as data, and what its choices send to the page.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host.hpp"

namespace tessoly {

// Actions the platform performs itself.
enum class PredefinedItem { Undo, Redo, Cut, Copy, Paste, SelectAll, Quit, About };

struct MenuEntry {
  enum class Kind { Item, Separator, Predefined, Submenu };
  Kind kind = Kind::Item;
  std::string id;           // items only
  std::string label;        // items, predefined items and submenus
  std::string accelerator;  // items only; "CmdOrCtrl+O" form, empty for none
  PredefinedItem predefined = PredefinedItem::Quit;
  std::vector<MenuEntry> children;  // submenus only
};

struct AboutMetadata {
  std::string name;
  std::string version;
  std::string comments;
};

const AboutMetadata& about_metadata();

// File, Edit, View and Help, in order.
std::vector<MenuEntry> app_menu();

// Builds the menu and installs it on the window.
Status<std::string> build_app_menu(Host& host);

// Sends the chosen item's event, zooms the page for the zoom items, or does nothing.
void on_menu_event(Host& host, std::string_view id);

// The page's zoom moves in steps of a tenth of its size, between half and three times it.
inline constexpr double kZoomStep = 0.1;
inline constexpr double kMinZoom = 0.5;
inline constexpr double kMaxZoom = 3.0;

enum class ZoomStep { In, Out, Reset };

// The zoom after one step from `current`.
double next_zoom_level(double current, ZoomStep step);

}  // namespace tessoly
