// A writer process saving large contents without end is killed at random moments; whatever
// moment it dies at, the saved file holds exactly one whole content it wrote.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "services/file_system/file_io.hpp"
#include "services/file_system/file_tree.hpp"
#include "services/settings_store/settings_store.hpp"
#include "support/save_rounds.hpp"
#include "support/test_app.hpp"

extern char** environ;

namespace tessoly {
namespace {

namespace fs = std::filesystem;
using testing::file_contents;
using testing::round_content;
using testing::round_of;
using testing::TempDir;

constexpr int kRounds = 200;
// Kills come at most this long after the start, or one and a half times as long as a writer
// took to finish its first save when that is longer (about a third of the kills then come
// after a completed save): a loaded machine (the whole suite side by side) can take longer
// than this for one save of several megabytes, and then no kill ever came after a save.
constexpr int kLongestDelayMs = 200;
constexpr double kDelayPerSaveTime = 1.5;
constexpr auto kFirstSaveTimeout = std::chrono::seconds(20);
// Rounds of one writer start here times its number, so no two writers save the same content.
constexpr std::uint64_t kRoundsPerWriter = 1'000'000;

pid_t spawn_writer(std::vector<std::string> args) {
  args.insert(args.begin(), KILL_DURING_SAVE_WRITER);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

struct KillStats {
  int rounds_changed = 0;  // the killed writer had replaced the file at least once
  int temporaries_left = 0;  // it died in the middle of a save
  int longest_delay_ms = 0;
};

// Starts `writer(round)` kRounds times, kills each after a random delay and hands the saved
// text to `check`, which answers the round it holds (or fails the test).
// The file's identity: each completed save puts a new file in its place.
ino_t inode_of(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// How long one writer takes from its start to its first completed save, in milliseconds.
int first_save_ms(const std::function<std::vector<std::string>(std::uint64_t)>& writer, const fs::path& saved) {
  const ino_t before = inode_of(saved);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = spawn_writer(writer((kRounds + 1) * kRoundsPerWriter));
  if (pid <= 0) return 0;
  while (inode_of(saved) == before && std::chrono::steady_clock::now() - start < kFirstSaveTimeout) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto took = std::chrono::steady_clock::now() - start;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
}

KillStats kill_writers(const std::function<std::vector<std::string>(std::uint64_t)>& writer,
                       const fs::path& saved, const std::function<std::uint64_t(const std::string&)>& check,
                       const std::function<int()>& remove_temporaries) {
  std::random_device seed_source;
  const unsigned seed = seed_source();
  SCOPED_TRACE("random seed " + std::to_string(seed));
  std::mt19937 random(seed);
  KillStats stats;
  stats.longest_delay_ms =
      std::max(kLongestDelayMs, static_cast<int>(kDelayPerSaveTime * first_save_ms(writer, saved)));
  remove_temporaries();
  std::uniform_int_distribution<int> delay_ms(0, stats.longest_delay_ms);
  std::uint64_t last_round = check(file_contents(saved));
  for (int writer_number = 1; writer_number <= kRounds; ++writer_number) {
    const std::uint64_t first_round = writer_number * kRoundsPerWriter;
    const pid_t pid = spawn_writer(writer(first_round));
    if (pid <= 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;
    const std::uint64_t round = check(file_contents(saved));
    if (::testing::Test::HasFailure()) break;
    if (round != last_round) {
      EXPECT_GE(round, first_round) << "an older content came back";
      ++stats.rounds_changed;
    }
    last_round = round;
    stats.temporaries_left += remove_temporaries();
  }
  return stats;
}

int remove_hidden_temporaries(const fs::path& folder) {
  int removed = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".tessoly-") && name.ends_with(".tmp")) removed += fs::remove(entry.path()) ? 1 : 0;
  }
  return removed;
}

TEST(KillDuringSave, WriteFileLeavesOneWholeContentAndNoListedTemporary) {
  TempDir root;
  const fs::path note = root.write("ws/notes/note.md", round_content(0));
  const std::string workspace = (root.path() / "ws").string();

  const auto check = [&](const std::string& text) -> std::uint64_t {
    const auto round = round_of(text);
    EXPECT_TRUE(round) << "the file lost its content: " << text.size() << " bytes";
    if (!round) return 0;
    EXPECT_TRUE(text == round_content(*round)) << "round " << *round << " is cut off or mixed: " << text.size()
                                               << " bytes";
    auto tree = build_file_tree(workspace, 0, std::nullopt, false);
    EXPECT_TRUE(tree);
    if (tree) {
      EXPECT_TRUE(tree->size() == 1 && tree->front().children.size() == 1 &&
                  tree->front().children.front().name == "note.md")
          << "the tree lists more than the note: " << to_json(tree.value()).dump();
    }
    return *round;
  };
  const KillStats stats = kill_writers(
      [&](std::uint64_t first) {
        return std::vector<std::string>{"file", workspace, note.string(), std::to_string(first)};
      },
      note, check, [&] { return remove_hidden_temporaries(note.parent_path()); });
  std::printf("write_file: %d of %d kills after a completed save, %d in the middle of one (kills within %d ms)\n",
              stats.rounds_changed, kRounds, stats.temporaries_left, stats.longest_delay_ms);
  EXPECT_GT(stats.rounds_changed, 0) << "no writer ever completed a save: the kills prove nothing";
}

TEST(KillDuringSave, SetSettingsLeavesOneWholeRecord) {
  TempDir root;
  const fs::path data = root.path() / "data";
  AppSettings first;
  first.editor_font = round_content(0);
  ASSERT_TRUE(save_settings(platform::AppDataDir(data), first).ok());
  const fs::path stored = data / "settings.json";

  const auto check = [&](const std::string& text) -> std::uint64_t {
    auto settings = parse_settings(text);
    EXPECT_TRUE(settings) << "settings.json does not read back (" << text.size() << " bytes)";
    if (!settings) return 0;
    const auto round = round_of(settings->editor_font);
    EXPECT_TRUE(round && settings->editor_font == round_content(*round)) << "the editor font is not one saved";
    return round.value_or(0);
  };
  const KillStats stats = kill_writers(
      [&](std::uint64_t first) { return std::vector<std::string>{"settings", data.string(), std::to_string(first)}; },
      stored, check, [] { return 0; });
  std::printf("set_settings: %d of %d kills after a completed save (kills within %d ms)\n", stats.rounds_changed, kRounds,
              stats.longest_delay_ms);
  EXPECT_GT(stats.rounds_changed, 0) << "no writer ever completed a save: the kills prove nothing";
}

}  // namespace
}  // namespace tessoly
