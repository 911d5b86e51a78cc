/*
 * Checks the sync rules at two levels: the planner and the page listing are called directly, while
 * the commands run by name against a scripted GitHub. A command test seeds the fake GitHub and the
 * live cache, runs the command, then reads back the answer, the cache, the recorded requests or
 * the emitted events. The seeding order matters: an entry counts as unchanged only when cached
 * with the time its gist bears on GitHub, so the gist is added first and its time copied. Adding a
 * gist again under the same id moves that time and makes the entry stale.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <thread>

#include "services/gist_sync/gist_sync.hpp"
#include "support/captured_log.hpp"
#include "support/gist_test_app.hpp"

namespace tessoly {
namespace {

using namespace std::chrono_literals;
using gist_client::GitHubGistSummary;
using testing::CapturedLog;
using testing::GistTestApp;
using testing::remote_time;
using testing::ScriptedReply;

// A whole second, so that the plan cases can step 1 or 2 ms to either side of it. Tests that cache
// a gist with this time while the fake GitHub holds the same gist rely on the two times differing,
// which makes the entry read as changed on GitHub.
constexpr double kCachedTime = 1308569655000.0;  // 2011-06-20T11:34:15Z

// Fills in the id and the time alone, since `plan_sync` reads nothing else of a summary.
GitHubGistSummary listed(const std::string& id, const std::string& updated_at) {
  GitHubGistSummary summary;
  summary.id = id;
  summary.updated_at = updated_at;
  return summary;
}

// `time` becomes the entry's GitHub time, the one `plan_sync` compares with the listing. The
// file's content is looked for again when a gone gist is re-created from such an entry.
CachedGist cached(const std::string& id, bool dirty, double time = kCachedTime) {
  return GistTestApp::cached(id, {{"a.md", "text"}}, time, dirty);
}

// Each case plans for a single cached gist `g`. Its verdict follows from four things: whether it
// is listed, whether the listing is complete, whether the times differ, and whether it is dirty.
TEST(SyncPlan, ComparesTimesAndTheDirtyFlag) {
  struct Case {
    std::string name;
    CachedGist gist;
    std::vector<GitHubGistSummary> listing;
    bool complete;
    SyncKind expected;
  };
  // The limit itself counts as equal: 15.001 s against 15.000 s is 1 ms, not more than 1, so
  // nothing changed, while 15.002 s is a change. The dirty cases step backwards, 14.999 and
  // 14.998, because the difference is taken without its sign. A listed time that does not parse
  // must come out as a number far from the cached one, hence a Pull; a cached NaN compares false
  // and reads as unchanged.
  const std::vector<Case> cases = {
      {"1 ms away", cached("g", false), {listed("g", "2011-06-20T11:34:15.001Z")}, true, SyncKind::UpToDate},
      {"2 ms away", cached("g", false), {listed("g", "2011-06-20T11:34:15.002Z")}, true, SyncKind::Pull},
      {"1 ms away, dirty", cached("g", true), {listed("g", "2011-06-20T11:34:14.999Z")}, true, SyncKind::Push},
      {"2 ms away, dirty", cached("g", true), {listed("g", "2011-06-20T11:34:14.998Z")}, true, SyncKind::Conflict},
      {"a time that does not parse", cached("g", false), {listed("g", "yesterday")}, true, SyncKind::Pull},
      {"a cached time that is no number", cached("g", false, std::nan("")), {listed("g", "2011-06-20T11:34:15Z")},
       true, SyncKind::UpToDate},
      {"gone from GitHub", cached("g", false), {}, true, SyncKind::DropLocal},
      {"gone from GitHub with edits", cached("g", true), {}, true, SyncKind::Conflict},
      {"past the page limit", cached("g", true), {listed("other", "2011-06-20T11:34:15Z")}, false, SyncKind::UpToDate},
      {"past the page limit, clean", cached("g", false), {}, false, SyncKind::UpToDate},
  };
  for (const auto& test : cases) {
    GistCache working{{{"g", test.gist}}, std::nullopt};
    const auto plan = plan_sync(working, {test.listing, test.complete});
    // Stops the test before `plan[0]` is read from an empty plan. Only the first action is
    // compared, because cached gists are planned first; the case that also lists `other` gets a
    // FetchNew behind it.
    ASSERT_FALSE(plan.empty()) << test.name;
    EXPECT_EQ(plan[0], (SyncAction{test.expected, "g"})) << test.name;
  }
}

// `b` is listed second but planned first because it is cached. `z` is listed twice and fetched
// once, and it stays ahead of `a`, so new gists are not sorted. The empty times do no harm: the
// time of a gist that is not cached is not read by the plan.
TEST(SyncPlan, FetchesNewGistsOnceInListingOrderAfterTheCachedOnes) {
  GistCache working{{{"b", cached("b", false)}}, std::nullopt};
  const auto plan = plan_sync(working, {{listed("z", ""), listed("b", "2011-06-20T11:34:15Z"), listed("a", ""),
                                         listed("z", "")},
                                        true});
  EXPECT_EQ(plan, (std::vector<SyncAction>{{SyncKind::UpToDate, "b"}, {SyncKind::FetchNew, "z"}, {SyncKind::FetchNew, "a"}}));
}

TEST(GistSync, ReadsPagesByCountNotByLink) {
  struct Case {
    int gists;
    std::size_t pages;
  };
  // A page of fewer than 100 gists ends the listing. With 99 the first page is the last; with
  // exactly 100 the first page is full, so a second, empty one is asked for. With 1001 the tenth
  // page is full and is also the limit, so the listing stops at 1000 gists and is marked
  // incomplete.
  for (const auto& test : std::vector<Case>{{0, 1}, {99, 1}, {100, 2}, {1001, 10}}) {
    GistTestApp t;
    t.github.add_generated_gists(test.gists);
    // Calls the listing itself rather than `gist_sync`, whose answer holds only conflicts or
    // failures and would not show `complete`.
    auto listing = [&] {
      auto client = gist_client::build_http_client({});
      return list_all_gists(*client, t.github.token);
    }();
    ASSERT_TRUE(listing.ok()) << listing.error().message_text();
    const auto pages = t.github.requests_to("GET", "/gists?");
    ASSERT_EQ(pages.size(), test.pages) << test.gists;
    for (std::size_t page = 0; page < pages.size(); ++page) {
      EXPECT_EQ(pages[page].target, "/gists?per_page=100&page=" + std::to_string(page + 1));
    }
    EXPECT_EQ(listing->gists.size(), std::min(test.gists, 1000)) << test.gists;
    EXPECT_EQ(listing->complete, test.gists <= 1000) << test.gists;
  }
}

TEST(GistSync, FetchesEverythingIntoAMissingCacheAndAnnouncesIt) {
  GistTestApp t;
  // With no cache at all the working copy has no entries, so both gists are planned as FetchNew,
  // and the run has to create the cache it puts them into.
  t.app.state.gist_cache.set(std::nullopt);
  const auto remote = t.github.add_gist("g1", {{"a.md", "alpha"}, {"b.md", ""}}, "");
  t.github.add_gist("g2", {{"c.md", "gamma"}}, "second", true);
  EXPECT_EQ(t.app.call_ok("gist_sync"), nlohmann::json::array());
  const auto cache = t.app.state.gist_cache.get();
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->gists.size(), 2u);
  const auto& g1 = cache->gists.at("g1");
  EXPECT_EQ(g1.description, "");
  EXPECT_EQ(g1.files.at("a.md"), (CachedGistFile{"a.md", "alpha", 5}));
  EXPECT_EQ(g1.remote_updated_at, remote_time(remote));
  EXPECT_EQ(g1.local_updated_at, g1.remote_updated_at);
  EXPECT_FALSE(g1.dirty);
  EXPECT_TRUE(cache->last_synced);
  ASSERT_EQ(t.app.host.events().size(), 1u);
  EXPECT_EQ(t.app.host.events()[0].name, "gist:synced");
  EXPECT_EQ(t.app.host.events()[0].payload_text, "null");
  // The run must leave the cache on disk too, in a form that can be read back, and not only in
  // memory.
  EXPECT_TRUE(parse_gist_cache(testing::file_contents(t.app.data_dir.file("gists-cache.json").value())));
}

TEST(GistSync, FailsBeforeTouchingTheCache) {
  GistTestApp signed_out(/*signed_in=*/false);
  EXPECT_EQ(signed_out.app.call_error("gist_sync"), "GitHub authentication required");
  EXPECT_TRUE(signed_out.github.requests().empty());

  // The dirty `g1` would be a conflict or a push if the run got as far as planning. The listing
  // fails first, before the working copy is taken, so the cache must come out equal to what it
  // was.
  GistTestApp t;
  t.cache(cached("g1", true));
  const auto before = t.app.state.gist_cache.get();
  // Exactly 100 gists fill the first page, which makes the listing ask for the second, the one
  // that is refused. One gist fewer and the 401 would never be met.
  t.github.add_generated_gists(100);
  t.github.script("GET", "/gists?per_page=100&page=2", {401, "{}"});
  EXPECT_EQ(t.app.call_error("gist_sync"), "GitHub token expired \u2014 please sign in again");
  EXPECT_EQ(t.app.state.gist_cache.get(), before);
  ASSERT_EQ(t.app.host.events().size(), 1u) << "no gist:synced";
  EXPECT_EQ(t.app.host.events()[0].name, "gist:auth-changed") << "a refused token signs out";
  EXPECT_FALSE(t.app.state.github_token.get());
}

