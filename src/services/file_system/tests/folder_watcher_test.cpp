/*
 * Tests the folder watcher in three steps: its filter functions called directly, a running watcher
 * fed by a scripted watch, and a watcher set up along a tree build, mostly on real files. Reports
 * come from the watcher's thread, so ReportRecorder gathers them under a lock and the tests wait
 * on its running totals before they compare anything. The report callbacks point back into the
 * recorder, and the scripted factory into its ScriptedWatch, so both have to outlive the watcher;
 * the tests see to this by declaring the watcher last.
 */
#include "services/file_system/folder_watcher.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "support/captured_log.hpp"
#include "support/eventually.hpp"
#include "support/inotify_watches.hpp"
#include "support/test_app.hpp"

namespace tessoly {
namespace {

namespace fs = std::filesystem;
using platform::ChangeKind;
using platform::DirectoryChange;
using testing::CapturedLog;
using testing::kEventWait;
using testing::TempDir;
using namespace std::chrono_literals;

TEST(WatcherPathFilters, SkipDotNamesAndExcludedFoldersBelowTheWorkspaceOnly) {
  const std::string folder = "/home/u/build/ws";
  const auto excluded = skipped_directory_names();
  struct Case {
    std::string path;
    bool skipped;
  };
  // An excluded name counts in the middle of a path too, as "dist" does in docs/dist/a.md, and
  // only in its exact case.
  const Case cases[] = {
      {folder + "/a.md", false},  // the workspace's own ancestors named "build" do not count
      {folder + "/node_modules/pkg/readme.md", true},
      {folder + "/docs/dist/a.md", true},
      {folder + "/Node_Modules/a.md", false},
      {folder + "/.draft.md", true},
      {folder + "/.git/index", false},  // only the own name is looked at for the dot
      {folder, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(skipped_by_path_filters(c.path, folder, excluded), c.skipped) << c.path;
  }
  // Without a set no folder name is excluded, so the same kind of path now passes.
  EXPECT_FALSE(skipped_by_path_filters(folder + "/node_modules/a.md", folder, std::nullopt));
}

TEST(WatcherRefreshTest, DecidesWhichChangesStartARefresh) {
  TempDir dir;
  const std::string folder = dir.path().string();
  // The one entry that really exists on disk. A change carries only a kind and a path, so whether
  // "sub" is a folder has to be looked up, while the other names are judged without any file
  // behind them.
  fs::create_directory(dir.path() / "sub");
  const auto excluded = skipped_directory_names();
  struct Case {
    ChangeKind kind;
    std::string relative;
    bool plain;
    bool refresh;
  };
  // Creation and removal refresh even for photo.png, which the tree would not list. A modification
  // has to concern a folder or a listed file name, which is why notes.txt turns on the `plain`
  // flag.
  const Case cases[] = {
      {ChangeKind::Creation, "photo.png", false, true},
      {ChangeKind::Removal, "photo.png", false, true},
      {ChangeKind::Modification, "photo.png", false, false},
      {ChangeKind::Modification, "a.md", false, true},
      {ChangeKind::Other, "a.md", false, true},
      {ChangeKind::Modification, "sub", false, true},  // a directory now
      {ChangeKind::Modification, "notes.txt", false, false},
      {ChangeKind::Modification, "notes.txt", true, true},
      // Version-control activity inside a dot-named folder refreshes; the folder's own name does not.
      {ChangeKind::Creation, ".git/index.lock", false, true},
      {ChangeKind::Creation, ".git/objects/ab/cdef", false, true},
      {ChangeKind::Creation, ".git", false, false},
      {ChangeKind::Creation, ".draft.md", false, false},
      {ChangeKind::Creation, "node_modules/x.md", false, false},
      {ChangeKind::Rescan, "", false, true},
  };
  for (const auto& c : cases) {
    // For the rescan the relative part is empty and the path is just the folder with a slash; it
    // refreshes all the same.
    DirectoryChange change{c.kind, {folder + "/" + c.relative}};
    EXPECT_EQ(needs_refresh(change, folder, excluded, c.plain), c.refresh) << c.relative;
  }
}

TEST(WatcherCollect, KeepsOnlyModifiedFilesThatCountEachOnce) {
  const std::string folder = "/ws";
  const auto excluded = skipped_directory_names();
  // Shared by all the calls below, so the final comparison covers them together. Being a set, it
  // holds a.md once although it is reported twice.
  std::set<std::string> pending;
  auto collect = [&](ChangeKind kind, std::vector<std::string> paths, bool plain = false) {
    collect_changed_files(DirectoryChange{kind, std::move(paths)}, folder, excluded, plain, pending);
  };
  collect(ChangeKind::Modification, {"/ws/a.md"});
  collect(ChangeKind::Modification, {"/ws/a.md"});
  collect(ChangeKind::Creation, {"/ws/created.md"});
  collect(ChangeKind::Removal, {"/ws/removed.md"});
  collect(ChangeKind::Modification, {"/ws/photo.png", "/ws/.hidden.md", "/ws/node_modules/x.md"});
  collect(ChangeKind::Modification, {"/ws/notes.txt"});
  collect(ChangeKind::Modification, {"/ws/plain.txt"}, true);
  // Both paths of a single change are kept. None of these files is made by the test, so a path
  // need not exist to be collected.
  collect(ChangeKind::Modification, {"/ws/old.md", "/ws/new.md"});
  collect(ChangeKind::Modification, {"/ws/.obsidian/notes.md"});  // reported, though the tree leaves it out
  EXPECT_EQ(pending, (std::set<std::string>{"/ws/.obsidian/notes.md", "/ws/a.md", "/ws/new.md", "/ws/old.md",
                                            "/ws/plain.txt"}));
}

// Reports gathered from the watcher thread.
class ReportRecorder {
 public:
  // The callbacks hold `this`, so the recorder must outlive the watcher they are given to. The
  // third one, for the watch limit, stays empty; a test that wants it fills it in on the returned
  // value.
  WatcherReports reports() {
    return {[this](const std::vector<FileNode>& tree) {
              std::lock_guard lock(mutex_);
              ++trees_;
              last_tree_ = tree;
              log_.push_back("tree");
              arrived_.notify_all();
            },
            [this](const std::vector<std::string>& paths) {
              std::lock_guard lock(mutex_);
              // Sorted so that a test can compare with a fixed list whatever order the paths
              // arrive in.
              std::vector<std::string> sorted = paths;
              std::sort(sorted.begin(), sorted.end());
              modified_.push_back(sorted);
              log_.push_back("modified");
              arrived_.notify_all();
            },
            {}};
  }
  // The count is the total since the recorder was made, not the number still to come: when it is
  // already reached the call returns at once. False means that kEventWait ran out first.
  bool wait_for_trees(int count) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, kEventWait, [&] { return trees_ >= count; });
  }
  bool wait_for_modified(std::size_t count) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, kEventWait, [&] { return modified_.size() >= count; });
  }
  int trees() {
    std::lock_guard lock(mutex_);
    return trees_;
  }
  // Returns a copy made under the lock, so a test can go through it while the watcher's thread
  // adds more.
  std::vector<std::vector<std::string>> modified() {
    std::lock_guard lock(mutex_);
    return modified_;
  }
  std::vector<std::string> log() {
    std::lock_guard lock(mutex_);
    return log_;
  }
  std::vector<FileNode> last_tree() {
    std::lock_guard lock(mutex_);
    return last_tree_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  int trees_ = 0;
  std::vector<FileNode> last_tree_;
  std::vector<std::vector<std::string>> modified_;
  // One sequence for both kinds of report. The separate totals could not show that a tree came
  // before its modified paths.
  std::vector<std::string> log_;
};

