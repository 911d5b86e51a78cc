// The start-up's restore prepared while the page loads, on real folders with real inotify:
// taken when nothing changed, built afresh when anything did or when another folder or filter
// is asked for, and its watch released when nobody takes it.

#include "commands/folder/prepared_restore.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "commands/folder/workspace.hpp"
#include "services/file_system/file_tree.hpp"
#include "services/session_store/session_store.hpp"
#include "services/settings_store/settings_store.hpp"
#include "support/captured_log.hpp"
#include "support/eventually.hpp"
#include "support/test_app.hpp"

namespace tessoly {
namespace {

namespace fs = std::filesystem;
using testing::CapturedLog;
using testing::eventually;
using testing::kFastWatcherTimings;
using testing::RecordedEvent;
using testing::TempDir;
using testing::TestApp;
using namespace std::chrono_literals;

// Fragments of debug lines, searched for in the captured log. The answers of a taken and a fresh
// restore can be identical, so the log is what tells the two apart.
constexpr const char* kTakenLine = "as prepared";
constexpr const char* kRefusedLine = "does not fit";

// The inotify instances this process holds: one per live watch.
int inotify_instances() {
  // Counts the descriptors under `/proc/self/fd` whose link names an inotify instance. Tests
  // compare the result with `baseline_instances`, since the process may hold others of its own.
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    // Another thread may close a descriptor between the listing and this read. With an error code,
    // the read then gives an empty path, which is not counted, instead of throwing.
    std::error_code error;
    if (fs::read_symlink(entry.path(), error).string() == "anon_inode:inotify") ++count;
  }
  return count;
}

class PreparedRestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One file lies in a package folder and one is plain text, so switching either filter changes
    // the tree and a wrongly reused answer would differ from a fresh one.
    for (const char* file : {"a.md", "sub/b.md", "node_modules/pkg/readme.md", "notes.txt"}) {
      // An old time, so that any later write shows in the tree.
      fs::last_write_time(dir.write(file, "text"), fs::file_time_type::clock::now() - 24h);
    }
    SessionState session;
    session.last_folder = ws();
    // `prepare_restore` takes its folder from the stored session and returns without preparing
    // anything when there is none.
    ASSERT_TRUE(save_session(app.data_dir, session));
    baseline_instances = inotify_instances();
  }

  std::string ws() const { return dir.path().string(); }

  void prepare(std::chrono::milliseconds lifetime = kPreparedRestoreLifetime) {
    prepare_restore(app.app, lifetime, kFastWatcherTimings);
  }

  // The answer a fresh build gives at this moment, with the stored filters.
  std::string fresh_answer(const std::string& folder) {
    // Read from disk at each call, so the expected answer follows whatever a test saved last, as
    // the restore itself does.
    const AppSettings settings = load_settings(app.data_dir);
    std::optional<std::set<std::string>> excluded;
    if (settings.exclude_package_dirs) excluded = skipped_directory_names();
    return opened_folder_text(folder, build_file_tree(folder, 0, excluded, settings.show_plain_text));
  }

  std::string restore(const std::string& folder) {
    auto answer = app.call("restore_folder", {{"folderPath", folder}});
    EXPECT_TRUE(answer.ok) << answer.value;
    return answer.text;
  }

  std::size_t occurrences(const std::string& needle) const {
    const std::string text = log.text();
    std::size_t count = 0;
    // The log grows through a whole test, so tests with several cases take the count before a
    // restore and expect it to rise by exactly one.
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
  }

  bool tree_update_seen() {
    return app.host.saw([](const RecordedEvent& e) { return e.name == "tree:update"; });
  }

  // Members are destroyed in reverse order, so the application and its watches end before the
  // directory is removed.
  TempDir dir;
  TestApp app;
  CapturedLog log{"tessoly::commands::folder=debug"};
  int baseline_instances = 0;
};

