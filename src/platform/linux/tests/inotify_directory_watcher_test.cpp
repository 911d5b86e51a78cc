#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/directory_watcher.hpp"
#include "support/test_app.hpp"

namespace tessoly::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using namespace std::chrono_literals;

// Generous: the changes arrive in milliseconds unless the machine is very busy.
constexpr auto kEventWait = 5s;

class ChangeRecorder {
 public:
  DirectoryWatchHandlers handlers() {
    return {[this](DirectoryChange change) {
              std::lock_guard lock(mutex_);
              changes_.push_back(std::move(change));
              arrived_.notify_all();
            },
            {}};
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

}  // namespace
}  // namespace tessoly::platform
