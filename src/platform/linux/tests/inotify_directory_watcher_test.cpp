#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/directory_watcher.hpp"
#include "support/eventually.hpp"
#include "support/inotify_watches.hpp"
#include "support/test_app.hpp"

namespace tessoly::platform {
namespace {

namespace fs = std::filesystem;
using testing::inotify_watch_count;
using testing::kEventWait;
using testing::TempDir;
using namespace std::chrono_literals;

// Where a test waits to show that something did not happen.
constexpr auto kQuietWait = 300ms;

class ChangeRecorder {
 public:
  DirectoryWatchHandlers handlers() {
    return {[this](DirectoryChange change) {
              std::lock_guard lock(mutex_);
              changes_.push_back(std::move(change));
              arrived_.notify_all();
            },
            {},
            [this](const WatchLimitReached& reached) {
              std::lock_guard lock(mutex_);
              limits_.push_back(reached);
            },
            {}};
  }

  std::vector<WatchLimitReached> limits() {
    std::lock_guard lock(mutex_);
    return limits_;
  }

  // Waits until a change of `kind` names `path`.
  bool saw(ChangeKind kind, const std::string& path) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, kEventWait, [&] {
      for (const auto& change : changes_) {
        if (change.kind == kind && std::find(change.paths.begin(), change.paths.end(), path) != change.paths.end()) {
          return true;
        }
      }
      return false;
    });
  }

  bool saw_any_below(const std::string& prefix) {
    std::lock_guard lock(mutex_);
    for (const auto& change : changes_) {
      for (const auto& path : change.paths) {
        if (path.starts_with(prefix)) return true;
      }
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<DirectoryChange> changes_;
  std::vector<WatchLimitReached> limits_;
};

void append(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::app) << text; }

class InotifyWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("existing.md", "old");
    dir.write("sub/inner.md", "inner");
    auto started = watch_directory_tree(root(), recorder.handlers());
    ASSERT_TRUE(started.ok()) << started.error();
    watch = std::move(*started);
  }
  std::string root() const { return dir.path().string(); }
  std::string at(const std::string& relative) const { return root() + "/" + relative; }

  TempDir dir;
  ChangeRecorder recorder;
  std::unique_ptr<DirectoryWatch> watch;
};

TEST_F(InotifyWatchTest, ReportsCreationModificationAndRemoval) {
  dir.write("new.md", "x");
  EXPECT_TRUE(recorder.saw(ChangeKind::Creation, at("new.md")));
  append(dir.path() / "existing.md", "more");
  EXPECT_TRUE(recorder.saw(ChangeKind::Modification, at("existing.md")));
  append(dir.path() / "sub/inner.md", "more");
  EXPECT_TRUE(recorder.saw(ChangeKind::Modification, at("sub/inner.md"))) << "folders below the root are watched";
  fs::remove(dir.path() / "existing.md");
  EXPECT_TRUE(recorder.saw(ChangeKind::Removal, at("existing.md")));
}

TEST_F(InotifyWatchTest, AnEntryWhoseNameChangesIsTwoModifications) {
  fs::rename(dir.path() / "existing.md", dir.path() / "renamed.md");
  EXPECT_TRUE(recorder.saw(ChangeKind::Modification, at("existing.md")));
  EXPECT_TRUE(recorder.saw(ChangeKind::Modification, at("renamed.md")));
}

TEST_F(InotifyWatchTest, SeesFilesMadeInANewFolderBeforeItsWatchExisted) {
  dir.write("fresh/deeper/made.md", "x");  // folders and file in one go
  EXPECT_TRUE(recorder.saw(ChangeKind::Creation, at("fresh/deeper/made.md")));
  append(dir.path() / "fresh/deeper/made.md", "later");
  EXPECT_TRUE(recorder.saw(ChangeKind::Modification, at("fresh/deeper/made.md")));
}

TEST_F(InotifyWatchTest, FollowsAFolderThatMovesWithinTheTree) {
  fs::rename(dir.path() / "sub", dir.path() / "moved");
  ASSERT_TRUE(recorder.saw(ChangeKind::Modification, at("moved")));
  append(dir.path() / "moved/inner.md", "more");
  EXPECT_TRUE(recorder.saw(ChangeKind::Modification, at("moved/inner.md")));
  EXPECT_FALSE(recorder.saw_any_below(at("sub/"))) << "nothing is reported under the old name";
}

