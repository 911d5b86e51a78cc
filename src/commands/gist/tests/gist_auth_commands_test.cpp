/*
 * Runs sign-in, status, sign-out and sync against a scripted GitHub and checks the reply, the
 * state, the credential store and the events together. Replies are scripted before the command
 * that uses them. The tests about stopping run the command on another thread and wait for its
 * first event or request before they act, so the stop meets work in progress. The last test puts
 * the real keyring in place of the fake store and runs only when its environment variable is set.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "main/setup_app.hpp"
#include "platform/credential_store.hpp"
#include "support/captured_log.hpp"
#include "support/gist_test_app.hpp"

namespace tessoly {
namespace {

using namespace std::chrono_literals;
using testing::CapturedLog;
using testing::GistTestApp;

std::vector<std::string> event_names(const testing::RecordingHost& host) {
  std::vector<std::string> names;
  for (const auto& event : host.events()) names.push_back(event.name);
  return names;
}

TEST(GistSignIn, SignsInStoresTheTokenAndAnnouncesTwice) {
  GistTestApp t(/*signed_in=*/false);
  // The first poll is told to keep waiting and the second gets the token, so the flow has to poll
  // more than once to pass.
  t.github.queue_token_error("authorization_pending");
  t.github.queue_token_success();
  auto status = t.app.call_ok("gist_sign_in");
  EXPECT_EQ(status, (nlohmann::json{{"signedIn", true}, {"username", "octocat"}}));
  EXPECT_EQ(t.app.state.github_token.get(), t.github.token);
  EXPECT_EQ(t.app.state.github_user.get(), "octocat");
  EXPECT_EQ(t.app.credentials.secret, t.github.token);

  const auto events = t.app.host.events();
  // An assert, because the lines below index both events.
  ASSERT_EQ(event_names(t.app.host), (std::vector<std::string>{"gist:device-code", "gist:auth-changed"}));
  // Compared as text, which also fixes the order of the keys.
  EXPECT_EQ(events[0].payload_text, R"({"userCode":"WDJB-MJHT","verificationUrl":"https://github.com/login/device","expiresIn":900})");
  EXPECT_EQ(events[1].payload_text, R"({"signedIn":true,"username":"octocat"})");
  EXPECT_EQ(t.app.call_ok("gist_auth_status"), status);
}

TEST(GistSignIn, AFailureLeavesTheStateAsItWas) {
  struct Case {
    std::string name;
    std::function<void(GistTestApp&)> script;
    std::string expected;
  };
  // The cases follow the flow: device code, polling, user lookup, storing. Some texts end with the
  // response body, so the empty 503 body leaves a bare ": " and the 404 body adds "gone".
  const std::vector<Case> cases = {
      {"device code refused", [](GistTestApp& t) { t.github.script("POST", "/login/device/code", {503, ""}); },
       "GitHub API error: Device code request failed: "},
      {"expired", [](GistTestApp& t) { t.github.queue_token_error("expired_token"); },
       "Device flow timed out \u2014 authorization was not completed"},
      {"denied", [](GistTestApp& t) { t.github.queue_token_error("access_denied"); },
       "GitHub API error: User denied authorization"},
      {"user 401",
       [](GistTestApp& t) {
         // The token is granted and only the user lookup fails, so this shows that a token without
         // a login is not kept.
         t.github.queue_token_success();
         t.github.script("GET", "/user", {401, ""});
       },
       "GitHub token expired \u2014 please sign in again"},
      {"user 404",
       [](GistTestApp& t) {
         t.github.queue_token_success();
         t.github.script("GET", "/user", {404, "gone"});
       },
       "GitHub API error: Failed to fetch user: gone"},
      {"credential store fails",
       [](GistTestApp& t) {
         t.github.queue_token_success();
         t.app.credentials.failure = "the keyring is locked";
       },
       "Keychain error: the keyring is locked"},
  };
  for (const auto& test : cases) {
    GistTestApp t(/*signed_in=*/false);
    // An earlier sign-in is placed in the token, the login and the store, so a failure that
    // overwrites or clears one of them is noticed.
    t.app.state.github_token.set("gho_earlier");
    t.app.state.github_user.set("earlier");
    t.app.credentials.secret = "gho_earlier";
    test.script(t);
    EXPECT_EQ(t.app.call_error("gist_sign_in"), test.expected) << test.name;
    EXPECT_EQ(t.app.state.github_token.get(), "gho_earlier") << test.name;
    EXPECT_EQ(t.app.state.github_user.get(), "earlier") << test.name;
    EXPECT_EQ(t.app.credentials.secret, "gho_earlier") << test.name;
    // A device-code event is allowed, since some cases fail only after the code was shown.
    for (const auto& name : event_names(t.app.host)) EXPECT_NE(name, "gist:auth-changed") << test.name;
  }
}

