/*
 * Tests the host's helpers without opening its main window: reading accelerators, building the
 * About dialog, turning URI lists into paths and choosing how the web view paints. The About test
 * needs a display and skips itself without one. The painting test works on made-up folders and
 * sets an environment variable, which it clears at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "host/gtk_host.hpp"

namespace tessoly::host {
namespace {

TEST(ParseAccelerator, ReadsEveryAcceleratorOfTheMenu) {
  struct Case {
    std::string text;
    guint key;
    GdkModifierType modifiers;
  };
  // A letter is expected as its lower-case key even with Shift, which shows only in the modifiers:
  // CmdOrCtrl+Shift+L gives l with Control and Shift.
  const std::vector<Case> cases = {
      {"CmdOrCtrl+O", GDK_KEY_o, GDK_CONTROL_MASK},
      {"CmdOrCtrl+,", GDK_KEY_comma, GDK_CONTROL_MASK},
      {"CmdOrCtrl+1", GDK_KEY_1, GDK_CONTROL_MASK},
      {"CmdOrCtrl+Shift+L", GDK_KEY_l, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)},
      {"CmdOrCtrl+Shift+Enter", GDK_KEY_Return, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)},
      {"CmdOrCtrl+=", GDK_KEY_equal, GDK_CONTROL_MASK},
      {"CmdOrCtrl+-", GDK_KEY_minus, GDK_CONTROL_MASK},
      {"CmdOrCtrl+/", GDK_KEY_slash, GDK_CONTROL_MASK},
  };
  for (const auto& c : cases) {
    guint key = 0;
    GdkModifierType modifiers{};
    ASSERT_TRUE(parse_accelerator(c.text, key, modifiers)) << c.text;
    EXPECT_EQ(key, c.key) << c.text;
    EXPECT_EQ(modifiers, c.modifiers) << c.text;
  }
  guint key = 0;
  GdkModifierType modifiers{};
  EXPECT_FALSE(parse_accelerator("CmdOrCtrl+NoSuchKey", key, modifiers));
}

TEST(AboutDialog, ShowsTheApplicationIcon) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  AppContext context;
  // Four bytes for each pixel of a square icon, the fourth being alpha.
  context.icon_rgba.assign(kIconSize * kIconSize * 4, 0x80);
  GtkWidget* dialog = build_about_dialog(context);
  // The dialog keeps ownership of the logo, so it is not released here.
  GdkPixbuf* logo = gtk_about_dialog_get_logo(GTK_ABOUT_DIALOG(dialog));
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(logo), kIconSize);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(logo));
  EXPECT_STREQ(gtk_about_dialog_get_program_name(GTK_ABOUT_DIALOG(dialog)), "Tessoly");
  gtk_widget_destroy(dialog);
}

TEST(PathsFromUriList, KeepsLocalFilesOnly) {
  // The %20 becomes a space, the https address is dropped and the other two keep their order.
  EXPECT_EQ(paths_from_uri_list({"file:///home/a/notes%20one.md", "https://example.com/x.md", "file:///tmp/b.md"}),
            (std::vector<std::string>{"/home/a/notes one.md", "/tmp/b.md"}));
  EXPECT_TRUE(paths_from_uri_list({"not a uri"}).empty());
}

TEST(WebPainting, TakesTheCpuRasteriserOnlyWithoutAGpuRenderNode) {
  gchar* made = g_dir_make_tmp("tessoly-dri-XXXXXX", nullptr);
  ASSERT_NE(made, nullptr);
  const std::filesystem::path root(made);
  g_free(made);
  struct Case {
    std::vector<std::string> entries;
    bool has_render_node;
  };
  const std::vector<Case> cases = {
      {{}, false},
      {{"card0"}, false},
      {{"card0", "renderD128"}, true},
      {{"by-path", "renderD129"}, true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto dir = root / std::to_string(i);
    std::filesystem::create_directories(dir);
    // Plain folders stand in for device nodes, so the result can rest only on the entries' names:
    // renderD128 and renderD129 count, card0 does not.
    for (const auto& entry : cases[i].entries) std::filesystem::create_directory(dir / entry);
    EXPECT_EQ(has_gpu_render_node(dir), cases[i].has_render_node) << i;
  }
  // A folder that does not exist counts as having no render node.
  EXPECT_FALSE(has_gpu_render_node(root / "missing"));
  std::filesystem::remove_all(root);

  // A choice the user made in the environment stays.
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0", TRUE);
  // The variable already holds 0 here, so an overwrite with another value would show.
  choose_web_painting();
  EXPECT_STREQ(g_getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), "0");
  g_unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
}

}  // namespace
}  // namespace tessoly::host