TEST(GistSync, PushesEditsAndPullsChangesOneRequestEach) {
  GistTestApp t;
  const auto edited = t.github.add_gist("edited", {{"a.md", "old"}});
  const auto changed = t.github.add_gist("changed", {{"a.md", "old"}});
  const auto same = t.github.add_gist("same", {{"a.md", "old"}});
  t.cache(GistTestApp::cached("edited", {{"a.md", "new"}}, remote_time(edited), true));
  t.cache(GistTestApp::cached("changed", {{"a.md", "old"}}, remote_time(changed)));
  t.cache(GistTestApp::cached("same", {{"a.md", "old"}}, remote_time(same)));
  // Replaces the gist after its first time went into the cache, so the clean entry is now behind
  // GitHub and gets a Pull. Done before the caching, it would leave nothing to pull.
  t.github.add_gist("changed", {{"a.md", "theirs"}});

  EXPECT_EQ(t.app.call_ok("gist_sync"), nlohmann::json::array());
  EXPECT_EQ(t.github.gist("edited").value()["files"]["a.md"]["content"], "new");
  const auto pushed = t.cached_gist("edited").value();
  EXPECT_FALSE(pushed.dirty);
  EXPECT_EQ(pushed.remote_updated_at, remote_time(*t.github.gist("edited")));
  EXPECT_EQ(pushed.local_updated_at, pushed.remote_updated_at);
  EXPECT_EQ(t.cached_gist("changed")->files.at("a.md").content, "theirs");
  // An UpToDate action sends no request; the listing alone settled it.
  EXPECT_TRUE(t.github.requests_to("GET", "/gists/same").empty());

  t.github.clear_requests();
  t.app.call_ok("gist_sync");
  // The push stored the time from GitHub's reply as the entry's own GitHub time. Had it kept the
  // old one, this second sync would see a change and fetch the gist it has just sent.
  EXPECT_EQ(t.github.requests().size(), 1u) << "after a push everything is up to date: only the listing";
}