TEST_F(PreparedRestoreTest, IsTakenWhenNothingChangedAndItsWatchReportsAfterwards) {
  prepare();
  // Nothing of it shows before the page asks.
  EXPECT_EQ(app.call_ok("get_current_folder"), nullptr);
  EXPECT_EQ(app.state.watcher.get(), nullptr);
  // The single extra instance is the prepared restore's own watch: the workspace's watcher is
  // still unset, as checked just above.
  EXPECT_EQ(inotify_instances(), baseline_instances + 1);

  const std::string expected = fresh_answer(ws());
  EXPECT_EQ(restore(ws()), expected);
  EXPECT_TRUE(log.contains(kTakenLine));
  EXPECT_EQ(app.call_ok("get_current_folder"), ws());
  EXPECT_NE(app.state.watcher.get(), nullptr);
  EXPECT_EQ(app.state.prepared_restore.get(), nullptr);
  EXPECT_EQ(inotify_instances(), baseline_instances + 1) << "the prepared watch is the one kept";

  // Until the restore takes it, the watch is kept from reporting to the page. This write comes
  // afterwards, so its update must arrive.
  dir.write("sub/later.md", "made after the restore");
  EXPECT_TRUE(eventually([&] { return tree_update_seen(); })) << "the handed-over watch reports to the page";
}

