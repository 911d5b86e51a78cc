/*
 * Tests the gist client at two levels. Status mapping, parsing, request bodies, endpoint choice
 * and UTF-8 repair are called directly on literal or example input; the remaining tests send real
 * requests to a fake GitHub that records what it receives. Those tests mostly add gists or script
 * a reply first, then call the client, then compare the outcome or the recorded requests. Expected
 * texts are written out in full where the exact wording matters, so changing a message means
 * changing it here too.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "services/gist_client/gist_client.hpp"
#include "support/fake_github.hpp"

namespace tessoly::gist_client {
namespace {

using testing::FakeGitHub;
using testing::FakeGitHubEnvironment;
using testing::GeneratedBody;
using testing::github_example;
using testing::ScriptedReply;

// The rows sit on the edges of the rules: 299 is still success and 300 is not. The 401 row carries
// "rate limit" to show that the status decides before the body is looked at, and the two 403 rows
// with similar words show that the search is case-sensitive.
TEST(MapHttpStatus, MapsEveryStatusAsTheTableSays) {
  struct Case {
    std::uint16_t status;
    std::string body;
    // The whole message is compared, not a part of it, so the reply body's place in the text is
    // fixed as well.
    std::optional<std::string> error;  // none: success
  };
  const std::vector<Case> cases = {
      {200, "", std::nullopt},
      {299, "x", std::nullopt},
      {100, "", "GitHub API error: HTTP 100: "},
      {300, "many", "GitHub API error: HTTP 300: many"},
      {401, "rate limit", "GitHub token expired \u2014 please sign in again"},
      {403, R"({"message":"API rate limit exceeded"})", "Rate limited \u2014 retry after 60 seconds"},
      {403, "Rate Limit", "GitHub API error: Forbidden: Rate Limit"},
      {403, "", "GitHub API error: Forbidden: "},
      {404, "whatever it says", "GitHub API error: Not found"},
      {500, "", "GitHub API error: HTTP 500: "},
  };
  for (const auto& test : cases) {
    auto mapped = map_http_status(test.status, test.body);
    if (!test.error) {
      EXPECT_TRUE(mapped.ok()) << test.status;
    } else {
      ASSERT_FALSE(mapped.ok()) << test.status;
      EXPECT_EQ(mapped.error().message_text(), *test.error) << test.status;
    }
  }
}

// The examples hold many fields the records do not list, so this fails if the parser starts
// rejecting unknown members.
TEST(GistReplies, ReadGitHubsExamplesWithTheirManyUnlistedFields) {
  auto full = parse_gist(github_example("gist").dump(), "struct GitHubGistFull");
  ASSERT_TRUE(full.ok()) << full.error().message_text();
  EXPECT_EQ(full->id, "2decf6c462d9b4418f2");
  EXPECT_EQ(full->description, "An updated gist description.");
  EXPECT_EQ(full->updated_at, "2022-09-21T10:28:06Z");
  ASSERT_EQ(full->files.count("README.md"), 1u);
  EXPECT_EQ(full->files.at("README.md").content, "Hello world from GitHub");
  EXPECT_EQ(full->files.at("README.md").size, 23u);

  auto list = parse_gist_list(github_example("base-gist-items").dump());
  ASSERT_TRUE(list.ok()) << list.error().message_text();
  ASSERT_EQ(list->size(), 1u);
  // A missing content must stay distinct from an empty text, or a listing would look like a set of
  // empty files.
  EXPECT_FALSE((*list)[0].files.at("hello_world.rb").content) << "a listing has no file text";

  auto user = parse_user(github_example("private-user").dump());
  ASSERT_TRUE(user.ok()) << user.error();
  EXPECT_EQ(user->login, "octocat");
}

// Fixes which departures from the expected shape are accepted: optional fields may be absent or
// null, whereas a missing required field, a wrong type, a negative size or a repeated field of the
// gist is an error.
TEST(GistReplies, ReadTheFieldsStrictly) {
  const std::string file = R"("a.md": {"filename": "a.md", "size": 3, "content": "abc"})";
  // Supplies the required fields except files, so a row states just what it varies. The "field
  // twice" row relies on this: its "public" is the second one in the object.
  auto gist = [](const std::string& members) {
    return R"({"id": "g1", "public": true, "created_at": "2020-01-01T00:00:00Z", "updated_at": "2020-01-02T00:00:00Z", )" +
           members + "}";
  };
  struct Case {
    std::string name;
    std::string body;
    bool parses;
    std::string error_part;  // in the failure's text
  };
  const std::vector<Case> cases = {
      {"description absent", gist(R"("files": {)" + file + "}"), true, ""},
      {"description null", gist(R"("description": null, "files": {)" + file + "}"), true, ""},
      {"content absent", gist(R"("files": {"a.md": {"filename": "a.md", "size": 3}})"), true, ""},
      {"truncated and raw_url null",
       gist(R"("files": {"a.md": {"filename": "a.md", "size": 3, "truncated": null, "raw_url": null}})"), true, ""},
      {"a file name twice keeps the last",
       gist(R"("files": {"a.md": {"filename": "first", "size": 1}, "a.md": {"filename": "a.md", "size": 3}})"), true,
       ""},
      {"file without size", gist(R"("files": {"a.md": {"filename": "a.md"}})"), false, "struct GitHubGistFull"},
      {"negative size", gist(R"("files": {"a.md": {"filename": "a.md", "size": -1}})"), false, "size"},
      {"field twice", gist(R"("public": false, "files": {})"), false, "public"},
      {"wrong type", gist(R"("description": 7, "files": {})"), false, "description"},
      {"text after the object", gist(R"("files": {})") + " x", false, ""},
      {"no id", R"({"public": true, "files": {}})", false, "id"},
      {"empty body", "", false, "struct GitHubGistFull"},
  };
  for (const auto& test : cases) {
    auto parsed = parse_gist(test.body, "struct GitHubGistFull");
    EXPECT_EQ(parsed.ok(), test.parses) << test.name;
    // Both entries share the key "a.md", so only the inner filename, "first" or "a.md", tells
    // which of the two was kept.
    if (parsed.ok() && test.name == "a file name twice keeps the last") {
      EXPECT_EQ(parsed->files.at("a.md").filename, "a.md");
    }
    if (!parsed.ok()) {
      // A reply that does not parse is a Message error, not a Network one; the time-out test below
      // relies on the same distinction.
      EXPECT_EQ(parsed.error().kind(), AppError::Kind::Message) << test.name;
      EXPECT_NE(parsed.error().message_text().find(test.error_part), std::string::npos)
          << test.name << ": " << parsed.error().message_text();
    }
  }
}

// The files are given as b.md then a.md and must come out sorted. A file without content becomes
// null, which deletes it, while a description that is not given leaves its key out, so an empty
// description and none produce different bodies.
TEST(GistBodies, AreCompactWithSortedKeys) {
  EXPECT_EQ(update_gist_body({{"b.md", "B"}, {"a.md", std::nullopt}}, std::string("")),
            R"({"description":"","files":{"a.md":null,"b.md":{"content":"B"}}})");
  EXPECT_EQ(update_gist_body({{"a.md", "A\n\"q\""}}, std::nullopt), R"({"files":{"a.md":{"content":"A\n\"q\""}}})")
      << "no description: only files";
  EXPECT_EQ(create_gist_body("", true, {{"n.md", "x"}}), R"({"description":"","files":{"n.md":{"content":"x"}},"public":true})");
}

// Runs in steps on the process environment: first a variable without automation, then with it,
// then a time-out that is no number. The steps share the variables, so their order matters.
TEST(Endpoints, OnlyAutomationMovesThemAndOnlyToThisMachineOverHttp) {
  ::unsetenv("TESSOLY_AUTOMATION");
  ::setenv("TESSOLY_GITHUB_API_URL", "http://127.0.0.1:9", 1);
  auto fixed = endpoints_from_environment();
  EXPECT_EQ(fixed.api_base, "https://api.github.com") << "the variables mean nothing without automation";
  EXPECT_EQ(fixed.web_base, "https://github.com");
  EXPECT_EQ(fixed.timeout_ms, 30000);

  ::setenv("TESSOLY_AUTOMATION", "1", 1);
  ::setenv("TESSOLY_GITHUB_API_URL", "http://127.0.0.1:9/api/v3/", 1);
  ::setenv("TESSOLY_GITHUB_TIMEOUT_MS", "250", 1);
  auto moved = endpoints_from_environment();
  // The trailing slash of the variable is gone, since request paths add their own.
  EXPECT_EQ(moved.api_base, "http://127.0.0.1:9/api/v3");
  EXPECT_EQ(moved.timeout_ms, 250);
  ::setenv("TESSOLY_GITHUB_TIMEOUT_MS", "soon", 1);
  // "soon" is not a number, so the default returns and not the 250 set before it.
  EXPECT_EQ(endpoints_from_environment().timeout_ms, 30000);
  // The environment is shared by the whole test process; left set, these would move the endpoints
  // of later tests.
  for (const char* name : {"TESSOLY_AUTOMATION", "TESSOLY_GITHUB_API_URL", "TESSOLY_GITHUB_TIMEOUT_MS"}) ::unsetenv(name);

  struct Case {
    std::string url;
    bool automation;
    bool permitted;
  };
  const std::vector<Case> cases = {
      {"https://api.github.com", false, true},       {"http://api.github.com", false, false},
      {"http://127.0.0.1:8080/x", false, false},     {"http://127.0.0.1:8080/x", true, true},
      {"http://localhost:1", true, true},            {"http://[::1]:1", true, true},
      {"http://example.com", true, false},           {"http://127.0.0.1.example.com", true, false},
      {"ftp://127.0.0.1/", true, false},             {"not a url", true, false},
  };
  for (const auto& test : cases) EXPECT_EQ(is_permitted_url(test.url, test.automation), test.permitted) << test.url;

  // web_base keeps its permitted default, so one bad base must be enough for build to fail, even
  // with loopback http allowed.
  GitHubEndpoints refused;
  refused.api_base = "http://example.com";
  refused.allow_loopback_http = true;
  auto client = HttpClient::build(refused, {});
  ASSERT_FALSE(client.ok());
  EXPECT_TRUE(client.error().starts_with("Failed to build HTTP client")) << client.error();
}

// Gives each test its own fake server and an environment that leads the client to it, with a
// time-out of 1000 ms. github is declared before environment_ because members are built in that
// order and environment_ takes it; destruction runs the other way round.
class GistClientOnFake : public ::testing::Test {
 protected:
  GistClientOnFake() : environment_(github, 1000) {}
  // Reads the endpoints when called, so a client made here talks to this test's fake. HttpClient
  // cannot be copied, hence the move out of the result.
  HttpClient client() {
    auto built = build_http_client({});
    EXPECT_TRUE(built.ok());
    return std::move(built.value());
  }
  FakeGitHub github;
  FakeGitHubEnvironment environment_;
};

// Compares the request as it arrived at the server, so what libcurl adds or leaves out is covered
// along with what the client asked for.
TEST_F(GistClientOnFake, SendsExactlyTheHeadersAndBody) {
  github.add_gist("g1", {{"a.md", "old"}});
  auto http = client();
  auto updated = update_gist(http, github.token, "g1", {{"a.md", "new"}}, std::string("desc"));
  ASSERT_TRUE(updated.ok()) << updated.error().message_text();
  EXPECT_EQ(updated->files.at("a.md").content, "new");

  const auto sent = github.requests_to("PATCH", "/gists/g1");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"description":"desc","files":{"a.md":{"content":"new"}}})");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer " + github.token);
  EXPECT_EQ(sent[0].header("accept"), "application/json");
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
  EXPECT_EQ(sent[0].header("user-agent"), "Tessoly");

  // Goes through the same client as the PATCH before it, so it also shows that the method, body
  // and Content-Type of one request do not leak into the next.
  ASSERT_TRUE(get_gist(http, github.token, "g1").ok());
  const auto read = github.requests_to("GET", "/gists/g1");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_FALSE(read[0].header("content-type")) << "no body, no Content-Type";
  EXPECT_EQ(read[0].body, "");
}

// Ids that would change the path are either refused before sending or encoded so that they stay
// within one segment.
TEST_F(GistClientOnFake, AGistIdIsOnePathSegment) {
  auto http = client();
  for (const std::string id : {"", ".", ".."}) {
    auto refused = get_gist(http, github.token, id);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message_text(), "GitHub API error: Not found") << "'" << id << "'";
  }
  EXPECT_TRUE(github.requests().empty()) << "refused ids send nothing";

  (void)get_gist(http, github.token, "../user");
  (void)delete_gist(http, github.token, "a/b?c#d");
  // The outcomes above are ignored; what counts is the target. In "../user" the slash becomes %2F,
  // so the server sees one odd segment under /gists/ and not a step up to /user.
  const auto sent = github.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].target, "/gists/..%2Fuser");
  EXPECT_EQ(sent[1].target, "/gists/a%2Fb%3Fc%23d");
}

// Takes the status mapping through a real exchange, and adds the replies that pass it and then
// fail to parse: a 200 without a body and a 299 holding an array.
TEST_F(GistClientOnFake, RepliesMapToTheirErrors) {
  struct Case {
    ScriptedReply reply;
    std::string expected;
  };
  const auto moved = github_example("moved-permanently");
  const std::vector<Case> cases = {
      {{401, R"({"message":"Bad credentials"})"}, "GitHub token expired \u2014 please sign in again"},
      {{403, R"({"message":"API rate limit exceeded for user ID 1."})"}, "Rate limited \u2014 retry after 60 seconds"},
      {{403, R"({"message":"Resource not accessible"})"}, R"(GitHub API error: Forbidden: {"message":"Resource not accessible"})"},
      {{404, "{}"}, "GitHub API error: Not found"},
      {{500, ""}, "GitHub API error: HTTP 500: "},
      {{300, "choices"}, "GitHub API error: HTTP 300: choices"},
      {{301, moved["body"].dump(), {{"Location", github.base_url() + "/gists/elsewhere"}}},
       "GitHub API error: HTTP 301: " + moved["body"].dump()},
      {{200, ""}, "expected struct GitHubGistFull"},
      {{299, "[]"}, "expected struct GitHubGistFull"},
  };
  auto http = client();
  for (const auto& test : cases) {
    // The script serves a single request, so each row gets its own reply although the path is the
    // same.
    github.script("GET", "/gists/g1", test.reply, /*once=*/true);
    auto outcome = get_gist(http, github.token, "g1");
    ASSERT_FALSE(outcome.ok()) << test.reply.status;
    // Searches for a part, since a parse failure surrounds the record's name with the JSON
    // reader's own words.
    EXPECT_NE(outcome.error().message_text().find(test.expected), std::string::npos)
        << test.reply.status << ": " << outcome.error().message_text();
  }
  EXPECT_TRUE(github.requests_to("GET", "/gists/elsewhere").empty()) << "redirects are not followed";
}

