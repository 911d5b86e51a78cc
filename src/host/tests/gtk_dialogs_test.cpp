/*
 * Tests dialogs that are answered from a script file in place of a user. The fixture gives each
 * test its own temporary folder. One test feeds answers line by line and checks what is left of
 * the script and the log written beside it; the other checks which environment settings switch
 * scripting on.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/gtk_dialogs.hpp"

namespace tessoly::host {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class ScriptedDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tessoly-dialogs-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the folder's name is taken from pattern only
    // afterwards.
    ASSERT_TRUE(mkdtemp(pattern.data()));
    folder = pattern;
    script = folder / "script.txt";
  }
  void TearDown() override { fs::remove_all(folder); }

  fs::path folder;
  fs::path script;
};

TEST_F(ScriptedDialogsTest, EachDialogTakesTheFirstLineAndLogsItself) {
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // dialogs read it.
  std::ofstream(script) << "/picked/folder\n/picked/a.md\n\n/saved/b.html\n/printed.pdf";
  ScriptedDialogs dialogs(script.string());
  const platform::FileFilter markdown{"Markdown", {"md", "txt"}};
  const platform::FileFilter html{"HTML Files", {"html"}};

  EXPECT_EQ(dialogs.pick_folder(), "/picked/folder");
  EXPECT_EQ(dialogs.pick_open_file(markdown), "/picked/a.md");
  EXPECT_EQ(dialogs.pick_save_file(html, "notes.html"), std::nullopt) << "an empty line cancels";
  // Three answers are used up and gone from the file, the empty one included, which leaves two.
  EXPECT_EQ(read_text(script), "/saved/b.html\n/printed.pdf");
  EXPECT_EQ(dialogs.pick_save_file(html, "README.html"), "/saved/b.html");
  // Opening a URI is logged but takes no line: the print target below still gets /printed.pdf.
  EXPECT_TRUE(dialogs.open_uri("file:///tmp/x.html").ok());
  EXPECT_EQ(dialogs.next_print_target("notes"), "/printed.pdf") << "the last line needs no line break";
  EXPECT_EQ(dialogs.pick_folder(), std::nullopt) << "no line left cancels";

  // The last folder request is logged too, though it found no answer.
  EXPECT_EQ(read_text(folder / "script.txt.log"),
            "folder\nopen\tMarkdown\tmd,txt\nsave\tHTML Files\tnotes.html\nsave\tHTML Files\tREADME.html\n"
            "opener\tfile:///tmp/x.html\nprint\tnotes\nfolder\n");
}

TEST_F(ScriptedDialogsTest, OnlyAutomationWithAScriptReplacesTheRealDialogs) {
  struct Case {
    const char* automation;
    const char* script;
    bool scripted;
  };
  const std::string path = script.string();
  const Case cases[] = {
      {"1", path.c_str(), true}, {nullptr, path.c_str(), false}, {"0", path.c_str(), false}, {"1", nullptr, false},
      {"1", "", false},
  };
  // Each case sets or clears both variables, so nothing carries over from the one before.
  for (const auto& c : cases) {
    c.automation ? setenv("TESSOLY_AUTOMATION", c.automation, 1) : unsetenv("TESSOLY_AUTOMATION");
    c.script ? setenv("TESSOLY_DIALOG_SCRIPT", c.script, 1) : unsetenv("TESSOLY_DIALOG_SCRIPT");
    EXPECT_EQ(scripted_dialogs_from_environment() != nullptr, c.scripted)
        << (c.automation ? c.automation : "unset") << " " << (c.script ? c.script : "unset");
  }
  unsetenv("TESSOLY_AUTOMATION");
  unsetenv("TESSOLY_DIALOG_SCRIPT");
}

}  // namespace
}  // namespace tessoly::host