// A directory watch driven by the test: whatever it pushes reaches the watcher thread.
struct ScriptedWatch {
  // Empty until a watcher has called the factory's function, so modify() may be used only after a
  // start. They stay here when the watcher is done, which lets a test push a change after the end
  // of the watch.
  platform::DirectoryWatchHandlers handlers;

  platform::DirectoryWatchFactory factory() {
    return [this](const std::string&, platform::DirectoryWatchHandlers given) -> platform::DirectoryWatchResult {
      handlers = std::move(given);
      // A plain base object that reports nothing by itself; the changes come only through the
      // handlers kept above.
      return std::unique_ptr<platform::DirectoryWatch>(std::make_unique<platform::DirectoryWatch>());
    };
  }
  void modify(const std::string& path) { handlers.on_change(DirectoryChange{ChangeKind::Modification, {path}}); }
};

class ScriptedWatcherTest : public ::testing::Test {
 protected:
  // Leaves `excluded` unset, so only the dot rule filters paths here. A failed start is recorded
  // as a failure and answered with a null pointer.
  std::shared_ptr<FolderWatcher> start(WatcherTimings timings = {200ms, 300ms}) {
    WatcherOptions options;
    options.folder = dir.path().string();
    options.recently_written = written;
    options.timings = timings;
    options.open_watch = watch.factory();
    auto started = FolderWatcher::start(std::move(options), recorder.reports());
    EXPECT_TRUE(started.ok());
    return started ? *started : nullptr;
  }
  std::string at(const std::string& name) const { return dir.path().string() + "/" + name; }

