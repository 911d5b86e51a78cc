/*
 * Runs the folder commands by name through a test application on a real temporary directory, and
 * checks their answers together with the state they leave behind. Most tests first open the
 * directory as the workspace with `restore_folder`, because `create_folder` and `delete_folder`
 * validate their paths against the current folder. Refusals are compared by message, which also
 * shows which of several checks ran first. Where a refusal must change nothing, the tests look at
 * the current folder, the watcher or the disk afterwards.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include <filesystem>
#include <fstream>

#include "core/emit.hpp"
#include "services/file_system/file_tree.hpp"
#include "support/test_app.hpp"

namespace tessoly {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TempDir;
using testing::TestApp;

class FolderCommandsTest : public ::testing::Test {
 protected:
  std::string ws() const { return dir.path().string(); }
  std::string at(const std::string& relative) const { return ws() + "/" + relative; }
  json call_ok(const std::string& command, const json& args = json::object()) { return app.call_ok(command, args); }
  std::string error(const std::string& command, const json& args) { return app.call_error(command, args); }
  // Writes the raw text rather than saving a settings record, so a test decides exactly what is
  // stored. The stream is a temporary, closed at the end of its statement, so the text is on disk
  // before the next command reads it.
  void write_settings(const std::string& text) {
    fs::create_directories(*app.data_dir.folder());
    std::ofstream(*app.data_dir.file("settings.json")) << text;
  }

  // Declared before `app`, so it is destroyed after it: the application and its watcher end while
  // the directory still exists.
  TempDir dir;
  TestApp app;
};

TEST_F(FolderCommandsTest, OpenFolderCancelledChangesNothing) {
  EXPECT_EQ(call_ok("get_current_folder"), json(nullptr));
  // No `next_answer` is set, so the chooser gives no folder and the command answers null before
  // anything is checked or opened.
  EXPECT_EQ(call_ok("open_folder"), json(nullptr));
  EXPECT_EQ(app.dialogs.asked, std::vector<std::string>{"folder"});
  EXPECT_EQ(call_ok("get_current_folder"), json(nullptr));
  EXPECT_FALSE(app.state.watcher.get());
}

TEST_F(FolderCommandsTest, OpenFolderMakesThePickedFolderTheWorkspace) {
  dir.write("notes/a.md", "");
  dir.write("node_modules/x.md", "");
  app.dialogs.next_answer = ws();
  auto opened = call_ok("open_folder");
  EXPECT_EQ(opened["folder"], ws());
  // Two folders are on disk, `notes` and `node_modules`, so a count of one shows that the default
  // filter was applied.
  EXPECT_EQ(opened["tree"].size(), 1u) << "package folders are left out by default";
  EXPECT_EQ(opened["tree"][0]["name"], "notes");
  EXPECT_EQ(opened["tree"][0]["children"][0]["name"], "a.md");
  EXPECT_EQ(call_ok("get_current_folder"), json(ws()));
  EXPECT_EQ(app.state.excluded_dirs.get(), skipped_directory_names());
  EXPECT_TRUE(app.state.watcher.get()) << "a watcher runs on the new folder";
}

TEST_F(FolderCommandsTest, OpeningAFolderRemovesTheStaleTemporariesOfKilledSaves) {
  const auto stale = dir.write("notes/.tessoly-0123456789abcdef.tmp", "cut off");
  const auto fresh = dir.write("notes/.tessoly-fedcba9876543210.tmp", "being written");
  // The first entry is the access time and the second the modification time, both 3600 seconds
  // back. The two temporaries have names of the same form, so only their age tells the abandoned
  // one from one that a running save may still need.
  const struct timespec hour_ago[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), hour_ago, 0), 0);
  ASSERT_TRUE(app.call("restore_folder", {{"folderPath", ws()}}).ok);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(fresh));
}

TEST_F(FolderCommandsTest, TheAnswerIsTheTextOfTheOpenedFolderRecord) {
  dir.write("notes/R\u00e9sum\u00e9 \"draft\".md", "");
  dir.write("notes/deeper/b.md", "");
  dir.write("a.md", "");
  const auto answer = app.call("restore_folder", {{"folderPath", ws()}});
  auto tree = build_file_tree(ws(), 0, skipped_directory_names(), false);
  ASSERT_TRUE(tree.ok());
  // Compares text, not parsed values, so key order and escaping count too: `folder` must come
  // before `tree`, and the accented letters and quotes in the file name must be written the same
  // way in both.
  EXPECT_EQ(answer.text, to_json_text(nlohmann::ordered_json{{"folder", ws()}, {"tree", to_json(*tree)}}));
  EXPECT_EQ(app.call("restore_folder", {{"folderPath", at("deleted")}}).text, "null");
}

TEST_F(FolderCommandsTest, RestoreFolderOfAMissingPathKeepsTheOldWorkspace) {
  call_ok("restore_folder", {{"folderPath", ws()}});
  auto watcher = app.state.watcher.get();
  // `stat` fails, so the command returns before it reaches `open_workspace`. The same watcher
  // pointer below shows that the old watcher was kept, not replaced by a new one on the same
  // folder.
  EXPECT_EQ(call_ok("restore_folder", {{"folderPath", at("deleted")}}), json(nullptr));
  EXPECT_EQ(call_ok("get_current_folder"), json(ws()));
  EXPECT_EQ(app.state.watcher.get(), watcher);
}

// Neither a file nor the whole file system is a workspace, whether restored or picked; the
// workspace open before stays open.
TEST_F(FolderCommandsTest, AFileOrTheFileSystemRootIsRefusedAsTheWorkspace) {
  call_ok("restore_folder", {{"folderPath", ws()}});
  auto watcher = app.state.watcher.get();
  const auto file = dir.write("plain.md", "").string();
  // The root check compares canonical paths, so this link is refused although its own path lies
  // inside the temporary directory. `//.` is likewise refused although its text is not `/`.
  fs::create_directory_symlink("/", at("to-root"));
  const std::pair<std::string, std::string> cases[] = {
      {file, "Path is not a directory"},
      {"/", "The file system root cannot be opened as a folder"},
      {"//.", "The file system root cannot be opened as a folder"},
      {at("to-root"), "The file system root cannot be opened as a folder"},
  };
  for (const auto& [path, message] : cases) {
    EXPECT_EQ(error("restore_folder", {{"folderPath", path}}), message) << path;
    // Both commands go through `check_workspace_folder`, so each path must give the same message
    // whether it is restored or picked.
    app.dialogs.next_answer = path;
    EXPECT_EQ(error("open_folder", json::object()), message) << path;
  }
  EXPECT_EQ(call_ok("get_current_folder"), json(ws()));
  EXPECT_EQ(app.state.watcher.get(), watcher);
}

TEST_F(FolderCommandsTest, TheFiltersComeFromTheStoredSettings) {
  dir.write("node_modules/x.md", "");
  dir.write("notes.txt", "");
  write_settings(R"({"editorFont":"Consolas","previewFont":"Segoe UI","fontSize":14,"ligatures":false,)"
                 R"("excludePackageDirs":false,"showPlainText":true,"defaultViewMode":"edit","theme":"system"})");
  auto opened = call_ok("restore_folder", {{"folderPath", ws()}});
  EXPECT_EQ(opened["tree"].size(), 2u) << opened["tree"];
  // No set at all means that nothing is excluded. Together with plain text shown, this lets both
  // `node_modules` and `notes.txt` into the tree, which gives the count of two above.
  EXPECT_FALSE(app.state.excluded_dirs.get().has_value());
  EXPECT_TRUE(app.state.show_plain_text.get());
}

TEST_F(FolderCommandsTest, CreateFolderChecksInOrder) {
  call_ok("restore_folder", {{"folderPath", ws()}});
  // A plain file, not a folder: an entry of either kind blocks the name.
  dir.write("taken", "");
  // The name's own faults are tested before separators, and `.a/b` proves the order: it has both
  // faults and must get the message about the dot. Only a name that passes both checks is looked
  // up on disk, as `taken` is.
  const std::pair<std::string, std::string> cases[] = {
      {"", "Folder name cannot be empty"},
      {" ", "Folder name cannot be empty"},
      {"..", "Folder name cannot be only dots and spaces"},
      {". .", "Folder name cannot be only dots and spaces"},
      {".hidden", "Folder name cannot start with a dot"},
      {"line\nfeed", "Folder name contains invalid characters"},
      {".a/b", "Folder name cannot start with a dot"},
      {"a/b", "Folder name contains invalid characters"},
      {"a\\b", "Folder name contains invalid characters"},
      {"a:b", "Folder name contains invalid characters"},
      {"taken", "A file or folder with that name already exists"},
  };
  for (const auto& [name, message] : cases) {
    EXPECT_EQ(error("create_folder", {{"dirPath", ws()}, {"name", name}}), message) << name;
  }
  // The parent is validated before the name is looked at. A parent that does not exist gets the
  // same message as one outside the workspace, even though its path starts with the workspace's.
  EXPECT_EQ(error("create_folder", {{"dirPath", at("missing")}, {"name", "x"}}),
            "Path is outside the current workspace");
  EXPECT_EQ(call_ok("create_folder", {{"dirPath", ws()}, {"name", "made"}}), json(at("made")));
  EXPECT_TRUE(fs::is_directory(at("made")));
}

TEST_F(FolderCommandsTest, DeleteFolderRefusesTheRootAndNonMarkdownContent) {
  call_ok("restore_folder", {{"folderPath", ws()}});
  // Of these, only `picture.png` may block the deletion: dot-named files and whatever lies inside
  // dot-named folders are not counted as content to protect.
  dir.write_all({{"mixed/a.md", ""}, {"mixed/.hidden", ""}, {"mixed/.assets/lots.bin", ""}, {"mixed/picture.png", ""}});
  for (int i = 0; i < 7; ++i) dir.write("many/f" + std::to_string(i) + ".bin", "");
  EXPECT_EQ(error("delete_folder", {{"dirPath", ws()}}), "Cannot delete the root folder");
  // Spelled differently from the workspace path but canonically the same folder, so a comparison
  // of the texts would let the root be deleted.
  EXPECT_EQ(error("delete_folder", {{"dirPath", ws() + "//."}}), "Cannot delete the root folder");
  EXPECT_EQ(error("delete_folder", {{"dirPath", at("mixed/a.md")}}), "Path is not a directory");
  EXPECT_EQ(error("delete_folder", {{"dirPath", at("mixed")}}), "Folder contains non-markdown files: picture.png");
  const auto refusal = error("delete_folder", {{"dirPath", at("many")}});
  EXPECT_TRUE(refusal.starts_with("Folder contains non-markdown files: ")) << refusal;
  // The message names at most five files: seven are present, so five names joined by four commas
  // are followed by the remaining 2.
  EXPECT_TRUE(refusal.ends_with(" and 2 more")) << refusal;
  EXPECT_EQ(std::count(refusal.begin(), refusal.end(), ','), 4);
  // The content check comes before `remove_all`, so a refusal leaves the whole folder in place,
  // not a half-deleted one.
  EXPECT_TRUE(fs::exists(at("mixed/picture.png")));
}

TEST_F(FolderCommandsTest, DeleteFolderRemovesMarkdownAndDotNamedEntriesAndEndsOnLinkCycles) {
  call_ok("restore_folder", {{"folderPath", ws()}});
  dir.write_all({
      {"doomed/a.md", ""},
      {"doomed/.obsidian/config.json", ""},
      {"doomed/deeper/b.md", ""},
      {"kept/c.md", ""},
  });
  // Points back at its own ancestor, so a walk that followed links, whether in the search for
  // other files or in the removal, would go round in it.
  fs::create_directory_symlink(at("doomed"), at("doomed/deeper/loop"));
  fs::create_directory_symlink(at("kept"), at("doomed/to-kept"));
  EXPECT_EQ(call_ok("delete_folder", {{"dirPath", at("doomed")}}), json(nullptr));
  EXPECT_FALSE(fs::exists(at("doomed")));
  EXPECT_TRUE(fs::exists(at("kept/c.md"))) << "a link's target is never removed";
}

}  // namespace
}  // namespace tessoly
