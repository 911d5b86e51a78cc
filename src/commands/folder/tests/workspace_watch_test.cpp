// The folder watcher on real files: what an outside change or an own save sends to the page.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "commands/folder/workspace.hpp"
#include "services/file_system/path_text.hpp"
#include "services/settings_store/settings_store.hpp"
#include "support/eventually.hpp"
#include "support/inotify_watches.hpp"
#include "support/test_app.hpp"

namespace tessoly {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::eventually;
using testing::kFastWatcherTimings;
using testing::RecordedEvent;
using testing::TempDir;
using testing::TestApp;
using namespace std::chrono_literals;


// Whether the tree's JSON form, of the folder `base`, lists `path`.
bool tree_holds(const json& nodes, const std::string& base, const std::string& path) {
  // Nodes carry a name but no path, so the path is rebuilt on the way down, depth first. With base
  // "/w", a node "docs" holding "a.md" gives "/w/docs" and then "/w/docs/a.md". A node without
  // "children" ends its branch, and an empty list answers false.
  for (const auto& node : nodes) {
    const std::string node_path = join_path(base, node["name"].get<std::string>());
    if (node_path == path) return true;
    if (node.contains("children") && tree_holds(node["children"], node_path, path)) return true;
  }
  return false;
}

// The event's name is tested first, so the payload is searched only where it is the list of paths.
// The match is on the exact string, so `path` must be spelled as the watcher spells it, from the
// workspace folder down.
bool names_path(const RecordedEvent& event, const std::string& path) {
  return event.name == "file:modified" && std::find(event.payload.begin(), event.payload.end(), path) != event.payload.end();
}

// Gives each test a fresh folder, already open in an app and watched with short delays. Tests
// change files either through the app's commands or behind its back with outside_write, then look
// at the events the host recorded.
class WorkspaceWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Written before the folder is opened, so these files belong to the first tree and are no
    // change to report.
    dir.write_all({{"a.md", "alpha"}, {"b.md", "bravo"}, {"node_modules/pkg/readme.md", "package"}});
    ASSERT_TRUE(app.call("restore_folder", {{"folderPath", ws()}}).ok);
    start_watcher(app.state, app.host, kFastWatcherTimings);  // replaces the one restore started
    // What opening the folder sent is dropped, so the tests see only events that follow their own
    // changes.
    app.host.clear_events();
  }
  std::string ws() const { return dir.path().string(); }
  std::string at(const std::string& relative) const { return ws() + "/" + relative; }
  // Bypasses the app, so the watcher has no own save to match the change with. Text is appended,
  // and the temporary stream closes at the end of the statement, so the write is complete on
  // return.
  void outside_write(const std::string& relative, const std::string& text) {
    std::ofstream(dir.path() / relative, std::ios::app) << text;
  }

  // Waits until an event satisfies `wanted`; answers whether one did.
  bool wait_for(const std::function<bool(const RecordedEvent&)>& wanted) {
    // Looks at the events recorded since the last clear_events, so one that came before the call
    // counts too. Clear first where an older event would also satisfy `wanted`.
    return eventually([&] { return app.host.saw(wanted); });
  }

  // Declared before `app` and so destroyed after it: the folder outlives the app that watches it.
  TempDir dir;
  TestApp app;
};

TEST_F(WorkspaceWatchTest, AnOwnSaveUpdatesTheTreeButIsNotReportedAsModified) {
  ASSERT_TRUE(app.call("write_file", {{"filePath", at("a.md")}, {"content", "saved by the editor"}}).ok);
  // The tree does follow an own save, so this wait shows that the watcher has noticed the write
  // before the test goes on.
  ASSERT_TRUE(wait_for([](const RecordedEvent& e) { return e.name == "tree:update"; }));
  // A later outside edit of another file shows the own save was not reported meanwhile.
  outside_write("b.md", " edited outside");
  ASSERT_TRUE(wait_for([&](const RecordedEvent& e) { return names_path(e, at("b.md")); }));
  EXPECT_FALSE(app.host.saw([&](const RecordedEvent& e) { return names_path(e, at("a.md")); }));

  // An own save must silence that one write and not the path for good.
  outside_write("a.md", " and then outside");
  EXPECT_TRUE(wait_for([&](const RecordedEvent& e) { return names_path(e, at("a.md")); }))
      << "a later outside edit of the saved file is reported";
}

