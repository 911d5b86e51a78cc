/*
 * Checks the folder listing and its JSON text against temporary folders, hand-made nodes and the
 * installed documentation under /usr/share/doc. Most tests lay out files in a fresh TempDir, list
 * it through tree_of and compare the names with an ordered vector, so sorting is checked along
 * with membership. Tests that need an error, a start level, an observer or a thread count call
 * build_file_tree directly. The closing tests hold the two ways of producing JSON to each other,
 * so a change in the form of one must be made in the other too.
 */
#include "services/file_system/file_tree.hpp"

#include <gtest/gtest.h>

#include "core/emit.hpp"
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <mutex>

#include "services/file_system/path_text.hpp"
#include "support/test_app.hpp"

namespace tessoly {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Takes one level only and keeps its order; children have to be asked for separately.
std::vector<std::string> names(const std::vector<FileNode>& nodes) {
  std::vector<std::string> out;
  for (const auto& node : nodes) out.push_back(node.name);
  return out;
}

// The pointer leads into `nodes`, so it is good only as long as that vector lives. The tests
// dereference it at once, which means the name they ask for has to be in the listing.
const FileNode* child(const std::vector<FileNode>& nodes, const std::string& name) {
  for (const auto& node : nodes) {
    if (node.name == name) return &node;
  }
  return nullptr;
}

// Lists from level 0. A failed build is recorded as a test failure and answered with an empty
// vector, so the caller goes on without touching a missing value.
std::vector<FileNode> tree_of(const TempDir& dir, const std::optional<std::set<std::string>>& excluded = std::nullopt,
                              bool plain = false) {
  auto tree = build_file_tree(dir.path().string(), 0, excluded, plain);
  EXPECT_TRUE(tree.ok());
  return tree ? *tree : std::vector<FileNode>{};
}

TEST(FileNameTests, MarkdownAndPlainText) {
  struct Case {
    std::string name;
    bool markdown;
    bool plain;
  };
  // Only the last suffix of the last path component decides: "notes.md.bak" is no Markdown, and
  // the ".md" of a parent folder does not count. The dot is required, so "md" fails, but nothing
  // needs to stand before it, so ".md" passes.
  const Case cases[] = {
      {"README.MD", true, false}, {"a.Markdown", true, false}, {"x.mdx", true, false},
      {"y.mdown", true, false},   {"z.mkd", true, false},      {"notes.md.bak", false, false},
      {"md", false, false},       {".md", true, false},       {"notes.txt", false, true},
      {"notes.TEXT", false, true}, {"/ws/dir.md/file.txt", false, true},
      // Full Unicode lower-casing: the Kelvin sign lower-cases to "k".
      {"x.MAR\u212ADOWN", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_markdown_ext(c.name), c.markdown) << c.name;
    EXPECT_EQ(is_plain_text_ext(c.name), c.plain) << c.name;
    // The flag only widens the filter: "notes.txt" is refused with false and taken with true,
    // while "README.MD" is taken with both.
    EXPECT_EQ(is_listed_file_name(c.name, false), c.markdown) << c.name;
    EXPECT_EQ(is_listed_file_name(c.name, true), c.markdown || c.plain) << c.name;
  }
}

TEST(FileTree, SortsDirectoriesFirstThenByBytes) {
  TempDir dir;
  dir.write_all({{"b.md", ""}, {"Z.md", ""}, {"_x.md", ""}});
  fs::create_directory(dir.path() / "a");
  fs::create_directory(dir.path() / "B");
  // Bytes decide within each group: "B" (0x42) comes before "a" (0x61), and "Z" (0x5A), "_"
  // (0x5F), "b" (0x62) follow in that order. A sort that ignored case would put "a" first.
  EXPECT_EQ(names(tree_of(dir)), (std::vector<std::string>{"B", "a", "Z.md", "_x.md", "b.md"}));
}

TEST(FileTree, ListsOnlyTheFilesThatCountAndNothingDotNamed) {
  TempDir dir;
  dir.write_all({{"keep.md", ""}, {"notes.txt", ""}, {"photo.png", ""}, {".draft.md", ""}, {".git/config.md", ""}});
  fs::create_directory(dir.path() / "empty");
  dir.write("pictures/a.png", "");
  // The dot rule covers files and folders alike: .draft.md and .git are both missing, though one
  // is Markdown and the other holds some. The folder "empty" stays, since folders are listed
  // whatever they contain.
  EXPECT_EQ(names(tree_of(dir)), (std::vector<std::string>{"empty", "pictures", "keep.md"}));
  EXPECT_EQ(names(tree_of(dir, std::nullopt, true)), (std::vector<std::string>{"empty", "pictures", "keep.md", "notes.txt"}));
  EXPECT_TRUE(child(tree_of(dir), "pictures")->children.empty()) << "folders without Markdown are listed empty";
}

TEST(FileTree, SkipsExcludedNamesAtEveryLevelOnlyWhenGiven) {
  TempDir dir;
  dir.write_all({
      {"node_modules/pkg/readme.md", ""},
      {"docs/dist/out.md", ""},
      {"Node_Modules/a.md", ""},
      {"builds/b.md", ""},
      {"build.md", ""},
  });
  const auto with_set = tree_of(dir, skipped_directory_names());
  // Excluded names match whole and in their exact case, so "Node_Modules", "builds" and "build.md"
  // stay while "node_modules" goes. "docs" is still listed, but without children, because "dist"
  // was its only entry.
  EXPECT_EQ(names(with_set), (std::vector<std::string>{"Node_Modules", "builds", "docs", "build.md"}));
  EXPECT_TRUE(child(with_set, "docs")->children.empty());
  EXPECT_EQ(names(tree_of(dir, std::set<std::string>{})).size(), 5u) << "an empty set excludes nothing";
  EXPECT_EQ(names(tree_of(dir)), (std::vector<std::string>{"Node_Modules", "builds", "docs", "node_modules", "build.md"}));
}

TEST(FileTree, StopsAtLevelTen) {
  TempDir dir;
  std::string deep;
  // Makes twelve nested folders, d0 to d11. Entries of the listed folder are on level 0, so the
  // number in each name is its level.
  for (int level = 0; level <= 11; ++level) deep += "d" + std::to_string(level) + "/";
  dir.write(deep + "x.md", "");
  auto nodes = tree_of(dir);
  const FileNode* node = &nodes.front();
  for (int level = 1; level <= 10; ++level) {
    // Has to be an ASSERT: going on with an empty vector would call front() on nothing.
    ASSERT_EQ(node->children.size(), 1u) << "level " << level;
    node = &node->children.front();
  }
  EXPECT_EQ(node->name, "d10");
  EXPECT_TRUE(node->children.empty()) << "the directory on level 10 is listed without its entries";
  // The start level counts toward the same limit. Starting at 11 gives an empty list, although the
  // folder does hold d0.
  EXPECT_TRUE(build_file_tree(dir.path().string(), 11, std::nullopt, false)->empty());
}

TEST(FileTree, LinksAreNeverDescendedAndALinkedFileShowsItsTargetTime) {
  TempDir dir;
  auto target = dir.write("real/target.md", "");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "docs");
  fs::create_symlink(target, dir.path() / "linked.md");
  // Sets the target back by a day, so its time differs from that of the link, which was made just
  // now. Without this the comparison below could pass whichever of the two times was read.
  fs::last_write_time(target, fs::file_time_type::clock::now() - std::chrono::hours(24));
  auto nodes = tree_of(dir);
  EXPECT_EQ(names(nodes), (std::vector<std::string>{"real", "linked.md"}));
  EXPECT_EQ(child(nodes, "linked.md")->modified_at, child(nodes, "real")->children.front().modified_at);
}