TEST_F(PreparedRestoreTest, AChangeBeforeTheRestoreIsInTheAnswer) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
  };
  // In each case the folder's text, its identity on disk and the filters still fit, so the refusal
  // rests on `changed_since_start` alone.
  const Case cases[] = {
      {"a file created", [](const fs::path& ws) { std::ofstream(ws / "new.md") << "new"; }},
      {"a file written", [](const fs::path& ws) { std::ofstream(ws / "a.md", std::ios::app) << " more"; }},
      {"a file's time set alone", [](const fs::path& ws) { fs::last_write_time(ws / "a.md", fs::file_time_type::clock::now()); }},
      {"a file touched (both times set)",
       [](const fs::path& ws) {
         // This time is earlier than the day-old one the file was given, so the change moves the
         // file's time backwards. A check that looked only for newer times would miss it.
         const timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
         ASSERT_EQ(utimensat(AT_FDCWD, (ws / "a.md").c_str(), times, 0), 0);
       }},
      {"a file removed", [](const fs::path& ws) { fs::remove(ws / "sub/b.md"); }},
      {"a file renamed", [](const fs::path& ws) { fs::rename(ws / "a.md", ws / "c.md"); }},
      {"a folder created", [](const fs::path& ws) { fs::create_directory(ws / "fresh"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    fs::last_write_time(folder.write("a.md", "alpha"), fs::file_time_type::clock::now() - 24h);
    fs::last_write_time(folder.write("sub/b.md", "bravo"), fs::file_time_type::clock::now() - 24h);
    SessionState session;
    session.last_folder = folder.path().string();
    ASSERT_TRUE(save_session(app.data_dir, session));
    prepare();
    const std::string prepared_text = fresh_answer(folder.path().string());

    c.change(folder.path());
    app.host.clear_events();
    const std::string expected = fresh_answer(folder.path().string());
    // Guards the test itself: if the change left the tree's text as it was, a stale prepared
    // answer would pass the next check unnoticed.
    ASSERT_NE(expected, prepared_text) << "the change shows in the tree";
    EXPECT_EQ(restore(folder.path().string()), expected);
    // The prepared watch saw the change but never reports it: it was dropped.
    std::this_thread::sleep_for(400ms);
    EXPECT_FALSE(tree_update_seen());
    // Ends this round's watch before its temporary folder is removed, and lets the instance count
    // return to the baseline at the end.
    app.state.watcher.set(nullptr);
  }
  EXPECT_FALSE(log.contains(kTakenLine));
  // Waits rather than checking once, because a prepared restore that does not fit is normally
  // released by a background task after the restore has answered.
  EXPECT_TRUE(eventually([&] { return inotify_instances() == baseline_instances; }));
}

TEST_F(PreparedRestoreTest, AnotherFolderOrFilterIsBuiltAfreshAndThePreparedWatchReleased) {
  TempDir other;
  other.write("elsewhere.md", "other");
  AppSettings packages_shown;
  packages_shown.exclude_package_dirs = false;
  AppSettings plain_text_shown;
  plain_text_shown.show_plain_text = true;
  struct Case {
    const char* name;
    AppSettings settings_when_asked;
    std::string folder;
  };
  // Each case breaks one comparison in `take_prepared_restore`. The last names the very same
  // directory, with the same device and inode, but the folder is also compared as text, so the
  // added slash is enough to refuse it.
  const Case cases[] = {
      {"another folder", AppSettings{}, other.path().string()},
      {"package folders shown", packages_shown, ws()},
      {"plain text shown", plain_text_shown, ws()},
      {"the folder named differently", AppSettings{}, ws() + "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(save_settings(app.data_dir, AppSettings{}));
    prepare();
    // Saved between the preparation and the restore: the build used the default filters, while the
    // restore reads these.
    ASSERT_TRUE(save_settings(app.data_dir, c.settings_when_asked));
    const std::size_t refused = occurrences(kRefusedLine);
    EXPECT_EQ(restore(c.folder), fresh_answer(c.folder));
    EXPECT_EQ(occurrences(kRefusedLine), refused + 1);
    EXPECT_EQ(app.call_ok("get_current_folder"), c.folder);
    EXPECT_EQ(inotify_instances(), baseline_instances + 1) << "only the new workspace's watch is left";
    app.state.watcher.set(nullptr);
  }
  EXPECT_FALSE(log.contains(kTakenLine));
}

TEST_F(PreparedRestoreTest, OpeningAnotherFolderFromTheDialogUsesItUp) {
  TempDir other;
  prepare();
  app.dialogs.next_answer = other.path().string();
  EXPECT_EQ(app.call_ok("open_folder")["folder"], other.path().string());
  // The slot is emptied before the prepared restore is compared with the request, so even one that
  // does not fit is gone. The later restore of the session's folder therefore has to build afresh.
  EXPECT_EQ(app.state.prepared_restore.get(), nullptr);
  EXPECT_EQ(inotify_instances(), baseline_instances + 1);
  EXPECT_EQ(restore(ws()), fresh_answer(ws()));
  EXPECT_FALSE(log.contains(kTakenLine));
}

TEST_F(PreparedRestoreTest, NeverTakenItsWatchIsReleasedAfterItsLifetime) {
  prepare(200ms);
  EXPECT_EQ(inotify_instances(), baseline_instances + 1);
  // The expiry thread empties `ready_` after 200 ms, and the watch is closed when that thread
  // drops what it took out.
  EXPECT_TRUE(eventually([&] { return inotify_instances() == baseline_instances; }));
  EXPECT_EQ(app.call_ok("get_current_folder"), nullptr);
  // A late restore builds afresh.
  EXPECT_EQ(restore(ws()), fresh_answer(ws()));
  // The slot still held the expired object, but its `take()` gave nothing: the build was over and
  // `ready_` was empty.
  EXPECT_FALSE(log.contains(kTakenLine));
}

TEST_F(PreparedRestoreTest, AFileWhoseTimeMayChangeUnseenIsNeverTakenAsPrepared) {
  // Outside the workspace, so a write made through this directory's name raises no event in the
  // folders being watched.
  TempDir outside;
  const fs::path target = outside.write("target.md", "outside the workspace");
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  // Both entries set `untracked_files`, which refuses the prepared answer whether or not the watch
  // saw a change. The second needs both temporary directories on one file system, since a hard
  // link cannot cross to another.
  const Case cases[] = {
      {"a link to a file outside", [&] { fs::create_symlink(target, dir.path() / "linked.md"); }},
      {"a second name of a file outside", [&] { fs::create_hard_link(target, dir.path() / "second.md"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made before the preparation, so that the build lists the entry. Added later, it would be
    // refused as an ordinary change and the flag would go untested.
    c.make();
    prepare();
    // Written through the outside name: nothing in the workspace's folders tells of it.
    fs::last_write_time(target, fs::file_time_type::clock::now() + 1h);
    const std::size_t refused = occurrences(kRefusedLine);
    EXPECT_EQ(restore(ws()), fresh_answer(ws()));
    EXPECT_EQ(occurrences(kRefusedLine), refused + 1);
    app.state.watcher.set(nullptr);
    // Only one of the two exists in each round; removing a missing path returns false and does not
    // throw.
    fs::remove(dir.path() / "linked.md");
    fs::remove(dir.path() / "second.md");
  }
  EXPECT_FALSE(log.contains(kTakenLine));
}

// Does without the fixture, whose set-up stores a session with an existing folder. The slot is
// filled only after the folder checks pass and before the build's thread starts, so it can be
// inspected at once, with no waiting.
TEST(PreparedRestoreStart, NothingIsPreparedWithoutAnExistingSessionFolder) {
  TestApp app;
  prepare_restore(app.app);
  EXPECT_EQ(app.state.prepared_restore.get(), nullptr) << "no session";
  SessionState session;
  session.last_folder = "/nonexistent/tessoly/folder";
  ASSERT_TRUE(save_session(app.data_dir, session));
  prepare_restore(app.app);
  EXPECT_EQ(app.state.prepared_restore.get(), nullptr) << "a folder that is gone";
}

}  // namespace
}  // namespace tessoly