TEST(GistSync, AFailedPushIsReportedAndIsTriedAgain) {
  CapturedLog log("warn");
  GistTestApp t;
  const auto remote = t.github.add_gist("g1", {{"a.md", "old"}});
  t.cache(GistTestApp::cached("g1", {{"a.md", "new"}}, remote_time(remote), true));
  // Scripted for one request only, so the second sync's PATCH gets the fake GitHub's normal
  // answer. The failed push leaves the entry dirty with its GitHub time untouched, which is why
  // the next plan is again a Push and not a Conflict.
  t.github.script("PATCH", "/gists/g1", {500, ""}, /*once=*/true);
  EXPECT_EQ(t.app.call_error("gist_sync"), "Failed to push gist g1: GitHub API error: HTTP 500: ");
  EXPECT_TRUE(log.contains("Failed to push gist g1: GitHub API error: HTTP 500: ")) << log.text();
  EXPECT_TRUE(t.cached_gist("g1")->dirty);
  // The sync time is set even when a gist failed, because it is written together with whatever the
  // run put back.
  EXPECT_TRUE(t.app.state.gist_cache.get()->last_synced);
  t.app.call_ok("gist_sync");
  EXPECT_EQ(t.github.requests_to("PATCH", "/gists/g1").size(), 2u);
  EXPECT_FALSE(t.cached_gist("g1")->dirty);
  EXPECT_FALSE(t.cached_gist("g1")->sync_error) << "a sync that went through clears the failure";
}