  TempDir dir;
  // Shared with the watcher, so a test can put a save on record beforehand and see afterwards what
  // is left of it.
  std::shared_ptr<RecentlyWritten> written = std::make_shared<RecentlyWritten>();
  ScriptedWatch watch;
  ReportRecorder recorder;
};

TEST_F(ScriptedWatcherTest, ABurstOfChangesGivesOneRefresh) {
  auto watcher = start();
  watch.modify(at("a.md"));
  // Changes that cannot start a refresh themselves still restart the quiet period.
  for (int i = 0; i < 5; ++i) {
    // Each pause of 20ms is far shorter than either timing, so the five changes keep the burst
    // going. ".swap" is dot-named: it neither starts a refresh nor turns up among the modified
    // paths.
    std::this_thread::sleep_for(20ms);
    watch.modify(at(".swap"));
  }
  ASSERT_TRUE(recorder.wait_for_modified(1));
  EXPECT_EQ(recorder.log(), (std::vector<std::string>{"tree", "modified"}));
  EXPECT_EQ(recorder.modified().front(), std::vector<std::string>{at("a.md")});
}

TEST_F(ScriptedWatcherTest, ARecordedSaveIsSwallowedOnceThenReportedAgain) {
  written->paths.set({at("a.md")});
  auto watcher = start();
  watch.modify(at("a.md"));
  // The recorded save still refreshes the tree; only the report of its path is held back. Waiting
  // here also keeps the two changes apart: in one burst they would share a single refresh, and the
  // second would be swallowed with the first.
  ASSERT_TRUE(recorder.wait_for_trees(1));
  watch.modify(at("a.md"));  // the same save's late notification, or a later outside edit
  ASSERT_TRUE(recorder.wait_for_modified(1));
  EXPECT_EQ(recorder.modified(), (std::vector<std::vector<std::string>>{{at("a.md")}}));
  EXPECT_EQ(recorder.trees(), 2);
  EXPECT_TRUE(written->paths.get().empty()) << "the record was used up by the first refresh";
}

TEST_F(ScriptedWatcherTest, ADroppedWatcherReportsNothingNotEvenAPendingRefresh) {
  // Made before the watcher, so that the line written at its shutdown is captured.
  CapturedLog log;
  auto watcher = start({200ms, 300ms});
  watch.modify(at("a.md"));
  // Dropped straight after the change, before the quiet period can pass. The sleep that follows is
  // longer than either timing, so a refresh left pending would have shown by then.
  watcher.reset();
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(recorder.log(), std::vector<std::string>{});
  EXPECT_NE(log.text().find("Watcher shutdown signal received"), std::string::npos);
}

