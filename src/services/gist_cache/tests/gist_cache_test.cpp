/*
 * Checks parsing, loading and saving of the gist cache through its public functions. `gist_json`
 * and `one_gist_cache` build the same gist, once as text and once as a value, so that a parse can
 * be compared with a whole cache by `==`. The tests go from parsing text, through loading a file
 * that may be missing or broken, to saves that are read back, the last of them made from several
 * threads. Each save test has its own temporary folder.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/app_data_dir.hpp"
#include "services/gist_cache/gist_cache.hpp"
#include "support/captured_log.hpp"
#include "support/stored_load.hpp"
#include "support/test_app.hpp"

namespace tessoly {
namespace {

using testing::file_contents;
using testing::CapturedLog;
using testing::load_stored;
using testing::TempDir;

constexpr const char* kMissingLine = "No gist cache file found, using empty cache";

// One cached gist's JSON with `more` members added (or repeated) at its end.
std::string gist_json(const std::string& id, const std::string& more = "") {
  // One time is written as an integer and the other with a fraction, so both number forms get
  // read. Naming a member again in `more`, such as "dirty", gives a record with a duplicate key.
  return R"({"id": ")" + id +
         R"(", "description": "notes", "public": false, "files": {"a.md": {"filename": "a.md", "content": "# A", "size": 3}}, "remoteUpdatedAt": 1700000000000, "localUpdatedAt": 1700000000500.0, "dirty": true)" +
         (more.empty() ? "" : ", " + more) + "}";
}

GistCache one_gist_cache(const std::string& id) {
  // Has to stay equal to the gist in `gist_json`; 3 is the byte count of "# A". The members left
  // out keep their defaults: revision 0, no too-large files and no sync error.
  CachedGist gist{id, "notes", false, {{"a.md", {"a.md", "# A", 3}}}, 1700000000000.0, 1700000000500.0, true};
  return GistCache{{{id, gist}}, std::nullopt};
}

TEST(GistCacheReader, ReadsTheCacheRecordStrictly) {
  GistCache synced = one_gist_cache("g1");
  synced.last_synced = 1700000001000.0;
  GistCache later_gist_wins = one_gist_cache("g1");
  later_gist_wins.gists["g1"].description = "second";
  GistCache later_file_wins = one_gist_cache("g1");
  later_file_wins.gists["g1"].files["a.md"].content = "second";
  GistCache shown_name = one_gist_cache("g1");
  // The map key and the `filename` in the record are separate values: the reader keeps both and
  // does not make them agree.
  shown_name.gists["g1"].files = {{"key.md", {"shown.md", "", 0}}};
  GistCache big_size = one_gist_cache("g1");
  // 2^64 - 1, the top of `std::uint64_t`. A double would round it to 2^64, so this case shows that
  // the size is read as an integer.
  big_size.gists["g1"].files["a.md"].size = 18446744073709551615u;

  struct Case {
    std::string name;
    std::string text;
    std::optional<GistCache> expected;
  };
  // Repeated keys follow two rules. In the maps, a gist id or file name may come twice and the
  // later entry wins, though the earlier one must still be valid. In a record, a repeated known
  // member such as "gists" or "public" makes the whole text invalid. In the null description case,
  // 7 is the length of "notes" with its quotes, and both `gist_json` calls give the same text, so
  // the position found in one fits the other.
  const std::vector<Case> cases = {
      {"empty cache", R"({"gists": {}})", GistCache{}},
      {"lastSynced null", R"({"gists": {}, "lastSynced": null})", GistCache{}},
      {"one gist", R"({"gists": {"g1": )" + gist_json("g1") + "}}", one_gist_cache("g1")},
      {"synced", R"({"gists": {"g1": )" + gist_json("g1") + R"(}, "lastSynced": 1700000001000})", synced},
      {"unknown keys everywhere",
       R"({"version": 2, "gists": {"g1": )" + gist_json("g1", R"("owner": "me")") + "}}", one_gist_cache("g1")},
      {"a gist id twice: the later wins",
       R"({"gists": {"g1": )" + gist_json("g1") + R"(, "g1": )" +
           R"({"id": "g1", "description": "second", "public": false, "files": {"a.md": {"filename": "a.md", "content": "# A", "size": 3}}, "remoteUpdatedAt": 1700000000000, "localUpdatedAt": 1700000000500, "dirty": true})" +
           "}}",
       later_gist_wins},
      {"a gist id twice, the earlier one faulty",
       R"({"gists": {"g1": )" + gist_json("g1", R"("dirty": true)") + R"(, "g1": )" + gist_json("g1") + "}}",
       std::nullopt},
      {"a file name twice: the later wins",
       R"({"gists": {"g1": {"id": "g1", "description": "notes", "public": false, "files": {"a.md": {"filename": "a.md", "content": "first", "size": 3}, "a.md": {"filename": "a.md", "content": "second", "size": 3}}, "remoteUpdatedAt": 1700000000000, "localUpdatedAt": 1700000000500, "dirty": true}}})",
       later_file_wins},
      {"a file key apart from its name",
       R"({"gists": {"g1": {"id": "g1", "description": "notes", "public": false, "files": {"key.md": {"filename": "shown.md", "content": "", "size": 0}}, "remoteUpdatedAt": 1700000000000, "localUpdatedAt": 1700000000500, "dirty": true}}})",
       shown_name},
      {"the largest size",
       R"({"gists": {"g1": {"id": "g1", "description": "notes", "public": false, "files": {"a.md": {"filename": "a.md", "content": "# A", "size": 18446744073709551615}}, "remoteUpdatedAt": 1700000000000, "localUpdatedAt": 1700000000500, "dirty": true}}})",
       big_size},
      {"no gists", R"({"lastSynced": null})", std::nullopt},
      {"gists a list", R"({"gists": []})", std::nullopt},
      {"gists twice", R"({"gists": {}, "gists": {}})", std::nullopt},
      {"lastSynced as text", R"({"gists": {}, "lastSynced": "yesterday"})", std::nullopt},
      {"a gist without dirty",
       R"({"gists": {"g1": {"id": "g1", "description": "", "public": true, "files": {}, "remoteUpdatedAt": 0, "localUpdatedAt": 0}}})",
       std::nullopt},
      {"a null description", R"({"gists": {"g1": )" + gist_json("g1").replace(gist_json("g1").find("\"notes\""), 7, "null") + "}}",
       std::nullopt},
      {"a key twice in a gist", R"({"gists": {"g1": )" + gist_json("g1", R"("public": false)") + "}}", std::nullopt},
      {"a file without size",
       R"({"gists": {"g1": {"id": "g1", "description": "", "public": true, "files": {"a.md": {"filename": "a.md", "content": ""}}, "remoteUpdatedAt": 0, "localUpdatedAt": 0, "dirty": false}}})",
       std::nullopt},
      {"a negative size",
       R"({"gists": {"g1": {"id": "g1", "description": "", "public": true, "files": {"a.md": {"filename": "a.md", "content": "", "size": -1}}, "remoteUpdatedAt": 0, "localUpdatedAt": 0, "dirty": false}}})",
       std::nullopt},
      {"a time as text",
       R"({"gists": {"g1": {"id": "g1", "description": "", "public": true, "files": {}, "remoteUpdatedAt": "0", "localUpdatedAt": 0, "dirty": false}}})",
       std::nullopt},
      {"trailing text", R"({"gists": {}} x)", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF{\"gists\": {}}", std::nullopt},
      {"empty text", "", std::nullopt},
  };
  for (const auto& c : cases) {
    // Nothing and an empty cache do not compare equal, so a refused text cannot pass for one that
    // holds no gists.
    EXPECT_EQ(parse_gist_cache(c.text), c.expected) << c.name;
  }
}

// The loaded value is the same empty cache in each case, so the log is what tells them apart: a
// missing file or one that is not UTF-8 is logged, while text that was read but does not parse
// stays silent.
TEST(GistCacheLoad, OnlyAFileThatCannotBeReadIsLogged) {
  struct Case {
    std::string name;
    std::optional<std::string> text;  // nothing: no file
    bool logged;
  };
  const std::vector<Case> cases = {
      {"no file", std::nullopt, true},
      {"not UTF-8", "{\"gists\": {}, \"x\": \"\xFF\"}", true},
      {"malformed", "{\"gists\": ", false},
      {"empty file", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto loaded = load_stored("gists-cache.json", c.text, load_gist_cache);
    EXPECT_EQ(loaded.value, GistCache{});
    EXPECT_EQ(loaded.logged(kMissingLine), c.logged) << loaded.log;
    // Looks at the whole log, so a silent case also fails on a line other than the known one.
    EXPECT_EQ(loaded.log.empty(), !c.logged) << loaded.log;
    EXPECT_EQ(loaded.file_after, c.text) << "the file is never written by the load";
  }
}

TEST(GistCacheLoad, AnUnknownDataFolderGivesAnEmptyCache) {
  CapturedLog log;
  EXPECT_EQ(load_gist_cache(platform::AppDataDir(std::nullopt)), GistCache{});
  EXPECT_TRUE(log.contains(kMissingLine));
  // The same unknown folder is a failure here, since the path function, unlike the load, has a way
  // to report it.
  EXPECT_FALSE(gist_cache_path(platform::AppDataDir(std::nullopt)).ok());
}

TEST(GistCacheSave, WritesTheIndentedRecordAndReadsItBack) {
  TempDir dir;
  // Nothing has made this folder yet, so the save has to create it before it can write.
  const platform::AppDataDir dirs(dir.path() / "com.tessoly.app");
  ASSERT_TRUE(save_gist_cache(dirs, one_gist_cache("g1")).ok());
  // Compared byte for byte: the two-space indent, the member order, the times as doubles with ".0"
  // and no newline at the end. The gist has no too-large files, so no member is written for them.
  EXPECT_EQ(file_contents(dir.path() / "com.tessoly.app" / "gists-cache.json"),
            "{\n"
            "  \"gists\": {\n"
            "    \"g1\": {\n"
            "      \"id\": \"g1\",\n"
            "      \"description\": \"notes\",\n"
            "      \"public\": false,\n"
            "      \"files\": {\n"
            "        \"a.md\": {\n"
            "          \"filename\": \"a.md\",\n"
            "          \"content\": \"# A\",\n"
            "          \"size\": 3\n"
            "        }\n"
            "      },\n"
            "      \"remoteUpdatedAt\": 1700000000000.0,\n"
            "      \"localUpdatedAt\": 1700000000500.0,\n"
            "      \"dirty\": true\n"
            "    }\n"
            "  },\n"
            "  \"lastSynced\": null\n"
            "}");
  // The comparison includes `revision` and `sync_error`, which are not stored; both are at their
  // defaults here, so the round trip can come out equal.
  EXPECT_EQ(load_gist_cache(dirs), one_gist_cache("g1"));
}

TEST(GistCacheSave, AnEmptyCacheIsAnEmptyObjectAndANullTime) {
  TempDir dir;
  ASSERT_TRUE(save_gist_cache(platform::AppDataDir(dir.path()), GistCache{}).ok());
  EXPECT_EQ(file_contents(dir.path() / "gists-cache.json"), "{\n  \"gists\": {},\n  \"lastSynced\": null\n}");
}

TEST(GistCacheSave, AFailedSaveAnswersTheSystemsText) {
  TempDir dir;
  // A plain file sits at the path given as the data folder, so no cache file can be made below it.
  const auto blocker = dir.write("com.tessoly.app", "a file where the folder should be");
  auto saved = save_gist_cache(platform::AppDataDir(blocker), GistCache{});
  ASSERT_FALSE(saved.ok());
  EXPECT_NE(saved.error().find("(os error "), std::string::npos) << saved.error();
}

TEST(GistCacheSave, SavesAtTheSameTimeNeverMixTheirText) {
  TempDir dir;
  const platform::AppDataDir dirs(dir.path());
  std::vector<GistCache> caches;
  for (int i = 0; i < 8; ++i) {
    GistCache cache = one_gist_cache("gist-" + std::to_string(i));
    // Contents run from 20000 to 27000 characters and the gist ids differ too, so a text mixed
    // from two saves would not pass for one of the caches. `size` stays 3, as the reader does not
    // check it against the content.
    cache.gists.begin()->second.files["a.md"].content = std::string(20000 + i * 1000, 'x');
    caches.push_back(std::move(cache));
  }
  std::vector<std::thread> savers;
  for (const auto& cache : caches) {
    // The threads hold references to `dirs` and into `caches`, so neither may change or go away
    // before the joins below.
    savers.emplace_back([&dirs, &cache] {
      for (int round = 0; round < 5; ++round) (void)save_gist_cache(dirs, cache);
    });
  }
  for (auto& saver : savers) saver.join();
  auto stored = parse_gist_cache(file_contents(dir.path() / "gists-cache.json"));
  ASSERT_TRUE(stored.has_value());
  // Which save lands last is up to the scheduler, so any one of the eight caches is a right
  // answer.
  EXPECT_NE(std::find(caches.begin(), caches.end(), *stored), caches.end());
}

}  // namespace
}  // namespace tessoly
