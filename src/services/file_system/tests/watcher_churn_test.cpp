// The real watcher on inotify while thousands of files and hundreds of folders are made,
// renamed, moved and removed: once the folder is quiet, the last tree it announced is the tree
// on disk, and removing everything gives back every watch but the workspace's own.

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "services/file_system/folder_watcher.hpp"
#include "support/inotify_watches.hpp"
#include "support/test_app.hpp"

namespace tessoly {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::inotify_watch_count;
using testing::TempDir;

constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 25;
// Folders are made at most this deep, and moves keep every folder within kDeepestMove, well
// inside the levels the tree lists.
constexpr int kDeepestFolder = 4;
constexpr int kDeepestMove = 8;
// How long no announcement must come before the watcher counts as done, and the longest wait.
constexpr auto kQuiet = 3s;
constexpr auto kLongestWait = 120s;

class AnnouncedTree {
 public:
  WatcherReports reports() {
    return {[this](const std::vector<FileNode>& tree) {
              std::lock_guard lock(mutex_);
              last_ = to_json(tree).dump();
              at_ = std::chrono::steady_clock::now();
              ++count_;
              changed_.notify_all();
            },
            [](const std::vector<std::string>&) {},
            {}};
  }
  // The tree announced last, once none has come for kQuiet after one announced after `since`.
  std::string settled(std::chrono::steady_clock::time_point since) {
    std::unique_lock lock(mutex_);
    const auto give_up = std::chrono::steady_clock::now() + kLongestWait;
    while (std::chrono::steady_clock::now() < give_up) {
      const int seen = count_;
      changed_.wait_for(lock, kQuiet, [&] { return count_ != seen; });
      if (count_ == seen && count_ > 0 && at_ >= since) break;
    }
    return last_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string last_;
  std::chrono::steady_clock::time_point at_;
  int count_ = 0;
};

// The folders made so far as a tree of their own: each has a parent (-1 for the workspace).
struct Folders {
  fs::path root;
  std::vector<int> parent;
  std::vector<std::string> name;

  fs::path path(int folder) const {
    return folder < 0 ? root : path(parent[folder]) / name[folder];
  }
  int depth(int folder) const { return folder < 0 ? 0 : 1 + depth(parent[folder]); }
  bool inside(int folder, int ancestor) const {
    for (; folder >= 0; folder = parent[folder]) {
      if (folder == ancestor) return true;
    }
    return false;
  }
  int height(int folder) const {
    int tallest = 1;
    for (int other = 0; other < static_cast<int>(parent.size()); ++other) {
      if (parent[other] == folder) tallest = std::max(tallest, 1 + height(other));
    }
    return tallest;
  }
};

void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

TEST(WatcherChurn, TheLastAnnouncedTreeIsTheTreeOnDiskAndNoWatchLeaks) {
  TempDir dir;
  const std::string root = dir.path().string();
  AnnouncedTree announced;
  WatcherOptions options;
  options.folder = root;
  options.recently_written = std::make_shared<RecentlyWritten>();
  auto watcher = FolderWatcher::start(options, announced.reports());
  ASSERT_TRUE(watcher.ok()) << watcher.error();
  ASSERT_EQ(inotify_watch_count(), 1);

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("random seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
  const auto pick = [&](int below) { return std::uniform_int_distribution<int>(0, below - 1)(random); };

  Folders folders{dir.path(), {}, {}};
  std::vector<fs::path> files;
  for (int folder = 0; folder < kFolders; ++folder) {
    int parent = folder == 0 || chance(20) ? -1 : pick(folder);
    while (parent >= 0 && folders.depth(parent) >= kDeepestFolder) parent = folders.parent[parent];
    folders.parent.push_back(parent);
    folders.name.push_back("folder " + std::to_string(folder));
    fs::create_directory(folders.path(folder));
    // One folder in ten moves halfway through being filled: into another folder or renamed.
    const bool moves = chance(10);
    for (int file = 0; file < kFilesPerFolder; ++file) {
      if (moves && file == kFilesPerFolder / 2) {
        const fs::path before = folders.path(folder);
        const int target = pick(folder + 1) - 1;  // an earlier folder or the workspace
        if (folders.depth(target) < kDeepestFolder) folders.parent[folder] = target;
        folders.name[folder] += " moved";
        fs::rename(before, folders.path(folder));
      }
      const fs::path path = folders.path(folder) / ("note " + std::to_string(file) + ".md");
      write(path, "# note " + std::to_string(file) + "\n");
    }
  }
  // Renames, removals and moves of whole filled folders, the files listed afresh each time.
  for (int folder = 0; folder < kFolders; ++folder) {
    for (const auto& entry : fs::directory_iterator(folders.path(folder))) {
      if (!entry.is_regular_file()) continue;
      const int what = pick(10);
      if (what < 3) {
        fs::remove(entry.path());
      } else if (what < 5) {
        fs::rename(entry.path(), entry.path().parent_path() / ("renamed " + entry.path().filename().string()));
      } else if (what < 6) {
        fs::rename(entry.path(), folders.path(pick(kFolders)) / ("from " + std::to_string(folder) + " " +
                                                                    entry.path().filename().string()));
      } else if (what < 7) {
        fs::rename(entry.path(), entry.path().parent_path() / (entry.path().stem().string() + ".txt"));
      }
    }
  }
  for (int move = 0; move < 20; ++move) {
    const int folder = pick(kFolders);
    const int target = pick(kFolders + 1) - 1;
    if (target >= 0 && folders.inside(target, folder)) continue;
    if (folders.depth(target) + folders.height(folder) > kDeepestMove) continue;
    const fs::path before = folders.path(folder);
    folders.parent[folder] = target;
    folders.name[folder] += " again";
    fs::rename(before, folders.path(folder));
  }
  const auto churned = std::chrono::steady_clock::now();
  const std::string last = announced.settled(churned);
  auto fresh = build_file_tree(root, 0, std::nullopt, false);
  ASSERT_TRUE(fresh.ok());
  EXPECT_TRUE(last == to_json(fresh.value()).dump()) << "the announced tree differs from the one on disk";
  EXPECT_EQ(inotify_watch_count(), 1 + kFolders) << "one watch per folder";

  for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
  EXPECT_EQ(announced.settled(std::chrono::steady_clock::now()), "[]");
  EXPECT_EQ(inotify_watch_count(), 1) << "the watches of removed folders leaked";
}

}  // namespace
}  // namespace tessoly
