/*
 * Runs the gist create and delete commands on a GistTestApp and then inspects its GitHub, its
 * cache and the requests sent. The create tests follow a new gist from the request body through
 * the returned entry into the cache and on to a first edit and sync. The delete tests check that a
 * gist goes from both places on success and that its cached entry stays on failure. The failure
 * tests walk a table of cases with a new app for each, so neither a scripted reply nor a cache
 * entry carries over.
 */
#include <gtest/gtest.h>

#include "support/gist_test_app.hpp"

namespace tessoly {
namespace {

using testing::GistTestApp;
using testing::remote_time;

const nlohmann::json kNewNote = {{"description", ""}, {"public", false}, {"filename", "note.md"}, {"content", "hello"}};

TEST(GistCreate, CachesTheNewGistAtGitHubsTime) {
  GistTestApp t;
  // No cache at all, which differs from an empty one: the command has to make it before it can
  // store the gist.
  t.app.state.gist_cache.set(std::nullopt);
  const auto entry = t.app.call_ok("gist_create", kNewNote);

  const auto sent = t.github.requests_to("POST", "/gists");
  ASSERT_EQ(sent.size(), 1u);
  // Compared as text, so key order counts. The empty description is sent as an empty string, not
  // left out.
  EXPECT_EQ(sent[0].body, R"({"description":"","files":{"note.md":{"content":"hello"}},"public":false})");
  EXPECT_EQ(sent[0].header("content-type"), "application/json");

  const std::string id = entry["id"];
  const auto remote = t.github.gist(id).value();
  EXPECT_EQ(entry["fileCount"], 1);
  // The extra pair of braces makes this an array holding one object. Size 5 is the length of
  // hello.
  EXPECT_EQ(entry["files"], (nlohmann::json{{{"filename", "note.md"}, {"size", 5}}}));
  EXPECT_EQ(entry["updatedAt"], entry["syncedAt"]);
  EXPECT_EQ(entry["updatedAt"].get<double>(), remote_time(remote));
  EXPECT_EQ(entry["dirty"], false);

  const auto cache = t.app.state.gist_cache.get();
  ASSERT_TRUE(cache) << "a cache is made when none was held";
  EXPECT_EQ(cache->gists.size(), 1u);
  // Creating one gist is no sync, so the time of the last sync stays unset.
  EXPECT_FALSE(cache->last_synced);
  EXPECT_EQ(cache->gists.at(id).description, "");

  // Edited before the next sync: GitHub's time is the cached one, so the edit is pushed.
  t.app.call_ok("gist_write_file", {{"gistId", id}, {"filename", "note.md"}, {"content", "edited"}});
  EXPECT_EQ(t.app.call_ok("gist_sync"), nlohmann::json::array()) << "no conflict with the gist's own creation";
  EXPECT_EQ(t.github.gist(id).value()["files"]["note.md"]["content"], "edited");
}

TEST(GistCreate, ANullDescriptionIsCachedAsEmpty) {
  GistTestApp t;
  auto reply = testing::github_example("gist");
  reply["description"] = nullptr;
  t.github.script("POST", "/gists", {201, reply.dump()});
  const auto entry = t.app.call_ok("gist_create", {{"description", "x"}, {"public", true}, {"filename", "README.md"}, {"content", "c"}});
  // The request said x, so an empty description shows that the entry is built from GitHub's reply,
  // with null turned into empty. The size below proves the same: the content sent is one byte
  // long, not 23.
  EXPECT_EQ(entry["description"], "");
  EXPECT_EQ(entry["id"], "2decf6c462d9b4418f2");
  EXPECT_EQ(entry["files"][0]["size"], 23) << "the size GitHub reports";
}

TEST(GistCreate, FailsWithoutChangingTheCache) {
  struct Case {
    std::string name;
    bool signed_in;
    std::optional<testing::ScriptedReply> reply;
    std::string content;
    std::string expected;
  };
  // The last case answers 201 with an incomplete gist: a success status alone must not put an
  // entry into the cache.
  const std::vector<Case> cases = {
      {"signed out", false, std::nullopt, "x", "GitHub authentication required"},
      {"blank content", true, std::nullopt, "   ", "GitHub API error: HTTP 422: "},
      {"token expired", true, testing::ScriptedReply{401, "{}"}, "x", "GitHub token expired \u2014 please sign in again"},
      {"not a gist", true, testing::ScriptedReply{201, R"({"id":"n"})"}, "x", "missing key `public`"},
  };
  for (const auto& test : cases) {
    GistTestApp t(test.signed_in);
    if (test.reply) t.github.script("POST", "/gists", *test.reply);
    auto args = kNewNote;
    args["content"] = test.content;
    const auto error = t.app.call_error("gist_create", args);
    EXPECT_TRUE(error.starts_with(test.expected) || error.find(test.expected) != std::string::npos)
        << test.name << ": " << error;
    // This needs the new GistTestApp to start with a cache that is present but empty, unlike the
    // first test, which removes it.
    EXPECT_TRUE(t.app.state.gist_cache.get()->gists.empty()) << test.name;
    if (!test.signed_in) {
      EXPECT_TRUE(t.github.requests().empty());
    }
  }
}

TEST(GistDelete, DeletesOnGitHubThenFromTheCache) {
  GistTestApp t;
  const auto remote = t.github.add_gist("g1", {{"a.md", "x"}});
  t.cache(GistTestApp::cached("g1", {{"a.md", "x"}}, remote_time(remote)));
  EXPECT_EQ(t.app.call_ok("gist_delete", {{"gistId", "g1"}}), nullptr);
  EXPECT_FALSE(t.github.gist("g1"));
  EXPECT_FALSE(t.cached_gist("g1"));

  t.github.add_gist("elsewhere", {{"a.md", "x"}});
  EXPECT_EQ(t.app.call_ok("gist_delete", {{"gistId", "elsewhere"}}), nullptr) << "not cached: still deleted";
  EXPECT_FALSE(t.github.gist("elsewhere"));
  EXPECT_TRUE(std::filesystem::exists(t.app.data_dir.file("gists-cache.json").value()));
}

TEST(GistDelete, FailsAndKeepsTheEntry) {
  struct Case {
    std::string id;
    std::optional<testing::ScriptedReply> reply;
    std::string expected;
    bool sends;
  };
  // An empty id and .. get the same Not found text without a request. As the last path segment
  // they would address the list or its parent instead of a gist. ../x can be sent, because its
  // escaped slash keeps it one segment.
  const std::vector<Case> cases = {
      {"gone", std::nullopt, "GitHub API error: Not found", true},
      {"g1", testing::ScriptedReply{401, ""}, "GitHub token expired \u2014 please sign in again", true},
      {"", std::nullopt, "GitHub API error: Not found", false},
      {"..", std::nullopt, "GitHub API error: Not found", false},
      {"../x", std::nullopt, "GitHub API error: Not found", true},
  };
  for (const auto& test : cases) {
    GistTestApp t;
    // The entry is cached under the id being tested, odd ones included, so that its survival can
    // be checked.
    t.cache(GistTestApp::cached(test.id, {{"a.md", "x"}}, 1.0));
    if (test.reply) t.github.script("DELETE", "/gists/", *test.reply);
    EXPECT_EQ(t.app.call_error("gist_delete", {{"gistId", test.id}}), test.expected) << test.id;
    EXPECT_TRUE(t.cached_gist(test.id)) << test.id;
    EXPECT_EQ(t.app.state.github_token.get(), t.github.token) << "a 401 signs nobody out";
    const auto sent = t.github.requests();
    EXPECT_EQ(sent.size(), test.sends ? 1u : 0u) << test.id;
    // EXPECT_EQ does not end the test, so the size is checked again before sent[0] is read.
    if (test.id == "../x" && !sent.empty()) {
      EXPECT_EQ(sent[0].target, "/gists/..%2Fx");
    }
  }
}

}  // namespace
}  // namespace tessoly