TEST_F(ScriptedWatcherTest, AnEndedWatchEndsTheThreadWithoutTheShutdownLine) {
  CapturedLog log;
  auto watcher = start();
  // The change pushed after the end must lead to nothing. The shutdown line belongs to a watcher
  // dropped while its watch is running, so dropping this one later must not write it.
  watch.handlers.on_end();
  watch.modify(at("a.md"));
  std::this_thread::sleep_for(400ms);
  watcher.reset();
  EXPECT_EQ(recorder.trees(), 0);
  EXPECT_EQ(log.text().find("Watcher shutdown signal received"), std::string::npos);
}

TEST(FolderWatcherStart, PassesOnTheWatchFailure) {
  WatcherOptions options;
  options.folder = "/nowhere";
  options.recently_written = std::make_shared<RecentlyWritten>();
  // Fails on opening, so the empty reports passed to start are not needed. The watcher must hand
  // this text on unchanged.
  options.open_watch = [](const std::string&, platform::DirectoryWatchHandlers) -> platform::DirectoryWatchResult {
    return fail(std::string("watch limit reached"));
  };
  auto started = FolderWatcher::start(std::move(options), {});
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "watch limit reached");
}

// A watcher of the real folder `root`, package folders left out, as the workspace starts one.
WatcherOptions real_folder_options(const std::string& root) {
  WatcherOptions options;
  options.folder = root;
  // The same set the tests give to build_file_tree, so that the watch and the tree agree on which
  // folders are left out.
  options.excluded = skipped_directory_names();
  options.recently_written = std::make_shared<RecentlyWritten>();
  options.timings = testing::kFastWatcherTimings;
  return options;
}

// Searches all levels by full path, so callers spell the path out from the root.
bool holds(const std::vector<FileNode>& nodes, const std::string& path) {
  return std::any_of(nodes.begin(), nodes.end(),
                     [&](const FileNode& node) { return node.path == path || holds(node.children, path); });
}

// The watch set up along the tree build, on real files: what changes in the moment between a
// folder's listing and the watcher thread's start is reported, as any later change is.
TEST(FolderWatcherAlongBuild, ChangesMadeRightAfterTheListingAreReported) {
  TempDir dir;
  dir.write_all({
      {"a.md", "alpha"},
      {"sub/deep/c.md", "charlie"},
      {".hidden/d.md", "delta"},
      {"node_modules/pkg/e.md", "echo"},
  });
  const std::string root = dir.path().string();
  ReportRecorder recorder;
  std::vector<FileNode> answered;
  auto watcher = FolderWatcher::start_along_build(real_folder_options(root), recorder.reports(), [&](const TreeWalkObserver& observer) {
    // Passing the observer on is what ties the two together: through it the watcher learns of the
    // folders as the build reaches them.
    auto tree = build_file_tree(root, 0, skipped_directory_names(), false, &observer);
    if (tree) answered = *tree;
    // Every folder is listed; the watcher thread has not started yet.
    std::ofstream(dir.path() / "sub/deep/c.md", std::ios::app) << " changed";
    dir.write("sub/deep/new.md", "made meanwhile");
  });
  ASSERT_TRUE(watcher.ok()) << watcher.error();
  EXPECT_TRUE(holds(answered, root + "/sub/deep/c.md"));
  // The file was made after its folder was listed, so the answered tree cannot have it. Only the
  // watch can bring it to light, which the refreshed tree below confirms.
  EXPECT_FALSE(holds(answered, root + "/sub/deep/new.md"));
  ASSERT_TRUE(recorder.wait_for_modified(1));
  EXPECT_TRUE(holds(recorder.last_tree(), root + "/sub/deep/new.md"));
  const auto first = recorder.modified().front();  // the new file's write is a modification too
  // Looks for the one path instead of comparing the whole list, since new.md may be in the same
  // report.
  EXPECT_NE(std::find(first.begin(), first.end(), root + "/sub/deep/c.md"), first.end());

  // The dot-named folder the tree leaves out is watched by the thread and reports as before;
  // the excluded one is not watched at all.
  std::ofstream(dir.path() / "node_modules/pkg/e.md", std::ios::app) << " changed";
  std::ofstream(dir.path() / ".hidden/d.md", std::ios::app) << " changed";
  ASSERT_TRUE(recorder.wait_for_modified(2));
  // The excluded file is changed first, so if its folder were watched its path would have come
  // before the hidden one or together with it. A last report with the hidden file alone speaks
  // against that.
  EXPECT_EQ(recorder.modified().back(), std::vector<std::string>{root + "/.hidden/d.md"});
}