TEST(GistSignIn, ANewSignInStopsTheOneRunning) {
  GistTestApp t(/*signed_in=*/false);
  // With 30 seconds between polls, the first sign-in cannot end by itself within the second it is
  // given below; only a stop gets it there.
  t.github.set_device_code({{"device_code", "dc"}, {"user_code", "U"}, {"verification_uri", "https://github.com/login/device"},
                            {"expires_in", 900}, {"interval", 30}});
  // The command's body is called directly, so the test decides which thread each sign-in runs on.
  const Command* sign_in = t.app.table.find("gist_sign_in");
  const nlohmann::json none = nlohmann::json::object();
  auto first = std::async(std::launch::async, [&] { return sign_in->body(t.app.app, Args("gist_sign_in", none)); });
  while (t.app.host.events().empty()) std::this_thread::sleep_for(10ms);

  // The first sign-in has already announced its code, so this one goes to the second. Interval 0
  // lets that one poll without a pause.
  t.github.set_device_code({{"device_code", "dc2"}, {"user_code", "V"}, {"verification_uri", "https://github.com/login/device"},
                            {"expires_in", 900}, {"interval", 0}});
  t.github.queue_token_success();
  auto second = sign_in->body(t.app.app, Args("gist_sign_in", none));
  ASSERT_EQ(first.wait_for(1s), std::future_status::ready);
  auto stopped = first.get();
  ASSERT_FALSE(stopped.ok());
  // A stopped flow gives the same text as an expired one.
  EXPECT_EQ(stopped.error().message_text(), "Device flow timed out \u2014 authorization was not completed");
  ASSERT_TRUE(second.ok()) << second.error().message_text();
  // The end of the first sign-in has not disturbed what the second one stored.
  EXPECT_EQ(t.app.state.github_user.get(), "octocat");
}