// Each way one gist's transfer fails: the answer names it, the cache keeps what was there (an
// edit stays unsynced), the gist carries its failure, and a refused token signs the user out.
TEST(GistSync, AFailedTransferIsTheAnswerAndTheCacheKeepsTheEdit) {
  // Shorter than the 1000 ms delay of the case that times out, so the client gives up before that
  // reply comes.
  constexpr long kTimeoutMs = 300;
  const std::string expired = "GitHub token expired \u2014 please sign in again";
  struct Case {
    std::string name;
    bool dirty;  // dirty: a push; clean with GitHub's time moved: a pull
    ScriptedReply reply;
    std::string answer;
    bool signed_out;
  };
  const std::vector<Case> cases = {
      {"push refused", true, {401, R"({"message":"Bad credentials"})"}, "Failed to push gist g1: " + expired, true},
      {"push failed", true, {500, "boom"}, "Failed to push gist g1: GitHub API error: HTTP 500: boom", false},
      {"push timed out", true, {200, "{}", {}, 1000ms}, "Failed to push gist g1: Network error: ", false},
      {"pull refused", false, {401, "{}"}, "Failed to pull gist g1: " + expired, true},
      {"pull failed", false, {500, ""}, "Failed to pull gist g1: GitHub API error: HTTP 500: ", false},
  };
  for (const auto& test : cases) {
    GistTestApp t(/*signed_in=*/true, kTimeoutMs);
    // Gives the credential store something to lose: signing out has to clear the stored secret as
    // well as the token in memory, and both are checked below.
    t.app.credentials.secret = t.github.token;
    const auto remote = t.github.add_gist("g1", {{"a.md", "theirs"}});
    // Selects the action. A dirty entry with GitHub's own time is a Push; a clean entry with
    // another time is a Pull. A dirty entry with another time would be a Conflict, and the
    // scripted reply would never be asked for.
    const double cached_time = test.dirty ? remote_time(remote) : kCachedTime;
    t.cache(GistTestApp::cached("g1", {{"a.md", "mine"}}, cached_time, test.dirty));
    // New gists are planned after the cached ones, so `g2` has its turn after `g1` has failed and
    // shows whether the run went on.
    t.github.add_gist("g2", {{"b.md", "new"}});
    t.github.script(test.dirty ? "PATCH" : "GET", "/gists/g1", test.reply, /*once=*/true);

    const std::string answer = t.app.call_error("gist_sync");
    // Compared as a prefix, because the timeout case fixes only the text up to `Network error: `.
    EXPECT_EQ(answer.substr(0, test.answer.size()), test.answer) << test.name << ": " << answer;
    EXPECT_EQ(answer.find('\n'), std::string::npos) << test.name << ": one gist failed";
    const auto g1 = t.cached_gist("g1").value();
    EXPECT_EQ(g1.files.at("a.md").content, "mine") << test.name;
    EXPECT_EQ(g1.dirty, test.dirty) << test.name;
    // With a single failure the answer is just that gist's line, so the mark on the gist and the
    // answer are the same text.
    EXPECT_EQ(g1.sync_error, answer) << test.name;
    EXPECT_EQ(t.app.call_ok("gist_list")[0]["syncError"], answer) << test.name;
    EXPECT_EQ(t.app.state.github_token.get().has_value(), !test.signed_out) << test.name;
    EXPECT_EQ(t.app.credentials.secret.has_value(), !test.signed_out) << test.name;
    // After a refused token nothing more is asked of GitHub; otherwise the sync goes on.
    EXPECT_EQ(t.cached_gist("g2").has_value(), !test.signed_out) << test.name;
    std::vector<std::string> events;
    for (const auto& event : t.app.host.events()) events.push_back(event.name + " " + event.payload_text);
    std::vector<std::string> expected_events;
    // The sign-out comes after the changes are put back but before the announcement, so the page
    // hears of the lost sign-in first and `gist:synced` still follows.
    if (test.signed_out) expected_events.push_back(R"(gist:auth-changed {"signedIn":false,"username":null})");
    expected_events.push_back("gist:synced null");
    EXPECT_EQ(events, expected_events) << test.name;
  }
}

