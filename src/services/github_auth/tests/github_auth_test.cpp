/*
 * Drives the device flow against a scripted fake GitHub and checks its waits, its requests and the
 * error text of each ending. Tests queue replies on the fake, run the flow through the fixture and
 * then inspect the recorded waits, announcements and requests. Most use FakeClock, so minutes or
 * centuries of polling take no real time; the stop test uses the steady clock, because waking a
 * real wait is what it checks. The table test builds a fresh fake for each case instead of using
 * the fixture's.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <thread>

#include "services/gist_client/gist_client.hpp"
#include "services/github_auth/github_auth.hpp"
#include "support/fake_github.hpp"

namespace tessoly::github_auth {
namespace {

using namespace std::chrono_literals;
using testing::FakeGitHub;
using testing::FakeGitHubEnvironment;

// Time moves only when the flow waits; every wait is noted.
class FakeClock final : public FlowClock {
 public:
  // Starts at the clock's epoch and moves only in wait, so a deadline is met exactly and never by
  // a slow test machine.
  std::chrono::steady_clock::time_point now() override { return now_; }
  // Returns without sleeping. The wait is noted and the time moved even when a stop is already
  // requested; only the result differs.
  bool wait(std::chrono::steady_clock::duration duration, std::stop_token stop) override {
    waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(duration));
    now_ += duration;
    return !stop.stop_requested();
  }
  // Whole seconds are enough, since the flow's intervals are built from seconds.
  std::vector<std::chrono::seconds> waits;

 private:
  std::chrono::steady_clock::time_point now_{};
};

// Gives each test its own fake server, and collects what the flow announces so that a test can
// check it afterwards.
class DeviceFlow : public ::testing::Test {
 protected:
  DeviceFlow() : environment_(github, 2000) {}

  // Hands the same stop token to the client and to the flow, so a stop can reach a request as well
  // as a wait.
  AppResult<SignedIn> run(FlowClock& clock, std::stop_token stop = {}) {
    auto client = gist_client::build_http_client(stop);
    EXPECT_TRUE(client.ok());
    return run_device_flow(*client, clock, stop, [this](const DeviceCode& code) {
      // The code is stored before the flag is raised, so a thread that sees the flag knows the
      // announcement is complete.
      announced.push_back(code);
      announced_once = true;
    });
  }

  // Only the two times vary between tests. The fixed "dc" and "WDJB-MJHT" are what the tests later
  // look for in the poll body and in the announcement.
  void device_code(std::uint64_t expires_in, std::uint64_t interval) {
    github.set_device_code({{"device_code", "dc"},
                            {"user_code", "WDJB-MJHT"},
                            {"verification_uri", "https://github.com/login/device"},
                            {"expires_in", expires_in},
                            {"interval", interval}});
  }

  // Declared before the environment that is constructed from it, and therefore destroyed after it.
  FakeGitHub github;
  FakeGitHubEnvironment environment_;
  std::vector<DeviceCode> announced;
  // Atomic because the stop test reads it while the flow runs on another thread.
  std::atomic<bool> announced_once{false};
};

// The four replies give waits of 5, 5, 10 and 10 seconds: the first two polls use the original
// interval, and the slow_down answer to the second adds five seconds to both that follow.
TEST_F(DeviceFlow, WaitsOneIntervalBeforeEachPollAndFiveMoreAfterSlowDown) {
  device_code(900, 5);
  github.queue_token_error("authorization_pending");
  // The interval of 99 in the reply must have no effect; the flow adds its own step to the
  // interval it already has.
  github.queue_token_reply({200, R"({"error":"slow_down","interval":99})"});
  github.queue_token_error("authorization_pending");
  github.queue_token_success();
  FakeClock clock;
  auto signed_in = run(clock);
  ASSERT_TRUE(signed_in.ok()) << signed_in.error().message_text();
  EXPECT_EQ(signed_in->token, github.token);
  EXPECT_EQ(signed_in->login, "octocat");
  EXPECT_EQ(clock.waits, (std::vector<std::chrono::seconds>{5s, 5s, 10s, 10s}));
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0].user_code, "WDJB-MJHT");

  const auto code_request = github.requests_to("POST", "/login/device/code");
  ASSERT_EQ(code_request.size(), 1u);
  EXPECT_EQ(code_request[0].body, std::string("client_id=") + kClientId + "&scope=gist");
  EXPECT_EQ(code_request[0].header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(code_request[0].header("accept"), "application/json");
  // No token exists yet at this point, and the polls below carry none either; the first request
  // with an Authorization header is the one for the user.
  EXPECT_FALSE(code_request[0].header("authorization"));
  const auto polls = github.requests_to("POST", "/login/oauth/access_token");
  ASSERT_EQ(polls.size(), 4u);
  // Pins the order of the fields and the escaping: the colons of the grant type become %3A, while
  // its hyphens and underscore stay.
  EXPECT_EQ(polls[0].body, std::string("client_id=") + kClientId +
                               "&device_code=dc&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code");
  EXPECT_FALSE(polls[0].header("authorization"));
  EXPECT_EQ(github.requests_to("GET", "/user").at(0).header("authorization"), "Bearer " + github.token);
}

// Each case scripts one way to fail and names the error text it must give. Cases that leave the
// device code alone rely on the fake's own reply to get as far as polling.
TEST_F(DeviceFlow, EndsAsTheTableSays) {
  struct Case {
    std::string name;
    std::function<void(FakeGitHub&)> script;
    // Matching only the start leaves the parser's wording free where a case expects just "Network
    // error: ".
    std::string expected;  // the start of the error text
  };
  const std::vector<Case> cases = {
      {"device code refused", [](FakeGitHub& g) { g.script("POST", "/login/device/code", {500, "down"}); },
       "GitHub API error: Device code request failed: down"},
      {"device code not JSON", [](FakeGitHub& g) { g.script("POST", "/login/device/code", {200, "<html>"}); },
       "Network error: "},
      {"device code lacks a field", [](FakeGitHub& g) { g.script("POST", "/login/device/code", {200, R"({"device_code":"d"})"}); },
       "Network error: "},
      {"expired", [](FakeGitHub& g) { g.queue_token_error("expired_token"); },
       "Device flow timed out \u2014 authorization was not completed"},
      {"denied", [](FakeGitHub& g) { g.queue_token_error("access_denied"); }, "GitHub API error: User denied authorization"},
      {"capitals", [](FakeGitHub& g) { g.queue_token_error("AUTHORIZATION_PENDING"); },
       "GitHub API error: Unexpected poll error: AUTHORIZATION_PENDING"},
      {"empty object", [](FakeGitHub& g) { g.queue_token_reply({200, "{}"}); },
       "Network error: data did not match any variant of untagged enum PollTokenResponse"},
      {"not JSON", [](FakeGitHub& g) { g.queue_token_reply({200, "oops"}); }, "Network error: "},
      {"poll 400", [](FakeGitHub& g) { g.queue_token_reply({400, R"({"error":"bad_verification_code"})"}); },
       R"(GitHub API error: Token poll failed: {"error":"bad_verification_code"})"},
      {"user 401",
       [](FakeGitHub& g) {
         // The user request is reached only after a successful poll, so a token has to be queued
         // first.
         g.queue_token_success();
         g.script("GET", "/user", {401, "{}"});
       },
       "GitHub token expired \u2014 please sign in again"},
      {"user 403",
       [](FakeGitHub& g) {
         // Unlike 401, a 403 must not ask for a new sign-in; it is reported as an API failure with
         // its body.
         g.queue_token_success();
         g.script("GET", "/user", {403, "API rate limit exceeded"});
       },
       "GitHub API error: Failed to fetch user: API rate limit exceeded"},
      {"user without login",
       [](FakeGitHub& g) {
         g.queue_token_success();
         // Valid JSON with a 200 status, but no login to read, so the failure comes from parsing
         // and counts as a Network error.
         g.script("GET", "/user", {200, R"({"id":1})"});
       },
       "Network error: "},
  };
  for (const auto& test : cases) {
    // Fake, environment, clock and client are all made inside the loop, so no queued reply or
    // elapsed time leaks from one case into the next.
    FakeGitHub fake;
    FakeGitHubEnvironment pointed(fake, 2000);
    test.script(fake);
    FakeClock clock;
    auto client = gist_client::build_http_client({});
    auto outcome = run_device_flow(*client, clock, {}, [](const DeviceCode&) {});
    // The case name is printed because every row fails on this same line.
    ASSERT_FALSE(outcome.ok()) << test.name;
    EXPECT_TRUE(outcome.error().message_text().starts_with(test.expected))
        << test.name << ": " << outcome.error().message_text();
  }
}

// Guards the order in which a poll reply is read. Were the error tried first, this reply would
// mean another wait instead of a sign-in.
TEST_F(DeviceFlow, BothMembersSignIn) {
  device_code(900, 1);
  github.queue_token_reply({200, nlohmann::json{{"access_token", github.token}, {"error", "slow_down"}}.dump()});
  FakeClock clock;
  auto signed_in = run(clock);
  ASSERT_TRUE(signed_in.ok()) << signed_in.error().message_text();
}

// With a lifetime of 0 the deadline equals the current time, and the test for "at or past" it ends
// the flow before the first wait. The code has been announced by then, since that happens before
// polling.
TEST_F(DeviceFlow, NoTimeLeftEndsBeforeAnyPoll) {
  device_code(0, 5);
  FakeClock clock;
  auto outcome = run(clock);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().kind(), AppError::Kind::DeviceFlowTimeout);
  EXPECT_EQ(announced.size(), 1u) << "announced, then over";
  EXPECT_TRUE(github.requests_to("POST", "/login/oauth/access_token").empty());
}

// First a huge lifetime with a normal interval, which must behave like any other flow, then both
// huge, which must end instead of overflowing.
TEST_F(DeviceFlow, HugeTimesSaturate) {
  const auto huge = std::numeric_limits<std::uint64_t>::max();
  device_code(huge, 5);
  github.queue_token_error("slow_down");
  github.queue_token_success();
  FakeClock clock;
  auto signed_in = run(clock);
  ASSERT_TRUE(signed_in.ok()) << signed_in.error().message_text();
  EXPECT_EQ(clock.waits, (std::vector<std::chrono::seconds>{5s, 10s}));

  device_code(huge, huge);
  github.queue_token_error("slow_down");
  FakeClock slow;
  auto outcome = run(slow);
  ASSERT_FALSE(outcome.ok());
  // Lifetime and interval are both cut to kLongestWait, so the single wait ends exactly on the
  // deadline. The slow_down reply leaves the interval at the cap, and the next deadline test ends
  // the flow.
  EXPECT_EQ(outcome.error().kind(), AppError::Kind::DeviceFlowTimeout) << "the longest wait outlasts the longest life";
  EXPECT_EQ(slow.waits, (std::vector<std::chrono::seconds>{std::chrono::duration_cast<std::chrono::seconds>(kLongestWait)}));
}

// The interval of 60 seconds is far above the one second allowed below, so only the stop can end
// the wait in time.
TEST_F(DeviceFlow, AStopEndsTheWaitAtOnce) {
  device_code(900, 60);
  std::stop_source stop;
  // Declared after the stop source it refers to. The future's destructor waits for the flow, so
  // neither the source nor the fixture goes away while the flow still uses them.
  auto finished = std::async(std::launch::async, [&] { return run(steady_flow_clock(), stop.get_token()); });
  while (!announced_once) std::this_thread::sleep_for(10ms);
  // The flow may not have entered its wait yet; that is fine, because a wait that begins after the
  // stop returns at once too.
  stop.request_stop();
  ASSERT_EQ(finished.wait_for(1s), std::future_status::ready) << "a stopped flow must end within a second";
  auto outcome = finished.get();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().kind(), AppError::Kind::DeviceFlowTimeout);
  // The stop fell before the first poll was due, so none may have been sent.
  EXPECT_TRUE(github.requests_to("POST", "/login/oauth/access_token").empty());
}

}  // namespace
}  // namespace tessoly::github_auth