// The cases run in order on one workspace, so each starts from what the earlier ones left: after
// the link repair, a.md lies in docs. Each case returns the path it wrote, and the loop applies
// the same checks to it.
TEST_F(WorkspaceWatchTest, NoWriteOfTheBackEndIsReportedAsModified) {
  // Sources of the imports lie outside the workspace, so making them raises no event there.
  TempDir picked;
  const std::string import_source = picked.write("Imported notes.md", "# Imported\n").string();
  const std::string docx_source = (picked.path() / "Imported report.docx").string();
  fs::copy_file(fs::path(TESSOLY_TEST_SOURCE_DIR) / "tovrel/tests/fixtures/libreoffice-cv.docx", docx_source);
  dir.write("links.md", "[to a](a.md)\n");
  // Creates the docs folder, which the later rename of a.md needs, as a rename makes no parent
  // folders.
  dir.write("docs/.keep", "");
  struct Case {
    std::string name;
    std::function<std::string()> write;  // answers the written file's path
  };
  const Case cases[] = {
      {"a Markdown import",
       [&] {
         app.dialogs.next_answer = import_source;
         return app.call_ok("import_markdown", json::object()).get<std::string>();
       }},
      {"a Word import",
       [&] {
         app.dialogs.next_answer = docx_source;
         return app.call_ok("import_docx", json::object()).get<std::string>();
       }},
      {"a link repair",
       [&] {
         // The move is done outside the app and may itself be reported. Only links.md, the file
         // the repair rewrites, must stay out of the modified files.
         fs::rename(dir.path() / "a.md", dir.path() / "docs/a.md");
         EXPECT_EQ(app.call_ok("repair_links", {{"oldPath", at("a.md")}, {"newPath", at("docs/a.md")},
                                                {"filePaths", json::array({at("links.md")})}}),
                   1);
         return at("links.md");
       }},
      // Named as a Markdown file, the only kind of file the watcher reports as modified.
      {"an export into the workspace",
       [&] {
         app.dialogs.next_answer = at("page.html.md");
         return app.call_ok("export_html", {{"content", "<p>page</p>"}, {"defaultName", "page"}}).get<std::string>();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the b.md report of the previous case would end the second wait below at once.
    app.host.clear_events();
    const std::string written = c.write();
    ASSERT_TRUE(wait_for([&](const RecordedEvent& e) { return e.name == "tree:update" && tree_holds(e.payload, ws(), written); }));
    // An outside edit reported after it shows the write was not reported meanwhile.
    outside_write("b.md", " edited outside");
    ASSERT_TRUE(wait_for([&](const RecordedEvent& e) { return names_path(e, at("b.md")); }));
    EXPECT_FALSE(app.host.saw([&](const RecordedEvent& e) { return names_path(e, written); })) << written;
  }
}

TEST_F(WorkspaceWatchTest, TheTreeComesBeforeTheModifiedFiles) {
  outside_write("a.md", " more");
  ASSERT_TRUE(wait_for([&](const RecordedEvent& e) { return names_path(e, at("a.md")); }));
  auto events = app.host.events();
  // Stops the test here if an event is missing, as the lines below index the first two.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].name, "tree:update");
  EXPECT_TRUE(tree_holds(events[0].payload, ws(), at("a.md")));
  // The whole payload is compared, so a path listed twice or an unrelated file would fail too.
  EXPECT_EQ(events[1].payload, json::array({at("a.md")}));
}

TEST_F(WorkspaceWatchTest, ARenameReportsTheOldAndTheNewPath) {
  fs::rename(dir.path() / "a.md", dir.path() / "renamed.md");
  ASSERT_TRUE(wait_for([&](const RecordedEvent& e) { return names_path(e, at("renamed.md")); }));
  // Asked without a further wait: the old path must have been reported by the time the new one is.
  EXPECT_TRUE(app.host.saw([&](const RecordedEvent& e) { return names_path(e, at("a.md")); }));
}

TEST_F(WorkspaceWatchTest, AFileCreatedInANewSubfolderIsSeen) {
  dir.write("fresh/new.md", "made with its folder");
  // The edit below has to wait for this tree: made earlier, it could fall together with the
  // creation and would not show that the new folder is watched.
  ASSERT_TRUE(wait_for([&](const RecordedEvent& e) {
    return e.name == "tree:update" && tree_holds(e.payload, ws(), at("fresh/new.md"));
  }));
  outside_write("fresh/new.md", " edited");
  EXPECT_TRUE(wait_for([&](const RecordedEvent& e) { return names_path(e, at("fresh/new.md")); }))
      << "the new folder is watched";
}

// The excluded file is changed first, so once the later change of b.md has been reported, a report
// for the package file would be expected to have come as well.
TEST_F(WorkspaceWatchTest, ChangesBelowExcludedFoldersAreNotReported) {
  outside_write("node_modules/pkg/readme.md", " changed");
  outside_write("b.md", " changed");
  ASSERT_TRUE(wait_for([&](const RecordedEvent& e) { return names_path(e, at("b.md")); }));
  EXPECT_FALSE(app.host.saw([&](const RecordedEvent& e) { return names_path(e, at("node_modules/pkg/readme.md")); }));
}

TEST_F(WorkspaceWatchTest, VersionControlActivityInsideADotFolderSendsTheTree) {
  dir.write(".git/HEAD", "ref: refs/heads/main\n");
  start_watcher(app.state, app.host, kFastWatcherTimings);  // watches the folders made above
  // Making .git may itself have raised events. The pause lets them arrive so that the clear drops
  // them; otherwise a stale tree could satisfy the last wait.
  std::this_thread::sleep_for(100ms);
  app.host.clear_events();

  dir.write(".git/objects/ab/cdef0123", "object");  // what a commit makes
  EXPECT_TRUE(wait_for([](const RecordedEvent& e) { return e.name == "tree:update"; }));
}

TEST_F(WorkspaceWatchTest, TouchingAFileSendsTheTreeWithItsTimeButNoModifiedFile) {
  // Both times set, as touch does: the system tells of an attribute change, not a write.
  const timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, at("a.md").c_str(), times, 0), 0);
  ASSERT_TRUE(wait_for([](const RecordedEvent& e) {
    return e.name == "tree:update" && e.payload_text.find("\"modifiedAt\":1000000000000.0") != std::string::npos;
  }));
  // No second edit marks the end here, so a fixed pause gives a wrong report time to show up.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(app.host.saw([&](const RecordedEvent& e) { return names_path(e, at("a.md")); }));
}