// A root watch whose every added folder hits the watch limit; changes come from the test.
struct FullWatch : platform::DirectoryWatch {
  explicit FullWatch(platform::DirectoryWatchHandlers given) : handlers(std::move(given)) {}
  void add_folder(const std::string& folder) override {
    // Refuses every folder in the same way, naming the folder and the system setting.
    handlers.on_limit_reached({folder, "fs.inotify.max_user_watches"});
  }
  platform::DirectoryWatchHandlers handlers;
};

// At the limit the watcher starts all the same: the tree is whole, the limit is reported once
// whatever number of folders it kept unwatched, and the changes seen are reported as ever.
TEST(FolderWatcherAlongBuild, TheWatchLimitIsReportedOnceAndTheWatchGoesOn) {
  TempDir dir;
  dir.write("one/a.md", "");
  dir.write("two/b.md", "");
  // Borrowed: the watcher owns the object, so the pointer is good only while `watcher` below is
  // alive.
  FullWatch* full = nullptr;
  WatcherOptions options;
  options.folder = dir.path().string();
  options.recently_written = std::make_shared<RecentlyWritten>();
  options.timings = {50ms, 100ms};
  options.open_root_watch = [&](const std::string&,
                                platform::DirectoryWatchHandlers handlers) -> platform::DirectoryWatchResult {
    auto watch = std::make_unique<FullWatch>(std::move(handlers));
    full = watch.get();
    return std::unique_ptr<platform::DirectoryWatch>(std::move(watch));
  };
  std::mutex mutex;
  std::vector<platform::WatchLimitReached> limits;
  ReportRecorder recorder;
  WatcherReports reports = recorder.reports();
  // Added to the recorder's two callbacks. It may be called from another thread than the test's,
  // hence the lock here and around the final checks.
  reports.watch_limit_reached = [&](const platform::WatchLimitReached& reached) {
    std::lock_guard lock(mutex);
    limits.push_back(reached);
  };
  std::vector<FileNode> answered;
  auto watcher = FolderWatcher::start_along_build(std::move(options), reports, [&](const TreeWalkObserver& observer) {
    auto tree = build_file_tree(dir.path().string(), 0, std::nullopt, false, &observer);
    if (tree) answered = *tree;
  });
  ASSERT_TRUE(watcher.ok()) << watcher.error();
  EXPECT_EQ(answered.size(), 2u);
  EXPECT_TRUE((*watcher)->reached_watch_limit());
  EXPECT_TRUE((*watcher)->changed_since_start()) << "a prepared tree may miss what goes unseen";

  // The limit was already reached during the build, so this call meets it again. It must not lead
  // to a second report.
  full->add_folder(dir.path().string() + "/one/later");  // a folder made later, past the limit
  full->handlers.on_change(DirectoryChange{ChangeKind::Modification, {dir.path().string() + "/one/a.md"}});
  // Waiting for the later change first gives a second limit report the time to show before the
  // count is taken.
  ASSERT_TRUE(recorder.wait_for_modified(1));
  std::lock_guard lock(mutex);
  ASSERT_EQ(limits.size(), 1u);
  EXPECT_EQ(limits[0].setting, "fs.inotify.max_user_watches");
  EXPECT_TRUE(limits[0].folder.starts_with(dir.path().string() + "/")) << limits[0].folder;
}