TEST(InotifyWatchStart, FailsForAFolderThatCannotBeWatched) {
  TempDir dir;
  auto file = dir.write("plain.md", "");
  ChangeRecorder recorder;
  auto missing = watch_directory_tree((dir.path() / "missing").string(), recorder.handlers());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "cannot watch " + (dir.path() / "missing").string() +
                                 ": No such file or directory (os error 2)");
  EXPECT_FALSE(watch_directory_tree(file.string(), recorder.handlers()).ok());
}

// The folders the caller leaves out hold no watch, wherever they come from: the start's walk,
// a creation, or a move in; a folder moved out of the name is watched again.
TEST(InotifyWatchLeftOut, FoldersTheCallerLeavesOutHoldNoWatch) {
  TempDir dir;
  dir.write_all({
      {"docs/a.md", ""},
      {"docs/vendor/deep/b.md", ""},
      {"vendor/pkg/lib/c.md", ""},
      {".git/objects/ab/cd", ""},
  });
  const std::string root = dir.path().string();
  ChangeRecorder recorder;
  DirectoryWatchHandlers handlers = recorder.handlers();
  handlers.leave_unwatched = [](const std::string& folder) { return folder.ends_with("/vendor"); };
  auto watch = watch_directory_tree(root, std::move(handlers));
  ASSERT_TRUE(watch.ok()) << watch.error();
  // The root, docs, .git, .git/objects and .git/objects/ab.
  EXPECT_EQ(inotify_watch_count(), 5);

  fs::create_directories(dir.path() / "docs/new/vendor/inside");
  (*watch)->flush();
  EXPECT_EQ(inotify_watch_count(), 6) << "docs/new is watched, its vendor is not";

  fs::rename(dir.path() / "vendor", dir.path() / "libraries");
  (*watch)->flush();
  EXPECT_EQ(inotify_watch_count(), 9) << "libraries, pkg and lib";
  fs::rename(dir.path() / "docs", dir.path() / "vendor");
  (*watch)->flush();
  EXPECT_EQ(inotify_watch_count(), 7) << "the root, .git's three and libraries' three";
  EXPECT_TRUE(recorder.limits().empty());
}

// The system's limit on watches, met for real: a user namespace of the test's own bounds the
// watches of the process inside it (its /proc/sys/user/max_inotify_watches) while the
// machine's limit and every other process stay as they are. Each case runs in a child
// process started afresh, as entering the namespace needs a process with one thread.
class InotifyWatchLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (!testing::can_bound_inotify_watches()) {
      GTEST_SKIP() << "this machine cannot bound a process's inotify watches";
    }
  }
};

struct LimitCase {
  int limit;
  int watches;
  bool root_watched;
};

// Watches a root with six folders below it under `c.limit`; answers what went wrong, empty
// when nothing did. The walk meets the folders in the listing's order, so only how many of
// them are watched is known, not which.
std::string watch_until_the_limit(const LimitCase& c) {
  TempDir dir;
  for (const char* folder : {"one", "two", "three", "four", "five", "six"}) {
    dir.write(std::string(folder) + "/a.md", "");
  }
  const std::string root = dir.path().string();
  if (auto failed = testing::enter_namespace_with_watch_limit(c.limit); !failed.empty()) return failed;
  ChangeRecorder recorder;
  auto watch = watch_directory_tree(root, recorder.handlers());
  if (!watch) return "the start failed: " + watch.error();
  std::string problems;
  if (const int held = inotify_watch_count(); held != c.watches) {
    problems += "watches held: " + std::to_string(held) + "; ";
  }
  const auto limits = recorder.limits();
  if (limits.empty() || limits.front().setting != "fs.inotify.max_user_watches") problems += "the limit was not told; ";
  if (!limits.empty() && (limits.front().folder == root) == c.root_watched) {
    problems += "the first unwatched folder is " + limits.front().folder + "; ";
  }
  // A change where a watch was made is reported all the same.
  dir.write("new.md", "");
  std::this_thread::sleep_for(kQuietWait);
  if (c.root_watched && !recorder.saw(ChangeKind::Creation, root + "/new.md")) problems += "a creation went unseen; ";
  if (!c.root_watched && recorder.saw_any_below(root)) problems += "a change was reported without a watch; ";
  return problems;
}

TEST_F(InotifyWatchLimit, TheWatchesMadeStayAndTheLimitIsTold) {
  const LimitCase cases[] = {{3, 3, true}, {0, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit));
    EXPECT_EXIT(
        {
          const std::string problems = watch_until_the_limit(c);
          std::fputs(problems.c_str(), stderr);
          std::exit(problems.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace tessoly::platform