// The lines follow the plan: cached gists `p1` and `p2`, then the new gist `n1`. A 502 does not
// stop the run, and a 404 on a listed new gist is a failure like the others.
TEST(GistSync, EveryFailureIsNamedOnALineOfItsOwn) {
  GistTestApp t;
  for (const std::string id : {"p1", "p2"}) {
    const auto remote = t.github.add_gist(id, {{"a.md", "old"}});
    t.cache(GistTestApp::cached(id, {{"a.md", "new"}}, remote_time(remote), true));
    t.github.script("PATCH", "/gists/" + id, {502, ""}, /*once=*/true);
  }
  t.github.add_gist("n1", {{"a.md", "x"}});
  t.github.script("GET", "/gists/n1", {404, ""}, /*once=*/true);
  EXPECT_EQ(t.app.call_error("gist_sync"),
            "Failed to push gist p1: GitHub API error: HTTP 502: \n"
            "Failed to push gist p2: GitHub API error: HTTP 502: \n"
            "Failed to fetch new gist n1: GitHub API error: Not found");
  EXPECT_FALSE(t.cached_gist("n1")) << "a gist that could not be fetched is not cached";
}

TEST(GistSync, ReportsOneConflictPerFileWithTheCachedTimes) {
  GistTestApp t;
  t.github.add_gist("g1", {{"a.md", "theirs"}});
  CachedGist mine = GistTestApp::cached("g1", {{"a.md", "1"}, {"b.md", "2"}, {"c.md", "3"}}, kCachedTime, true);
  // Sets the two times 5000 ms apart, so the expected 1308569660000 and 1308569655000 show which
  // is which. The second is the cached GitHub time, not the newer one from the listing.
  mine.local_updated_at = kCachedTime + 5000;
  t.cache(mine);
  const auto answer = t.app.call("gist_sync");
  ASSERT_TRUE(answer.ok);
  // Compares the raw text, which also pins the order of the keys and the form of the numbers.
  EXPECT_EQ(answer.text,
            R"([{"gistId":"g1","filename":"a.md","localUpdatedAt":1308569660000.0,"remoteUpdatedAt":1308569655000.0},)"
            R"({"gistId":"g1","filename":"b.md","localUpdatedAt":1308569660000.0,"remoteUpdatedAt":1308569655000.0},)"
            R"({"gistId":"g1","filename":"c.md","localUpdatedAt":1308569660000.0,"remoteUpdatedAt":1308569655000.0}])");
  EXPECT_EQ(t.cached_gist("g1")->files.at("a.md").content, "1") << "a conflict changes nothing";
  EXPECT_TRUE(t.github.requests_to("PATCH", "/gists/").empty());
}

