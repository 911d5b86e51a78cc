/*
 * Runs the list, read and write commands on a cache placed straight into the state, with no GitHub
 * involved, and then looks at the file they leave on disk: its content, its rights and which copy
 * wins. Writes change the cache in memory and save it, so many tests check both. The last two rest
 * on generation numbers, by which a late save of an older copy must not replace a newer one.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "services/gist_cache/gist_cache.hpp"
#include "support/test_app.hpp"

namespace tessoly {
namespace {

using testing::TestApp;
namespace fs = std::filesystem;

CachedGist notes_gist() {
  // The two times lie 500 ms apart, so an answer that swapped them would be noticed.
  CachedGist gist{"g1", "notes", true, {}, 1700000000000.0, 1700000000500.0, false};
  // Key and shown name differ on purpose, which lets the tests tell a lookup by key from one by
  // name.
  gist.files["key.md"] = {"shown.md", "# Key", 5};
  return gist;
}

void hold(TestApp& app, std::optional<GistCache> cache) { app.state.gist_cache.set(std::move(cache)); }

mode_t mode_of(const fs::path& path) {
  // Zeroed, so a path that cannot be read gives mode 0, which matches none of the expected rights.
  struct stat info {};
  ::stat(path.c_str(), &info);
  // Keeps the nine permission bits and drops the file type, so a folder compares as 0700.
  return info.st_mode & 0777;
}

TEST(GistCacheCommands, FailWithTheirTexts) {
  struct Case {
    std::string command;
    nlohmann::json args;
    bool cache_held;
    std::string expected;
  };
  const nlohmann::json read_args = {{"gistId", "g1"}, {"filename", "key.md"}};
  const nlohmann::json write_args = {{"gistId", "g1"}, {"filename", "key.md"}, {"content", "x"}};
  const std::vector<Case> cases = {
      {"gist_read_file", read_args, false, "No gist cache"},
      {"gist_write_file", write_args, false, "No gist cache"},
      {"gist_read_file", {{"gistId", "g2"}, {"filename", "key.md"}}, true, "Gist not found in cache"},
      {"gist_write_file", {{"gistId", "g2"}, {"filename", "key.md"}, {"content", "x"}}, true, "Gist not found in cache"},
      {"gist_read_file", {{"gistId", "g1"}, {"filename", "shown.md"}}, true, "File not found in gist"},
  };
  for (const auto& test : cases) {
    // A new app for each case, so no cache or file is carried over.
    TestApp app;
    if (test.cache_held) hold(app, GistCache{{{"g1", notes_gist()}}, std::nullopt});
    const auto before = app.state.gist_cache.get();
    EXPECT_EQ(app.call_error(test.command, test.args), test.expected) << test.command << " " << test.args;
    EXPECT_EQ(app.state.gist_cache.get(), before) << "a failing command changes nothing";
    EXPECT_FALSE(fs::exists(app.data_dir.file("gists-cache.json").value())) << "and saves nothing";
  }
}

TEST(GistCacheCommands, ListAndReadFindFilesByKeyAndShowTheirNames) {
  TestApp app;
  hold(app, std::nullopt);
  EXPECT_EQ(app.call_ok("gist_list"), nlohmann::json::array()) << "no cache lists nothing";
  hold(app, GistCache{});
  EXPECT_EQ(app.call_ok("gist_list"), nlohmann::json::array());

  hold(app, GistCache{{{"g1", notes_gist()}}, std::nullopt});
  // Compared as text to fix the key order and the number format: times are doubles and keep their
  // ".0", while counts and sizes are whole numbers.
  EXPECT_EQ(app.call("gist_list").text,
            R"([{"id":"g1","description":"notes","public":true,"fileCount":1,"files":[{"filename":"shown.md","size":5}],)"
            R"("updatedAt":1700000000000.0,"syncedAt":1700000000500.0,"dirty":false,"tooLargeFiles":[],"syncError":null}])");
  EXPECT_EQ(app.call_ok("gist_read_file", {{"gistId", "g1"}, {"filename", "key.md"}}), "# Key");
}

TEST(GistCacheCommands, WriteAddsOrReplacesAFileMarksTheGistAndSaves) {
  TestApp app;
  hold(app, GistCache{{{"g1", notes_gist()}}, std::nullopt});
  EXPECT_EQ(app.call_ok("gist_write_file", {{"gistId", "g1"}, {"filename", "new.md"}, {"content", "\xC3\xA9"}}), nullptr);
  auto list = app.call_ok("gist_list");
  EXPECT_EQ(list[0]["fileCount"], 2);
  EXPECT_EQ(list[0]["dirty"], true);
  const auto gist = app.state.gist_cache.get()->gists.at("g1");
  EXPECT_EQ(gist.files.at("new.md"), (CachedGistFile{"new.md", "\xC3\xA9", 2})) << "size in UTF-8 bytes";
  EXPECT_GT(gist.local_updated_at, 1700000000500.0);

  app.call_ok("gist_write_file", {{"gistId", "g1"}, {"filename", "key.md"}, {"content", "# Key"}});
  const auto replaced = app.state.gist_cache.get()->gists.at("g1");
  // The entry was shown as "shown.md" before; the write replaced it whole.
  EXPECT_EQ(replaced.files.at("key.md").filename, "key.md") << "a local write names the file by its key";
  EXPECT_TRUE(replaced.dirty) << "also when the text did not change";

  // Read back through the parser, so the saved file is shown to be loadable too.
  const auto saved = parse_gist_cache(testing::file_contents(app.data_dir.file("gists-cache.json").value()));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->gists.at("g1").files.size(), 2u);
}

TEST(GistCacheCommands, AFailedSaveStillAnswersAndKeepsTheChange) {
  TestApp app;
  hold(app, GistCache{{{"g1", notes_gist()}}, std::nullopt});
  // Without the write right on the data root, the save can create nothing directly in it. The
  // command still succeeds, because the change in memory is what it answers for.
  fs::permissions(app.data_root.path(), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(app.call_ok("gist_write_file", {{"gistId", "g1"}, {"filename", "key.md"}, {"content", "kept"}}), nullptr);
  EXPECT_EQ(app.call_ok("gist_read_file", {{"gistId", "g1"}, {"filename", "key.md"}}), "kept");
}

TEST(GistCacheFile, IsTheOwnersAlone) {
  TestApp app;
  hold(app, GistCache{{{"g1", notes_gist()}}, std::nullopt});
  const fs::path folder = app.data_dir.folder().value();
  app.call_ok("gist_write_file", {{"gistId", "g1"}, {"filename", "key.md"}, {"content", "secret"}});
  EXPECT_EQ(mode_of(folder), 0700u) << "a folder the save created";
  EXPECT_EQ(mode_of(folder / "gists-cache.json"), 0600u);

  // A temporary file left behind by a failed save, with every right.
  const auto stale = folder / "gists-cache.json.tmp";
  app.data_root.write("com.tessoly.app/gists-cache.json.tmp", "{}");
  // If the save reused this file with its old rights and moved it into place, the cache would end
  // up as 0777 and not 0600.
  fs::permissions(stale, fs::perms::all);
  app.call_ok("gist_write_file", {{"gistId", "g1"}, {"filename", "key.md"}, {"content", "again"}});
  EXPECT_EQ(mode_of(folder / "gists-cache.json"), 0600u);
}

TEST(GistCacheFile, AnOlderCopyThatComesLateIsSkipped) {
  TestApp app;
  // Drawn in order but saved in reverse below, as when two saves overtake each other.
  const auto older = next_gist_cache_generation();
  const auto newer = next_gist_cache_generation();
  GistCache first{{{"g1", notes_gist()}}, std::nullopt};
  GistCache second = first;
  second.gists.at("g1").description = "newer";
  ASSERT_TRUE(save_gist_cache(app.data_dir, second, newer).ok());
  // A skipped save counts as a success, since the disk already holds something newer.
  ASSERT_TRUE(save_gist_cache(app.data_dir, first, older).ok());
  EXPECT_EQ(parse_gist_cache(testing::file_contents(app.data_dir.file("gists-cache.json").value())), second);
}

TEST(GistCacheFile, ConcurrentWritersLeaveTheNewestCopyOnDisk) {
  TestApp app;
  hold(app, GistCache{{{"g1", notes_gist()}}, std::nullopt});
  const Command* write = app.table.find("gist_write_file");
  // Eight writers with ten writes each make 80 competing saves. Each writer has its own file name,
  // so the gist ends with nine files: key.md and eight others, each holding "9".
  constexpr int kWriters = 8;
  constexpr int kWritesEach = 10;
  std::vector<std::thread> writers;
  for (int writer = 0; writer < kWriters; ++writer) {
    writers.emplace_back([&, writer] {
      for (int write_index = 0; write_index < kWritesEach; ++write_index) {
        const nlohmann::json args = {{"gistId", "g1"},
                                     {"filename", "w" + std::to_string(writer) + ".md"},
                                     {"content", std::to_string(write_index)}};
        (void)write->body(app.app, Args("gist_write_file", args));
      }
    });
  }
  // All writes must be over before the file is compared with the state; until then either could
  // still change.
  for (auto& thread : writers) thread.join();
  const auto saved = parse_gist_cache(testing::file_contents(app.data_dir.file("gists-cache.json").value()));
  ASSERT_TRUE(saved);
  EXPECT_EQ(to_ordered_json(*saved), to_ordered_json(*app.state.gist_cache.get()))
      << "the file holds the last change, not an older copy that landed late";
}

}  // namespace
}  // namespace tessoly