TEST(FileTree, PathsJoinTheListedFolderWithOneSeparator) {
  TempDir dir;
  dir.write("sub/a.md", "");
  // The given folder already ends in a slash; adding another without looking would give
  // "//sub/a.md".
  auto with_slash = build_file_tree(dir.path().string() + "/", 0, std::nullopt, false);
  ASSERT_TRUE(with_slash.ok());
  EXPECT_EQ(with_slash->front().children.front().path, dir.path().string() + "/sub/a.md");
}

TEST(FileTree, ModifiedTimeIsWholeMillisecondsAndAbsentBefore1970) {
  TempDir dir;
  auto at_epoch = dir.write("epoch.md", "");
  auto before = dir.write("before.md", "");
  auto later = dir.write("later.md", "");
  // The first entry is the access time, the second the modification time; only the second is
  // varied below.
  timespec times[2] = {{0, 0}, {0, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, at_epoch.c_str(), times, 0), 0);
  times[1] = {-10, 0};
  ASSERT_EQ(utimensat(AT_FDCWD, before.c_str(), times, 0), 0);
  // 123'987'654 nanoseconds are 123.98 milliseconds. The expected value ends in 123, so the
  // fraction is cut off and not rounded up to 124.
  times[1] = {1700000000, 123'987'654};
  ASSERT_EQ(utimensat(AT_FDCWD, later.c_str(), times, 0), 0);
  auto nodes = tree_of(dir);
  EXPECT_EQ(child(nodes, "epoch.md")->modified_at, 0.0);
  // Time zero itself still counts as a time; ten seconds earlier gives no value at all, not a
  // negative one.
  EXPECT_FALSE(child(nodes, "before.md")->modified_at.has_value());
  EXPECT_EQ(child(nodes, "later.md")->modified_at, 1700000000123.0);
}