// Both replies stall for 1200 ms against the 1000 ms time-out, one before the headers and one
// within the body. The kind of error tells them apart: without a status send fails, with one the
// reply is judged on an empty body.
TEST_F(GistClientOnFake, TheTimeOutCoversTheHeadersAndTheBody) {
  auto http = client();
  github.script("GET", "/gists/late", {200, "{}", {}, std::chrono::milliseconds(1200)}, true);
  auto late = get_gist(http, github.token, "late");
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().kind(), AppError::Kind::Network) << "no headers before the time-out: the request failed";

  const std::string body = github_example("gist").dump();
  github.script("GET", "/gists/stalls", {200, body, {}, {}, std::chrono::milliseconds(1200)}, true);
  auto stalled = get_gist(http, github.token, "stalls");
  ASSERT_FALSE(stalled.ok());
  EXPECT_EQ(stalled.error().kind(), AppError::Kind::Message)
      << "headers arrived: the body counts as empty and fails to parse, " << stalled.error().message_text();
}

// The stop comes after 100 ms, the time-out would come at 1000 and the reply at 1200, so an end
// before 900 ms can only be the stop's doing.
TEST_F(GistClientOnFake, AStopEndsARequestAtOnce) {
  std::stop_source stop;
  auto built = build_http_client(stop.get_token());
  ASSERT_TRUE(built.ok());
  github.script("GET", "/gists/slow", {200, "{}", {}, std::chrono::milliseconds(1200)}, true);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  auto outcome = get_gist(*built, github.token, "slow");
  const auto took = std::chrono::steady_clock::now() - started;
  // Joined before the first assertion that can leave the test: destroying a thread that is still
  // joinable ends the whole process.
  stopper.join();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().message_text(), "Network error: the request was cancelled");
  EXPECT_LT(took, std::chrono::milliseconds(900)) << "the time-out (1 s) must not be what ended it";
}