// A gist deleted on GitHub while it had edits here: the edits are not thrown away.
TEST(GistSync, EditsOfAGistGoneFromGitHubAreKeptAndSettledByTheUser) {
  // Settles the same conflict both ways, each in a fresh app. Keeping the local side meets a 404
  // on the update and creates a new gist; taking GitHub's side meets a 404 on the fetch and drops
  // the entry.
  for (const bool keep_local : {false, true}) {
    GistTestApp t;
    t.cache(cached("gone", true));
    CachedGist clean = cached("clean", false);
    t.cache(clean);
    // The fake GitHub holds no gist, so its single short page is a complete listing and both
    // entries count as gone: the dirty one becomes a conflict, the clean one is dropped.
    const auto conflicts = t.app.call_ok("gist_sync");
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0]["gistId"], "gone");
    EXPECT_TRUE(t.cached_gist("gone")) << "kept with its edits";
    EXPECT_FALSE(t.cached_gist("clean")) << "a clean gist gone from GitHub is dropped";

    EXPECT_EQ(t.app.call_ok("gist_resolve_conflict", {{"gistId", "gone"}, {"keepLocal", keep_local}}), nullptr);
    const auto cache = t.app.state.gist_cache.get();
    EXPECT_FALSE(cache->gists.contains("gone")) << keep_local;
    if (keep_local) {
      ASSERT_EQ(cache->gists.size(), 1u) << "re-created under its new id";
      const auto& recreated = cache->gists.begin()->second;
      // The entry must carry the new id inside as well as under its key, since it starts as a copy
      // of the old entry.
      EXPECT_EQ(recreated.id, cache->gists.begin()->first);
      EXPECT_FALSE(recreated.dirty);
      const auto remote = t.github.gist(recreated.id);
      ASSERT_TRUE(remote);
      EXPECT_EQ((*remote)["files"]["a.md"]["content"], "text");
      EXPECT_EQ((*remote)["description"], "notes");
      EXPECT_EQ(recreated.remote_updated_at, remote_time(*remote));
    } else {
      EXPECT_TRUE(cache->gists.empty());
    }
  }
}

// The listing stops after 1000 gists, so one generated gist and both `beyond` entries are missing
// from it. None may be taken as gone. The dirty one is not even reported as a conflict: it stays
// dirty until a listing shows what became of it.
TEST(GistSync, AListingCutAtThePageLimitDropsNothing) {
  GistTestApp t;
  t.github.add_generated_gists(1001);
  for (int index = 0; index < 1001; ++index) {
    const std::string id = "gen" + std::to_string(index);
    t.cache(cached(id, false, remote_time(*t.github.gist(id))));
  }
  t.cache(cached("beyond", true));
  t.cache(cached("beyond-clean", false));
  EXPECT_EQ(t.app.call_ok("gist_sync"), nlohmann::json::array());
  EXPECT_TRUE(t.cached_gist("beyond"));
  EXPECT_TRUE(t.cached_gist("beyond")->dirty);
  EXPECT_TRUE(t.cached_gist("beyond-clean"));
}

TEST(GistSync, ChangesMadeDuringASyncAreNotLost) {
  GistTestApp t;
  const auto remote = t.github.add_gist("g1", {{"a.md", "old"}});
  const auto kept = t.github.add_gist("kept", {{"k.md", "k"}});
  t.cache(GistTestApp::cached("g1", {{"a.md", "pushed"}}, remote_time(remote), true));
  t.cache(GistTestApp::cached("kept", {{"k.md", "k"}}, remote_time(kept)));
  // GitHub takes its time to answer the push.
  auto reply = *t.github.gist("g1");
  reply["updated_at"] = "2030-01-01T00:00:00Z";
  // Holds the sync inside its push for a second, which leaves time for the three commands below.
  // The wait loop lets them start only once the PATCH has arrived, so the working copy was taken
  // before any of them.
  t.github.script("PATCH", "/gists/g1", {200, reply.dump(), {}, 1000ms}, /*once=*/true);

  auto sync = std::async(std::launch::async, [&] {
    return t.app.table.find("gist_sync")->body(t.app.app, Args("gist_sync", nlohmann::json::object()));
  });
  while (t.github.requests_to("PATCH", "/gists/g1").empty()) std::this_thread::sleep_for(5ms);
  auto call = [&](const std::string& command, const nlohmann::json& args) {
    return t.app.table.find(command)->body(t.app.app, Args(command, args));
  };
  // The edit gives the live entry another revision than the one the run copied, and that is how
  // `put_back` knows to keep it. The create and the delete are safe for another reason: the run
  // has no change recorded for either gist, so `put_back` does not touch them.
  ASSERT_TRUE(call("gist_write_file", {{"gistId", "g1"}, {"filename", "a.md"}, {"content", "typed meanwhile"}}).ok());
  auto created = call("gist_create", {{"description", "d"}, {"public", false}, {"filename", "n.md"}, {"content", "n"}});
  ASSERT_TRUE(created.ok()) << created.error().message_text();
  ASSERT_TRUE(call("gist_delete", {{"gistId", "kept"}}).ok());
  ASSERT_TRUE(sync.get().ok());

  const auto g1 = t.cached_gist("g1").value();
  EXPECT_EQ(g1.files.at("a.md").content, "typed meanwhile");
  EXPECT_TRUE(g1.dirty) << "the edit made during the push has not reached GitHub";
  // Without this time the entry would be dirty and behind GitHub, and the next sync would report
  // the run's own push as a conflict.
  EXPECT_EQ(g1.remote_updated_at, rfc3339_to_ms("2030-01-01T00:00:00Z")) << "but GitHub's new time is known";
  EXPECT_TRUE(t.cached_gist((*created)["id"].get<std::string>())) << "created meanwhile: still cached";
  EXPECT_FALSE(t.cached_gist("kept")) << "deleted meanwhile: still gone";

  t.github.clear_requests();
  // The listing shows the time GitHub gave the push.
  t.github.script("GET", "/gists?", {200, nlohmann::json::array({reply}).dump()}, /*once=*/true);
  EXPECT_EQ(t.app.call_ok("gist_sync"), nlohmann::json::array()) << "the next sync pushes; no conflict with itself";
  EXPECT_EQ(t.github.requests_to("PATCH", "/gists/g1").size(), 1u);
}