TEST(FileTree, JsonLeavesOutAbsentFields) {
  // The fields are name, path, directory flag, children and time. In the text a folder has
  // "children" even when there are none, a file never has them, and "modifiedAt" appears only when
  // set.
  FileNode file{"a.md", "/ws/a.md", false, {}, std::nullopt};
  FileNode timed{"b.md", "/ws/b.md", false, {}, 1500.0};
  FileNode folder{"sub", "/ws/sub", true, {}, std::nullopt};
  // Key order and the floating-point time are part of the record's form.
  EXPECT_EQ(to_json_text(to_json(std::vector<FileNode>{folder, file, timed})),
            R"([{"name":"sub","type":"directory","children":[]},)"
            R"({"name":"a.md","type":"file"},)"
            R"({"name":"b.md","type":"file","modifiedAt":1500.0}])");
}

TEST(FileTree, TheWorkspaceItselfUnlistableIsAnError) {
  TempDir dir;
  auto tree = build_file_tree((dir.path() / "missing").string(), 0, std::nullopt, false);
  ASSERT_FALSE(tree.ok());
  // A missing root fails the whole call with the system's text and error number, unlike an
  // unreadable folder further down, which is merely left out.
  EXPECT_EQ(tree.error(), "No such file or directory (os error 2)");
}

