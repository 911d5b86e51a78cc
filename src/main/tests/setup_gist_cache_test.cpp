/*
 * Runs setup with different gist cache files in the data folder and checks the cache it stores and
 * the lines it logs. An absent, empty or malformed file still ends in a stored cache, one with no
 * gists, so later code finds a value in each case. Only the absent file gets the line about a
 * missing cache.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "main/setup_app.hpp"
#include "support/captured_log.hpp"
#include "support/test_app.hpp"

namespace tessoly {
namespace {

using testing::CapturedLog;
using testing::TestApp;

constexpr const char* kMissingLine = "No gist cache file found, using empty cache";

std::string gist_json(const std::string& id) {
  // Yields a key with its value, not a complete document, so that several can be joined with
  // commas inside "gists".
  return "\"" + id + R"(": {"id": ")" + id +
         R"(", "description": "", "public": true, "files": {}, "remoteUpdatedAt": 0, "localUpdatedAt": 0, "dirty": false})";
}

TEST(SetupGistCache, StoresTheLoadedCacheAndCountsItsGists) {
  struct Case {
    std::string name;
    std::optional<std::string> text;  // nothing: no cache file
    std::size_t gists;
    bool missing_line;
  };
  const std::vector<Case> cases = {
      {"no cache file", std::nullopt, 0, true},
      {"an empty file", "", 0, false},
      {"a malformed file", R"({"gists": {"g1": {"id": "g1"}}})", 0, false},
      {"an empty cache", R"({"gists": {}, "lastSynced": null})", 0, false},
      {"one gist", "{\"gists\": {" + gist_json("g1") + "}}", 1, false},
      {"three gists", "{\"gists\": {" + gist_json("g1") + ", " + gist_json("g2") + ", " + gist_json("g3") + "}}", 3,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp app;
    // Written before setup runs, since that is when the file is read.
    if (c.text) app.data_root.write("com.tessoly.app/gists-cache.json", *c.text);
    CapturedLog log("debug");
    ASSERT_TRUE(setup_app(app.app).ok());
    const auto cache = app.state.gist_cache.get();
    ASSERT_TRUE(cache.has_value());
    EXPECT_EQ(cache->gists.size(), c.gists);
    EXPECT_EQ(log.contains(kMissingLine), c.missing_line) << log.text();
    const std::string loaded = "tessoly: Loaded " + std::to_string(c.gists) + " cached gists";
    EXPECT_EQ(log.contains(loaded), c.gists > 0) << log.text();
    // Searches without the number, so a line such as "Loaded 0 cached gists" would fail the cases
    // that have none.
    EXPECT_EQ(log.contains("cached gists"), c.gists > 0) << log.text();
  }
}

}  // namespace
}  // namespace tessoly