TEST_F(WorkspaceWatchTest, ADroppedWatcherStopsAtOnceAndSendsNothingMore) {
  outside_write("a.md", " pending");  // a refresh is due when the watcher goes
  const auto before = std::chrono::steady_clock::now();
  app.state.watcher.set(nullptr);
  // Bounds how long dropping the watcher may block its caller, even with a refresh pending.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1300ms);
  // Events sent before the drop are allowed, so only what comes after it is counted.
  app.host.clear_events();
  outside_write("b.md", " after the drop");
  dir.write("created-after.md", "");
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(app.host.events().empty());
}

TEST_F(WorkspaceWatchTest, OpeningAnotherFolderStopsTheOldWatcher) {
  TempDir other;
  ASSERT_TRUE(app.call("restore_folder", {{"folderPath", other.path().string()}}).ok);
  app.host.clear_events();
  outside_write("a.md", " old workspace");
  std::this_thread::sleep_for(600ms);
  // Only the old folder's path is ruled out, since the new folder's watcher may send events of its
  // own.
  EXPECT_FALSE(app.host.saw([&](const RecordedEvent& e) { return names_path(e, at("a.md")); }));
}

// What is watched follows the package-folder setting as it changes, and so do the trees the
// watcher sends afterwards.
TEST_F(WorkspaceWatchTest, TheWatchFollowsThePackageFolderSetting) {
  // Stores default settings with just this switch changed, through the same command the page uses.
  const auto set_exclusion = [&](bool exclude) {
    AppSettings settings;
    settings.exclude_package_dirs = exclude;
    ASSERT_TRUE(app.call("set_settings", {{"settings", json(to_ordered_json(settings))}}).ok);
  };
  set_exclusion(false);
  app.host.clear_events();
  outside_write("node_modules/pkg/readme.md", " changed");
  ASSERT_TRUE(wait_for([&](const RecordedEvent& e) { return names_path(e, at("node_modules/pkg/readme.md")); }))
      << "the shown package folder is watched";

  set_exclusion(true);
  // Trees sent while the package folder was shown rightly list it, so they must go before the
  // check below.
  app.host.clear_events();
  outside_write("b.md", " changed");
  ASSERT_TRUE(wait_for([&](const RecordedEvent& e) { return names_path(e, at("b.md")); }));
  for (const auto& event : app.host.events()) {
    if (event.name != "tree:update") continue;
    EXPECT_FALSE(tree_holds(event.payload, ws(), at("node_modules")));
  }
}