// Runs `check` in a child process without root's right to read anything; answers its exit
// status, or -1 when the child could not drop its rights.
int run_without_privileges(const std::function<bool()>& check) {
  pid_t child = fork();
  if (child == 0) {
    // The group has to go first: once setuid has given up root, setgid would be refused. A run
    // that is not root has nothing to drop.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    // _exit ends the child here, without exit handlers and without flushing buffers copied from
    // the parent, and keeps it from returning into the test run. Status 0 means the check held, 1
    // that it did not, 3 that the rights could not be dropped.
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FileTree, AnUnreadableSubfolderIsLeftOutAndTheRestListed) {
  TempDir dir;
  dir.write_all({
      {"open/a.md", ""},
      {"open/locked/secret.md", ""},
      {"open/deeper/locked/secret.md", ""},
      {"open/deeper/b.md", ""},
      {"locked/secret.md", ""},
      {"z.md", ""},
  });
  // The child may run as another user, so everything is opened to all before three folders are
  // locked. The iterator does not yield the root itself, hence the separate call. Locking has to
  // come last, or the walk could fail on a locked folder.
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) fs::permissions(entry.path(), fs::perms::all);
  fs::permissions(dir.path(), fs::perms::all);
  for (const char* locked : {"locked", "open/locked", "open/deeper/locked"}) {
    fs::permissions(dir.path() / locked, fs::perms::none);
  }
  const std::string root = dir.path().string();
  // The check answers with a bool because a gtest failure recorded in the forked child would not
  // reach the parent.
  const int status = run_without_privileges([&] {
    auto tree = build_file_tree(root, 0, std::nullopt, false);
    if (!tree || names(*tree) != std::vector<std::string>{"open", "z.md"}) return false;
    const auto& open = tree->front().children;
    return names(open) == std::vector<std::string>{"deeper", "a.md"} &&
           names(open.front().children) == std::vector<std::string>{"b.md"};
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(build_file_tree((dir.path() / "open").string(), 0, std::nullopt, false).ok());
}

TEST(FileTree, AWideTreeListsEveryFolderInOrder) {
  TempDir dir;
  // More folders below folders than one thread builds alone.
  for (int top = 0; top < 3; ++top) {
    for (int sub = 0; sub < 12; ++sub) {
      dir.write("t" + std::to_string(top) + "/s" + std::to_string(sub) + "/deep/n.md", "");
      dir.write("t" + std::to_string(top) + "/s" + std::to_string(sub) + "/n.md", "");
    }
    dir.write("t" + std::to_string(top) + "/node_modules/s/x.md", "");
  }
  auto tree = build_file_tree(dir.path().string(), 0, skipped_directory_names(), false);
  ASSERT_TRUE(tree.ok());
  ASSERT_EQ(tree->size(), 3u);
  for (int top = 0; top < 3; ++top) {
    const auto& subs = (*tree)[top].children;
    ASSERT_EQ(subs.size(), 12u);
    // By bytes "s10" and "s11" fall between "s1" and "s2", so index 2 holds "s10".
    EXPECT_EQ(subs[0].name, "s0");
    EXPECT_EQ(subs[1].name, "s1");
    EXPECT_EQ(subs[2].name, "s10") << "byte order";
    for (const auto& sub : subs) {
      EXPECT_EQ(names(sub.children), (std::vector<std::string>{"deep", "n.md"}));
      EXPECT_EQ(sub.children[0].children[0].path, sub.path + "/deep/n.md");
    }
  }
}

TEST(FileTree, TheObserverHearsOfEachFolderBeforeItIsListedAndOfTheFoldersLeftOut) {
  TempDir dir;
  dir.write_all({{"a/b/x.md", ""}, {".git/objects/o", ""}, {"node_modules/pkg/readme.md", ""}});
  std::string deep;
  for (int level = 0; level <= 11; ++level) deep += "d" + std::to_string(level) + "/";
  dir.write(deep + "x.md", "");
  const std::string root = dir.path().string();
  std::mutex mutex;
  std::set<std::string> listed;
  std::set<std::string> left_out;
  // The builder may call these from several threads, so each takes the lock. The sets are read
  // without it only after the build has returned.
  const TreeWalkObserver observer{
      [&](const std::string& path) {
        std::lock_guard lock(mutex);
        listed.insert(path);
      },
      [&](const std::string& path) {
        std::lock_guard lock(mutex);
        left_out.insert(path);
      },
      nullptr,
  };
  ASSERT_TRUE(build_file_tree(root, 0, skipped_directory_names(), false, &observer).ok());
  std::string level_ten = root;
  std::set<std::string> expected_listed{root + "/a", root + "/a/b"};
  // Collects d0 to d9 as listed and leaves level_ten at the path ending in d10. Neither the root,
  // nor d11, nor anything inside .git or node_modules is expected in either set.
  for (int level = 0; level <= 10; ++level) {
    level_ten += "/d" + std::to_string(level);
    if (level < 10) expected_listed.insert(level_ten);
  }
  EXPECT_EQ(listed, expected_listed);
  EXPECT_EQ(left_out, (std::set<std::string>{root + "/.git", root + "/node_modules", level_ten}))
      << "dot-named, excluded, and the level-ten folder whose entries are not listed";
}

// The JSON form leaves each path out for the page to join again from the names: every path
// the builder makes must be its parent's joined with its name, in parallel builds too.
bool paths_join(const std::vector<FileNode>& nodes, const std::string& base) {
  for (const FileNode& node : nodes) {
    if (node.path != join_path(base, node.name)) {
      ADD_FAILURE() << node.path << " is not " << base << " joined with " << node.name;
      return false;
    }
    // node.path has just been checked against its own base, so it can serve as the base for the
    // next level.
    if (!paths_join(node.children, node.path)) return false;
  }
  return true;
}

TEST(FileTreeJson, EveryPathIsItsParentsJoinedWithItsNameOnAnyNumberOfThreads) {
  // A tree no one here made, large enough for the builder's parallel part, and the same
  // folder named with a trailing slash.
  for (const std::string folder : {"/usr/share/doc", "/usr/share/doc/"}) {
    auto tree = build_file_tree(folder, 0, std::nullopt, true);
    ASSERT_TRUE(tree.ok());
    // Guards against a sparse folder, on which comparing thread counts would show little.
    EXPECT_GT(tree->size(), 100u);
    EXPECT_TRUE(paths_join(*tree, folder)) << folder;
    // Built on one thread, the same tree.
    auto alone = build_file_tree(folder, 0, std::nullopt, true, nullptr, 1);
    ASSERT_TRUE(alone.ok());
    // This text carries no paths; those are checked above, on the first tree only.
    EXPECT_EQ(tree_json_text(*alone), tree_json_text(*tree));
  }
}

// The text written straight from the nodes is the JSON value's text, byte for byte.
TEST(FileTreeJson, TheWrittenTextIsTheJsonValuesText) {
  // A tree no one here made: the installed packages' documentation, in both filters.
  for (const bool plain : {false, true}) {
    auto tree = build_file_tree("/usr/share/doc", 0, std::nullopt, plain);
    ASSERT_TRUE(tree.ok());
    EXPECT_FALSE(tree->empty());
    EXPECT_EQ(tree_json_text(*tree), to_json_text(to_json(*tree))) << "plain text " << plain;
  }
  // Names that need escaping or replacing, and times at the edges of the short form.
  const std::string names[] = {
      "plain.md", "quote\"d.md", "back\\slash.md", "tab\tnew\nline\r.md", std::string("nul\0.md", 6),
      "\x01\x1f\x7f.md", "R\u00e9sum\u00e9.md", "\u65e5\u672c.md", "\U0001F600.md",
      "\xff\xfe.md", "cut\xe6\x97", "\xc0\xaf overlong.md", "\xed\xa0\x80 surrogate.md", "\xf4\x90\x80\x80.md", "",
  };
  const std::optional<double> times[] = {std::nullopt, 0.0, 1500.0, 1700000000123.0, 1700000000000.0,
                                         999999999999999.0, 1e15, 0.5};
  std::vector<FileNode> files;
  // Pairs 15 names with 8 times, giving 120 files, so each name is written with and without a time
  // after it.
  for (const std::string& name : names) {
    for (const auto& time : times) files.push_back(FileNode{name, "/ws/" + name, false, {}, time});
  }
  const std::vector<FileNode> tree{FileNode{"\xff dir", "/ws/\xff dir", true, files, {}},
                                   FileNode{"empty", "/ws/empty", true, {}, {}}};
  EXPECT_EQ(tree_json_text(tree), to_json_text(to_json(tree)));
  EXPECT_EQ(tree_json_text({}), "[]");
  std::string folder_text;
  append_json_string(folder_text, "/home/\"me\"/\xff");
  EXPECT_EQ(folder_text, to_json_text(nlohmann::ordered_json("/home/\"me\"/\xff")));
}

}  // namespace
}  // namespace tessoly