TEST(FolderWatcherAlongBuild, AFolderThatCannotBeWatchedFailsTheStartAndTheTreeIsBuiltAlone) {
  TempDir dir;
  WatcherOptions options;
  options.folder = dir.path().string();
  options.recently_written = std::make_shared<RecentlyWritten>();
  options.open_root_watch = [](const std::string&, platform::DirectoryWatchHandlers) -> platform::DirectoryWatchResult {
    return fail(std::string("cannot watch"));
  };
  // Stays false because the start fails on opening the root watch, before the build callback is
  // run. A caller that gets the error therefore has no tree yet.
  bool built = false;
  auto unwatched =
      FolderWatcher::start_along_build(std::move(options), {}, [&](const TreeWalkObserver&) { built = true; });
  ASSERT_FALSE(unwatched.ok());
  EXPECT_EQ(unwatched.error(), "cannot watch");
  EXPECT_FALSE(built) << "the caller builds the tree alone";
}

// A workspace whose package folders hold hundreds of packages: none of them costs a watch
// (the system's are few and shared by every program), whichever way the watcher starts, and
// a change where the tree lists files is reported as ever.
TEST(FolderWatcherExclusion, PackageFoldersHoldNoWatchAndListedFoldersStillRefresh) {
  constexpr int kPackages = 600;
  TempDir dir;
  dir.write_all({{"docs/a.md", "alpha"}, {"docs/dist/bundle.md", ""}, {".git/objects/ab/cdef", ""}});
  // Each package has a "lib" inside, so with node_modules itself this makes 1201 folders, each of
  // which would cost a watch if the exclusion failed.
  for (int i = 0; i < kPackages; ++i) fs::create_directories(dir.path() / "node_modules" / ("pkg" + std::to_string(i)) / "lib");
  const std::string root = dir.path().string();
  // The root, docs, .git, .git/objects and .git/objects/ab.
  constexpr int kWatchedFolders = 5;

  // Both ways of starting get the same options and must end with the same number of watches, so
  // one body below checks them in turn.
  const std::pair<std::string, std::function<Result<std::shared_ptr<FolderWatcher>, std::string>(WatcherReports)>>
      starts[] = {
          {"along the tree build", [&](WatcherReports reports) {
             return FolderWatcher::start_along_build(real_folder_options(root), std::move(reports), [&](const TreeWalkObserver& observer) {
               // The tree itself is not needed here; the build is run for what it tells the
               // observer.
               static_cast<void>(build_file_tree(root, 0, skipped_directory_names(), false, &observer));
             });
           }},
          {"walking the folder alone", [&](WatcherReports reports) { return FolderWatcher::start(real_folder_options(root), std::move(reports)); }},
      };
  for (const auto& [name, start] : starts) {
    SCOPED_TRACE(name);
    // New in each pass and declared before the watcher, so the watcher goes first at the end of
    // the pass. Its watches have to be gone by then, or the next pass would count them as well.
    ReportRecorder recorder;
    auto watcher = start(recorder.reports());
    ASSERT_TRUE(watcher.ok()) << watcher.error();
    std::ofstream(dir.path() / "docs/a.md", std::ios::app) << " changed";
    ASSERT_TRUE(recorder.wait_for_modified(1));
    EXPECT_EQ(recorder.modified().front(), std::vector<std::string>{root + "/docs/a.md"});
    // The thread watches the folders the build left out before it looks at any change.
    EXPECT_EQ(testing::inotify_watch_count(), kWatchedFolders);
    EXPECT_FALSE((*watcher)->reached_watch_limit());
  }
}

}  // namespace
}  // namespace tessoly