// The system's limit on watches, met for real in a user namespace of the test's own (see
// support/inotify_watches.hpp): the machine's limit and other processes stay as they are.
class WorkspaceWatchLimitTest : public ::testing::Test {
 protected:
  // The threadsafe style runs the death test in a newly started copy of the program, not in a
  // plain fork of a process that may already have threads.
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (!testing::can_bound_inotify_watches()) {
      GTEST_SKIP() << "this machine cannot bound a process's inotify watches";
    }
  }
};

// Opens a workspace of more folders than the limit allows; answers what went wrong, empty when
// nothing did.
std::string open_beyond_the_limit() {
  // With 4 watches allowed, 3 * 4 = 12 subfolders and the workspace itself make 13 folders, well
  // past the limit.
  constexpr int kWatchLimit = 4;
  TempDir dir;
  dir.write("a.md", "alpha");
  for (int i = 0; i < 3 * kWatchLimit; ++i) dir.write("folder " + std::to_string(i) + "/b.md", "");
  // Entered before the app exists: Linux refuses a new user namespace to a process with several
  // threads, and the watcher has to start under the lowered limit.
  if (auto failed = testing::enter_namespace_with_watch_limit(kWatchLimit); !failed.empty()) return failed;
  TestApp app;
  const std::string ws = dir.path().string();
  if (!app.call("restore_folder", {{"folderPath", ws}}).ok) return "the restore failed";
  dir.write("made later/c.md", "");  // one more folder past the limit
  // a.md lies in the workspace folder itself, so this needs the top folder to have received one of
  // the few watches.
  std::ofstream(dir.path() / "a.md", std::ios::app) << " edited outside";
  const auto modified = [&] {
    return app.host.saw([&](const RecordedEvent& event) { return names_path(event, ws + "/a.md"); });
  };
  if (!eventually(modified)) return "the outside edit in a watched folder was not reported";
  std::vector<json> limits;
  for (const auto& event : app.host.events()) {
    if (event.name == "watch:limit-reached") limits.push_back(event.payload);
  }
  // Comparing with a list of exactly one event catches both a missing notice and a repeated one,
  // such as for the folder made later.
  if (limits != std::vector<json>{json{{"setting", "fs.inotify.max_user_watches"}}}) {
    return "the limit events: " + json(limits).dump();
  }
  // Running out of watches must leave a working watcher in the state, not count as a failed start.
  if (!app.state.watcher.get()) return "no watcher kept";
  return {};
}

TEST_F(WorkspaceWatchLimitTest, TheUserIsToldOnceAndTheWatchedFoldersGoOnReporting) {
  // Runs in a child process, so the lowered limit ends with it. Failed expectations there would
  // not reach this process, so the outcome travels as the exit code, with the problem's text on
  // stderr.
  EXPECT_EXIT(
      {
        const std::string problems = open_beyond_the_limit();
        std::fputs(problems.c_str(), stderr);
        std::exit(problems.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tessoly