// A runaway answer is not held: refused from its declared length before any of it is read,
// or cut off where a stream of unknown length passes the bound.
TEST_F(GistClientOnFake, AnAnswerPastTheBoundIsNotRead) {
  const std::string too_large = "Network error: GitHub's answer passed 1000 MiB, far more than any gist listing; it was not read";
  ScriptedReply declared;
  // kMaxAnswerBytes >> 20 is 1000, so this is 1000 pieces of 1 MiB plus two brackets: two bytes
  // past the limit, with the length declared up front.
  declared.generated = GeneratedBody{"[", std::string(1 << 20, ' '), kMaxAnswerBytes >> 20, "]", /*chunked=*/false};
  github.script("GET", "/gists?", declared, /*once=*/true);
  auto http = client();
  auto page = list_gists_page(http, github.token, 1);
  ASSERT_FALSE(page.ok());
  EXPECT_EQ(page.error().message_text(), too_large);

  struct Case {
    bool chunked;
    std::size_t limit;
    bool too_large;
  };
  // The body is 1 + 3 * 1000 + 1 = 3002 bytes. At a limit of 3000 the chunked stream is cut off
  // while arriving and the declared one is refused by its length; at 3002 the limit is met exactly
  // and the body is kept.
  for (const auto& test : std::vector<Case>{{true, 3000, true}, {false, 3000, true}, {true, 3002, false}}) {
    ScriptedReply reply;
    reply.generated = GeneratedBody{"[", std::string(1000, ' '), 3, "]", test.chunked};
    github.script("GET", "/stream", reply, /*once=*/true);
    HttpRequest request;
    request.url = github.base_url() + "/stream";
    request.max_body_bytes = test.limit;
    auto response = http.send(request);
    // Passing the limit is not a failure of send, because the status did arrive; the flags carry
    // the news and the body is empty.
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->body_too_large, test.too_large) << test.chunked << " " << test.limit;
    EXPECT_EQ(response->body_complete, !test.too_large) << test.chunked << " " << test.limit;
    EXPECT_EQ(response->body.size(), test.too_large ? 0u : 3002u) << test.chunked << " " << test.limit;
  }
}