TEST(GistSignIn, ClosingTheWindowEndsASignInAtOnce) {
  GistTestApp t(/*signed_in=*/false);
  t.github.set_device_code({{"device_code", "dc"}, {"user_code", "U"}, {"verification_uri", "https://github.com/login/device"},
                            {"expires_in", 900}, {"interval", 30}});
  auto runtime = make_thread_pool_runtime(1);
  App app = t.app.app;
  // Shares the state, host and stores of the test app but runs on the real thread pool, so the
  // stop token the command sees is the runtime's.
  App threaded{app.state, app.host, app.data_dir, app.credentials, app.fonts, app.opener, app.dialogs, *runtime};
  ASSERT_TRUE(invoke_handler(threaded, t.app.table, Request{"gist_sign_in", nlohmann::json::object(), [&](Reply) {}}));
  while (t.app.host.events().empty()) std::this_thread::sleep_for(10ms);
  const auto started = std::chrono::steady_clock::now();
  // Must come before the reset, which joins: without a stop the join would sit out the 30 second
  // poll interval.
  runtime->request_stop();
  runtime.reset();  // joins the sign-in's own thread
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

TEST(GistSync, ClosingTheWindowEndsASlowRequestAtOnce) {
  // The client's own limit is 30 seconds, so it cannot be what ends the request within one second.
  GistTestApp t(/*signed_in=*/true, /*timeout_ms=*/30000);
  // The reply is held back for 1.5 seconds, longer than the limit checked below, so a shutdown
  // that waited for it would fail.
  t.github.script("GET", "/gists?", {200, "[]", {}, 1500ms});
  auto runtime = make_thread_pool_runtime(1);
  App app = t.app.app;
  App threaded{app.state, app.host, app.data_dir, app.credentials, app.fonts, app.opener, app.dialogs, *runtime};
  ASSERT_TRUE(invoke_handler(threaded, t.app.table, Request{"gist_sync", nlohmann::json::object(), [&](Reply) {}}));
  while (t.github.requests().empty()) std::this_thread::sleep_for(10ms);
  const auto started = std::chrono::steady_clock::now();
  runtime->request_stop();
  runtime.reset();  // joins the pool
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

TEST(GistAuthStatus, FollowsTheToken) {
  GistTestApp t(/*signed_in=*/false);
  EXPECT_EQ(t.app.call_ok("gist_auth_status"), (nlohmann::json{{"signedIn", false}, {"username", nullptr}}));
  t.app.state.github_token.set("gho_restored");
  EXPECT_EQ(t.app.call_ok("gist_auth_status"), (nlohmann::json{{"signedIn", true}, {"username", nullptr}}))
      << "after a restart the login is unknown";
  // The status comes from the state alone, with no request to GitHub.
  EXPECT_TRUE(t.github.requests().empty());
}

TEST(GistSignOut, ClearsTheStateUnlessTheStoreFails) {
  GistTestApp t;
  t.app.state.github_user.set("octocat");
  EXPECT_EQ(t.app.call_ok("gist_sign_out"), nullptr) << "no stored entry is fine";
  EXPECT_FALSE(t.app.state.github_token.get());
  EXPECT_FALSE(t.app.state.github_user.get());
  ASSERT_EQ(t.app.host.events().size(), 1u);
  EXPECT_EQ(t.app.host.events()[0].payload_text, R"({"signedIn":false,"username":null})");

  // Signed in again, now with a store that refuses: the token has to stay, as the entry could not
  // be removed.
  t.app.state.github_token.set("gho_kept");
  t.app.credentials.secret = "gho_kept";
  t.app.credentials.failure = "no secret service";
  EXPECT_EQ(t.app.call_error("gist_sign_out"), "Keychain error: no secret service");
  EXPECT_EQ(t.app.state.github_token.get(), "gho_kept");
  // The one event is still that of the first sign-out.
  EXPECT_EQ(t.app.host.events().size(), 1u) << "no event after a failed sign-out";
}

TEST(GistLogging, NoRecordHoldsTheToken) {
  // The capture is set to trace, so detailed records are searched for the token as well.
  CapturedLog log("trace");
  GistTestApp t(/*signed_in=*/false);
  t.github.add_gist("g1", {{"a.md", "text"}});
  t.github.queue_token_success();
  t.app.call_ok("gist_sign_in");
  t.app.call_ok("gist_sync");
  // Makes the gist dirty, so the next sync has a local change to push and the token is used for
  // more than reading.
  t.app.call_ok("gist_write_file", {{"gistId", "g1"}, {"filename", "a.md"}, {"content", "x"}});
  t.app.call_ok("gist_sync");
  t.github.script("GET", "/gists/g1", {500, "boom"});
  // Makes GitHub's copy look changed, so the sync has to fetch this gist and meets the scripted
  // 500.
  t.github.touch_gist("g1");
  EXPECT_EQ(t.app.call_error("gist_sync"), "Failed to pull gist g1: GitHub API error: HTTP 500: boom");
  // Shows that records were really captured; on an empty log the check for the token would pass
  // without proving anything.
  EXPECT_TRUE(log.contains("Failed to pull gist g1")) << log.text();
  EXPECT_EQ(log.text().find(t.github.token), std::string::npos) << log.text();
}

// Against the desktop's secret service, inside the keyring wrapper.
TEST(GistKeyringIntegration, SignInStoresRestartRestoresSignOutRemoves) {
  if (!std::getenv("TESSOLY_KEYRING_TEST")) GTEST_SKIP() << "needs a secret service";
  platform::LibsecretCredentialStore keyring;
  (void)keyring.remove();
  {
    GistTestApp t(/*signed_in=*/false);
    App app = t.app.app;
    App with_keyring{app.state, app.host, app.data_dir, keyring, app.fonts, app.opener, app.dialogs, app.tasks};
    t.github.queue_token_success();
    std::optional<Reply> reply;
    invoke_handler(with_keyring, t.app.table, Request{"gist_sign_in", nlohmann::json::object(), [&](Reply r) { reply = r; }});
    // The reply is posted to the host and arrives only when the posted work is run.
    t.app.host.run_posted();
    ASSERT_TRUE(reply && reply->ok) << (reply ? reply->json : "no answer");
    EXPECT_EQ(*keyring.read(), t.github.token);
  }
  {
    // A new app with nothing in its state, so being signed in can only come from the keyring, read
    // by setup_app.
    testing::TestApp restarted;
    App app = restarted.app;
    App with_keyring{app.state, app.host, app.data_dir, keyring, app.fonts, app.opener, app.dialogs, app.tasks};
    std::optional<Reply> reply;
    auto call = [&](const std::string& command) {
      // Cleared first, so an earlier answer cannot pass for this one.
      reply.reset();
      invoke_handler(with_keyring, restarted.table, Request{command, nlohmann::json::object(), [&](Reply r) { reply = r; }});
      restarted.host.run_posted();
      return reply ? reply->json : std::string();
    };
    ASSERT_TRUE(setup_app(with_keyring).ok());
    // Only the token is in the keyring, so the login is unknown after the restart.
    EXPECT_EQ(call("gist_auth_status"), R"({"signedIn":true,"username":null})");
    EXPECT_EQ(call("gist_sign_out"), "null");
    auto gone = keyring.read();
    ASSERT_FALSE(gone.ok());
    // NotFound shows that the entry is gone, and not merely that the keyring could not be read.
    EXPECT_EQ(gone.error().kind, platform::CredentialError::Kind::NotFound);
  }
}

}  // namespace
}  // namespace tessoly