TEST(GistSync, TruncatedFilesAreFetchedWholeAndThoseTooLargeAreLeftOutAndNamed) {
  CapturedLog log("warn");
  GistTestApp t;
  const std::string whole(5000, 'w');
  t.github.add_gist("cut", {{"big.md", whole}, {"small.md", "s"}});
  t.github.truncate_file("cut", "big.md", 100);
  t.github.add_gist("broken", {{"big.md", whole}});
  t.github.truncate_file("broken", "big.md", 100);
  // Fails every raw fetch of this gist, not just one. Since the failure is not about size, it
  // fails the whole gist instead of leaving the file out.
  t.github.script("GET", "/raw/broken/", {500, ""});
  // One byte over the limit, the smallest size that is refused.
  t.github.add_gist("huge", {{"big.md", std::string(gist_client::kMaxRawFileBytes + 1, 'h')}, {"small.md", "s"}});
  t.github.truncate_file("huge", "big.md", 100);

  EXPECT_EQ(t.app.call_error("gist_sync"),
            "Failed to fetch new gist broken: Network error: HTTP 500\n"
            "Failed to fetch new gist huge: too large to fetch (more than 10 MiB each): big.md");
  const auto cut = t.cached_gist("cut").value();
  EXPECT_EQ(cut.files.at("big.md").content, whole);
  const auto raw = t.github.requests_to("GET", "/raw/cut/big.md");
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_FALSE(raw[0].header("authorization")) << "the token goes to the API alone";
  EXPECT_FALSE(t.cached_gist("broken")) << "a cut text never enters the cache";
  const auto huge = t.cached_gist("huge").value();
  EXPECT_EQ(huge.files.size(), 1u) << "listed with the files that could be fetched";
  EXPECT_EQ(huge.files.at("small.md").content, "s");
  EXPECT_EQ(huge.too_large_files, std::vector<std::string>{"big.md"});
  // Files left out go into the answer's lines but not into the per-gist errors that mark the
  // entries.
  EXPECT_FALSE(huge.sync_error) << "the gist is here: its mark tells of the file, not of a failure";
  EXPECT_EQ(t.app.call_ok("gist_list")[1]["tooLargeFiles"], nlohmann::json::array({"big.md"}));
  EXPECT_TRUE(log.contains("Failed to fetch new gist broken: ")) << log.text();
  EXPECT_TRUE(log.contains("Failed to fetch new gist huge: ")) << log.text();

  // An edit of the gist goes up without the file left out, which GitHub then keeps as it is.
  ASSERT_TRUE(t.app.call("gist_write_file", {{"gistId", "huge"}, {"filename", "small.md"}, {"content", "edited"}}).ok);
  // A gist that was never cached is tried again by each sync, so `broken` would fail this one too
  // and the answer would not be empty.
  t.github.remove_gist("broken");
  EXPECT_EQ(t.app.call_ok("gist_sync"), nlohmann::json::array());
  const auto patch = t.github.requests_to("PATCH", "/gists/huge");
  ASSERT_EQ(patch.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(patch[0].body)["files"], (nlohmann::json{{"small.md", {{"content", "edited"}}}}));
  // A push keeps the cached entry and changes only its times and dirty flag, so the names of the
  // files left out stay with it.
  EXPECT_EQ(t.cached_gist("huge")->too_large_files, std::vector<std::string>{"big.md"}) << "still told after a push";
}