// Three gists fit on the first page of 100, so page 2 is a success with no entries and not an
// error.
TEST_F(GistClientOnFake, ListsAPageAndCreatesAndDeletes) {
  github.add_generated_gists(3);
  auto http = client();
  auto page = list_gists_page(http, github.token, 2);
  ASSERT_TRUE(page.ok()) << page.error().message_text();
  EXPECT_TRUE(page->empty());
  EXPECT_EQ(github.requests().back().target, "/gists?per_page=100&page=2");

  auto created = create_gist(http, github.token, "", false, {{"n.md", "hello"}});
  ASSERT_TRUE(created.ok()) << created.error().message_text();
  EXPECT_EQ(github.requests().back().body, R"({"description":"","files":{"n.md":{"content":"hello"}},"public":false})");
  ASSERT_TRUE(delete_gist(http, github.token, created->id).ok());
  // The second delete finds nothing, and the client reports that as an error instead of treating
  // the gist as already gone.
  auto again = delete_gist(http, github.token, created->id);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message_text(), "GitHub API error: Not found");

  // The fake refuses a file of blanks with 422, which has no rule of its own, so the message
  // carries the number followed by the reply's body.
  auto blank = create_gist(http, github.token, "d", false, {{"n.md", "  "}});
  ASSERT_FALSE(blank.ok());
  EXPECT_NE(blank.error().message_text().find("HTTP 422: "), std::string::npos);
  EXPECT_NE(blank.error().message_text().find("Validation Failed"), std::string::npos);
}

// Covers a valid two-byte character, a byte that can never start one, and a lead byte cut off by
// the end of the text.
TEST(Utf8Replacement, ReplacesOnlyInvalidSequences) {
  EXPECT_EQ(to_valid_utf8("caf\xC3\xA9"), "caf\xC3\xA9");
  // The literal is split because a hex escape takes in all the hex digits after it, and "b" is
  // one.
  EXPECT_EQ(to_valid_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(to_valid_utf8("\xC3"), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tessoly::gist_client
