/*
 * Checks the menu bar from its description to the effect of a chosen item. on_menu_event turns an
 * item's id into an event for the page or, for the zoom items, into a new zoom level on the host.
 * app_menu describes the bar as a tree, which collect_ids flattens for comparison with the full
 * list of items. The last test covers emit, which refuses a name with illegal characters before
 * anything reaches the host.
 */
#include <gtest/gtest.h>

#include "core/emit.hpp"
#include "main/menu.hpp"
#include "support/test_app.hpp"

namespace tessoly {
namespace {

using testing::RecordingHost;

TEST(OnMenuEvent, MapsEveryItemToItsEvent) {
  struct Case {
    std::string id;
    std::string event;   // empty: nothing is sent
    nlohmann::json payload;
  };
  // The three view items share one event and differ in its payload, while the other events carry
  // null. Ids are matched exactly, so "Save" sends nothing, and neither do "quit" or an empty id.
  const std::vector<Case> cases = {
      {"open-folder", "menu:open-folder", nullptr},   {"new-file", "menu:new-file", nullptr},
      {"save", "menu:save", nullptr},                 {"settings", "menu:settings", nullptr},
      {"import-markdown", "menu:import-markdown", nullptr},
      {"import-docx", "menu:import-docx", nullptr},   {"import-pdf", "menu:import-pdf", nullptr},
      {"export-html", "menu:export-html", nullptr},   {"export-pdf", "menu:export-pdf", nullptr},
      {"export-docx", "menu:export-docx", nullptr},   {"toggle-outline", "menu:toggle-outline", nullptr},
      {"zen-mode", "menu:zen-mode", nullptr},         {"shortcuts", "menu:shortcuts", nullptr},
      {"view-edit", "menu:view-mode", "edit"},        {"view-preview", "menu:view-mode", "preview"},
      {"view-split", "menu:view-mode", "split"},      {"zoom-in", "", nullptr},
      {"zoom-out", "", nullptr},                      {"zoom-reset", "", nullptr},
      {"Save", "", nullptr},                          {"quit", "", nullptr},
      {"", "", nullptr},
  };
  for (const auto& c : cases) {
    RecordingHost host;
    on_menu_event(host, c.id);
    auto events = host.events();
    if (c.event.empty()) {
      EXPECT_TRUE(events.empty()) << c.id;
      continue;
    }
    ASSERT_EQ(events.size(), 1u) << c.id;
    EXPECT_EQ(events[0].name, c.event);
    EXPECT_EQ(events[0].payload, c.payload) << c.id;
  }
}

TEST(OnMenuEvent, TheZoomItemsZoomThePageInTenthsBetweenHalfAndThreeTimes) {
  struct Case {
    std::vector<std::string> ids;
    double zoom;
  };
  // Seven steps out from 1.0 would give 0.3, but the level stops at 0.5 after five. Thirty steps
  // in would give 4.0, but it stops at 3.0 after twenty. The second case goes 1.1, 1.2 and back to
  // 1.1.
  const std::vector<Case> cases = {
      {{"zoom-in"}, 1.1},
      {{"zoom-in", "zoom-in", "zoom-out"}, 1.1},
      {{"zoom-out", "zoom-out", "zoom-out", "zoom-out", "zoom-out", "zoom-out", "zoom-out"}, 0.5},
      {std::vector<std::string>(30, "zoom-in"), 3.0},
      {{"zoom-in", "zoom-in", "zoom-reset"}, 1.0},
  };
  for (const auto& c : cases) {
    // A new host for each case, so the steps start from its initial zoom and not from where the
    // last case ended.
    RecordingHost host;
    for (const auto& id : c.ids) on_menu_event(host, id);
    EXPECT_NEAR(host.zoom, c.zoom, 1e-9) << c.ids.size() << " steps to " << c.zoom;
    EXPECT_TRUE(host.events().empty()) << "the zoom items send the page nothing";
  }
  // A step in and back out lands on 100 % exactly, not on a sum of rounded tenths.
  EXPECT_EQ(next_zoom_level(next_zoom_level(1.0, ZoomStep::In), ZoomStep::Out), 1.0);
}

// Every item id of the bar, depth first.
void collect_ids(const std::vector<MenuEntry>& entries, std::vector<std::string>& ids) {
  for (const auto& entry : entries) {
    // Joining the three parts lets one comparison check them together and tells apart the two
    // items labelled "PDF...", one for import and one for export. Entries that are neither items
    // nor submenus are skipped.
    if (entry.kind == MenuEntry::Kind::Item) ids.push_back(entry.id + "|" + entry.label + "|" + entry.accelerator);
    if (entry.kind == MenuEntry::Kind::Submenu) collect_ids(entry.children, ids);
  }
}

TEST(AppMenu, HasTheFourMenusWithTheirItemsAndAccelerators) {
  auto menu = app_menu();
  ASSERT_EQ(menu.size(), 4u);
  EXPECT_EQ(menu[0].label, "File");
  EXPECT_EQ(menu[1].label, "Edit");
  EXPECT_EQ(menu[2].label, "View");
  EXPECT_EQ(menu[3].label, "Help");
  // These sizes count direct children of every kind, a submenu as one, while the list below holds
  // items at any depth. An added entry that is no item therefore changes a size but not the list.
  EXPECT_EQ(menu[0].children.size(), 10u);
  EXPECT_EQ(menu[1].children.size(), 7u);
  EXPECT_EQ(menu[2].children.size(), 10u);
  std::vector<std::string> ids;
  collect_ids(menu, ids);
  const std::vector<std::string> expected = {
      "open-folder|Open Folder...|CmdOrCtrl+O", "new-file|New File|CmdOrCtrl+N", "save|Save|CmdOrCtrl+S",
      "import-markdown|Markdown...|", "import-docx|DOCX...|", "import-pdf|PDF...|",
      "export-html|HTML...|", "export-pdf|PDF...|", "export-docx|DOCX...|",
      "settings|Settings...|CmdOrCtrl+,", "view-edit|Edit Mode|CmdOrCtrl+1",
      "view-preview|Preview Mode|CmdOrCtrl+2", "view-split|Split Mode|CmdOrCtrl+3",
      "toggle-outline|Toggle Outline|CmdOrCtrl+Shift+L", "zen-mode|Zen Mode|CmdOrCtrl+Shift+Enter",
      "zoom-in|Zoom In|CmdOrCtrl+=", "zoom-out|Zoom Out|CmdOrCtrl+-", "zoom-reset|Reset Zoom|CmdOrCtrl+0",
      "shortcuts|Keyboard Shortcuts|CmdOrCtrl+/",
  };
  EXPECT_EQ(ids, expected);
}

TEST(Emit, RefusesIllegalEventNames) {
  struct Case {
    std::string name;
    bool valid;
  };
  // Letters, hyphen, slash, colon and underscore pass. An empty name, a space, a dot, a quote or a
  // letter outside ASCII is refused.
  const std::vector<Case> cases = {
      {"tree:update", true}, {"menu:open-folder", true}, {"tessoly://drag-drop", true}, {"a_b", true},
      {"", false}, {"tree update", false}, {"tree.update", false}, {"menu:\xC3\xA9", false}, {"x\"y", false},
  };
  for (const auto& c : cases) {
    RecordingHost host;
    auto sent = emit(host, c.name, nullptr);
    EXPECT_EQ(sent.ok(), c.valid) << c.name;
    // A refused name must leave no event behind, as well as return an error.
    EXPECT_EQ(host.events().size(), c.valid ? 1u : 0u) << c.name;
  }
}

}  // namespace
}  // namespace tessoly