TEST(GistResolveConflict, TakesEitherSide) {
  GistTestApp t;
  t.github.add_gist("g1", {{"a.md", "theirs"}}, "remote description");
  t.cache(GistTestApp::cached("g1", {{"a.md", "mine"}}, kCachedTime, true));
  EXPECT_EQ(t.app.call_ok("gist_resolve_conflict", {{"gistId", "g1"}, {"keepLocal", false}}), nullptr);
  const auto theirs = t.cached_gist("g1").value();
  EXPECT_EQ(theirs.files.at("a.md").content, "theirs");
  EXPECT_EQ(theirs.description, "remote description");
  EXPECT_FALSE(theirs.dirty);

  // Puts the conflict back after the first resolution replaced the entry. The old time does not
  // matter here: a resolution compares no times and pushes the kept side as it is.
  t.cache(GistTestApp::cached("g1", {{"a.md", "mine"}}, kCachedTime, true));
  EXPECT_EQ(t.app.call_ok("gist_resolve_conflict", {{"gistId", "g1"}, {"keepLocal", true}}), nullptr);
  EXPECT_EQ(t.github.gist("g1").value()["files"]["a.md"]["content"], "mine");
  const auto mine = t.cached_gist("g1").value();
  EXPECT_FALSE(mine.dirty);
  EXPECT_EQ(mine.remote_updated_at, remote_time(*t.github.gist("g1")));
  EXPECT_TRUE(t.app.host.events().empty()) << "a resolution sends no event";
  // Only a full sync sets the sync time; settling one gist says nothing about the others.
  EXPECT_FALSE(t.app.state.gist_cache.get()->last_synced);
}

TEST(GistResolveConflict, FailsAsTheTableSays) {
  GistTestApp t;
  // Keeping a side that is not cached fails before any request, as there is nothing to push.
  // Taking GitHub's side does ask GitHub, and its 404 is passed on because there is no entry to
  // drop.
  EXPECT_EQ(t.app.call_error("gist_resolve_conflict", {{"gistId", "nope"}, {"keepLocal", true}}), "Gist not found in cache");
  EXPECT_TRUE(t.github.requests().empty());
  EXPECT_EQ(t.app.call_error("gist_resolve_conflict", {{"gistId", "nope"}, {"keepLocal", false}}),
            "GitHub API error: Not found");

  t.github.add_gist("new", {{"a.md", "x"}});
  EXPECT_EQ(t.app.call_ok("gist_resolve_conflict", {{"gistId", "new"}, {"keepLocal", false}}), nullptr);
  EXPECT_TRUE(t.cached_gist("new")) << "taking GitHub's side of a gist not cached adds it";

  t.cache(cached("g1", true));
  t.github.add_gist("g1", {{"a.md", "x"}});
  // Only a 404 leads to re-creating the gist. Any other refusal returns before the live cache is
  // changed, so the snapshot taken next must still match afterwards.
  t.github.script("PATCH", "/gists/g1", {403, "API rate limit exceeded"});
  const auto before = t.app.state.gist_cache.get();
  EXPECT_EQ(t.app.call_error("gist_resolve_conflict", {{"gistId", "g1"}, {"keepLocal", true}}),
            "Rate limited \u2014 retry after 60 seconds");
  EXPECT_EQ(t.app.state.gist_cache.get(), before);

  GistTestApp signed_out(/*signed_in=*/false);
  EXPECT_EQ(signed_out.app.call_error("gist_resolve_conflict", {{"gistId", "g1"}, {"keepLocal", true}}),
            "GitHub authentication required");
}

}  // namespace
}  // namespace tessoly
