/*
 * Signs a user in through GitHub's device flow and holds the helpers that read, report and drop
 * the resulting token. Control runs from run_device_flow into sign_in, which calls the request,
 * announce, poll and login steps strictly in turn and gives up at the first failure. The three
 * kinds of request share flow_reply_body, so transport, status and truncated-body failures are
 * sorted into error kinds in one place. Time passes only through FlowClock, which also carries the
 * stop into the waits. The flow itself never touches AppState; require_token and sign_out do.
 */
#include "services/github_auth/github_auth.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "core/app.hpp"
#include "core/emit.hpp"
#include "services/gist_client/gist_client.hpp"
#include "services/gist_client/gist_texts.hpp"
#include "services/stored_record/record_schema.hpp"
#include "state/app_state.hpp"

namespace tessoly::github_auth {
namespace {

using namespace stored_record;
using gist_client::HttpClient;
using gist_client::HttpRequest;
using gist_client::HttpResponse;

// Holds no state of its own: the mutex and condition variable belong to each wait call, so several
// flows can share one instance.
class SteadyFlowClock final : public FlowClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }

  // A stop requested before the call ends the wait at once, just as one that arrives during it.
  bool wait(std::chrono::steady_clock::duration duration, std::stop_token stop) override {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    // Nothing else wakes it: the wait ends by time or by the stop.
    woken.wait_for(lock, stop, duration, [] { return false; });
    // The predicate is constantly false, so the result of wait_for says nothing; the stop token
    // tells the two endings apart. A stop that coincides with the end of the time counts as a
    // stop.
    return !stop.stop_requested();
  }
};

// The quoted names are the members of GitHub's JSON reply and must stay as they are; the struct
// members they fill can be renamed freely.
constexpr auto kDeviceCodeSchema = record_schema(
    field("device_code", &DeviceCode::device_code),
    field("user_code", &DeviceCode::user_code),
    field("verification_uri", &DeviceCode::verification_uri),
    field("expires_in", &DeviceCode::expires_in),
    field("interval", &DeviceCode::interval));

// A poll reply: the token, or the error text that says why there is none yet.
struct PollReply {
  // When this is set, `error` is empty; when it is not, `error` holds the text read from the
  // reply.
  std::optional<std::string> access_token;
  std::string error;
};

// Tries two readings of the same node. {"error":"slow_down"} fails the first reader for want of
// access_token and passes the second; {} fails both and gives the fixed kNoPollVariant text
// instead of either reader's reason.
Result<PollReply, std::string> parse_poll_reply(std::string_view body) {
  auto parsed = parse_strict_json(body);
  if (!parsed) return fail(std::move(parsed.error()));
  const JsonNode node = parsed_node(*parsed);
  // Tried in this order, so a reply with both members signs in.
  {
    std::string token;
    ObjectReader success(node);
    success.required("access_token", token, read_text);
    if (success.finish(Done{})) return PollReply{std::move(token), {}};
  }
  std::string error;
  ObjectReader pending(node);
  pending.required("error", error, read_text);
  if (pending.finish(Done{})) return PollReply{std::nullopt, std::move(error)};
  return fail(std::string(gist_texts::kNoPollVariant));
}

// Joins the fields in the order given, as in client_id=abc&scope=gist. Only values are escaped, so
// a name must already be fit for a form body.
std::string form_body(const HttpClient& client, std::initializer_list<std::pair<const char*, std::string_view>> fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    body += name;
    body += '=';
    body += client.escape(value);
  }
  return body;
}

// `path` needs its leading slash, since it is appended directly to the web base. The Accept header
// matters: GitHub answers these paths form-encoded unless asked for JSON, and the parsers here
// read only JSON.
Result<HttpResponse, std::string> post_form(HttpClient& client, const std::string& path, std::string body) {
  HttpRequest request;
  request.method = "POST";
  request.url = client.endpoints().web_base + path;
  request.headers = {"Accept: application/json", "Content-Type: application/x-www-form-urlencoded"};
  request.body = std::move(body);
  return client.send(request);
}

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// A 2xx body that did not arrive whole is a failed read, reported as the client would.
constexpr const char* kBodyReadFailed = "error decoding response body";

// The body of a 2xx reply of one of the flow's requests; any other status fails with
// `failure_prefix` and the body, an unsent request or an unread body as Network.
AppResult<std::string> flow_reply_body(Result<HttpResponse, std::string> response, const char* failure_prefix) {
  // The status is tested before completeness, so a refused request is still reported with its
  // status failure and whatever part of the body arrived, not as a broken read.
  if (!response) return fail(AppError::network(std::move(response.error())));
  if (!is_success(response->status)) return fail(AppError::github_api(failure_prefix + response->body));
  if (!response->body_complete) return fail(AppError::network(kBodyReadFailed));
  return std::move(response->body);
}

AppResult<DeviceCode> request_device_code(HttpClient& client, std::string_view client_id) {
  auto body = flow_reply_body(
      post_form(client, "/login/device/code", form_body(client, {{"client_id", client_id}, {"scope", kScope}})),
      gist_texts::kDeviceCodeFailed);
  if (!body) return fail(std::move(body.error()));
  // A 2xx reply that is not a valid record counts as a Network error, the same kind as a reply
  // that never came.
  auto code = read_record_text(*body, kDeviceCodeSchema);
  if (!code) return fail(AppError::network(std::move(code.error())));
  return std::move(code.value());
}

// Waits before each poll, the first included. The deadline is tested before a wait and not after
// it, so the last poll can land past it: with expires_in 12 and interval 5, polls fall at 5, 10
// and 15 seconds, and the next test ends the flow.
AppResult<std::string> poll_for_token(HttpClient& client, FlowClock& clock, std::stop_token stop,
                                      const DeviceCode& code, std::string_view client_id) {
  const auto lifetime = saturated_seconds(code.expires_in);
  // Counted from this call, so time spent in `announce` does not shorten it. The sum stays in
  // range because the lifetime is capped at kLongestWait.
  const auto deadline = clock.now() + lifetime;
  auto interval = saturated_seconds(code.interval);
  const std::string body = form_body(
      client, {{"client_id", client_id}, {"device_code", code.device_code}, {"grant_type", kGrantType}});
  for (;;) {
    if (clock.now() >= deadline) return fail(AppError::device_flow_timeout());
    // A stopped wait leaves before another request is sent.
    if (!clock.wait(interval, stop)) return fail(AppError::device_flow_timeout());
    auto text = flow_reply_body(post_form(client, "/login/oauth/access_token", body), gist_texts::kTokenPollFailed);
    // One unsent, refused or truncated poll ends the whole flow; the loop goes round again only
    // for the two error texts below.
    if (!text) return fail(std::move(text.error()));
    auto reply = parse_poll_reply(*text);
    if (!reply) return fail(AppError::network(std::move(reply.error())));
    if (reply->access_token) return std::move(*reply->access_token);
    const std::string& error = reply->error;
    if (error == "authorization_pending") continue;
    if (error == "slow_down") {
      // The longer interval holds for all later polls and grows with each slow_down: 5, 10, 15
      // seconds. Capping it every time keeps the addition from overflowing, however large the
      // interval GitHub sent.
      interval = std::min<std::chrono::steady_clock::duration>(interval + kSlowDownStep, kLongestWait);
      continue;
    }
    if (error == "expired_token") return fail(AppError::device_flow_timeout());
    if (error == "access_denied") return fail(AppError::github_api(gist_texts::kUserDenied));
    // Error texts are compared exactly, so one in different capitals also ends here.
    return fail(AppError::github_api(gist_texts::kUnexpectedPollError + error));
  }
}

// Turns the token into a login name, which also proves that the API accepts the token. A 401
// becomes TokenExpired so that it can be told from other refusals.
AppResult<std::string> fetch_login(HttpClient& client, const std::string& token) {
  HttpRequest request;
  request.url = client.endpoints().api_base + "/user";
  request.headers = {"Authorization: Bearer " + token, "Accept: application/json"};
  auto response = client.send(request);
  // Tested first, and outside the status mapping of the API: 403 and 404 are plain failures.
  if (response && response->status == 401) return fail(AppError::token_expired());
  auto body = flow_reply_body(std::move(response), gist_texts::kFetchUserFailed);
  if (!body) return fail(std::move(body.error()));
  auto user = gist_client::parse_user(*body);
  if (!user) return fail(AppError::network(std::move(user.error())));
  return std::move(user->login);
}

// `announce` runs on the calling thread, and polling starts only once it returns. A token whose
// login cannot be fetched is dropped with the error, so SignedIn always carries both parts.
AppResult<SignedIn> sign_in(HttpClient& client, FlowClock& clock, std::stop_token stop,
                            const std::function<void(const DeviceCode&)>& announce, std::string_view client_id) {
  auto code = request_device_code(client, client_id);
  if (!code) return fail(std::move(code.error()));
  announce(*code);
  auto token = poll_for_token(client, clock, stop, *code, client_id);
  if (!token) return fail(std::move(token.error()));
  auto login = fetch_login(client, *token);
  if (!login) return fail(std::move(login.error()));
  return SignedIn{std::move(*token), std::move(*login)};
}

}  // namespace

AppResult<std::string> require_token(AppState& state) {
  auto token = state.github_token.get();
  if (!token) return fail(AppError::auth_required());
  return std::move(*token);
}

nlohmann::ordered_json auth_status(bool signed_in, const std::optional<std::string>& username) {
  nlohmann::ordered_json status = nlohmann::ordered_json::object();
  status["signedIn"] = signed_in;
  // Signed-out status keeps the username key with an explicit null, so the page finds the same two
  // members either way.
  status["username"] = username ? nlohmann::ordered_json(*username) : nlohmann::ordered_json(nullptr);
  return status;
}

// The credential store goes first because it can fail: returning there leaves AppState as it was,
// still matching the stored token.
AppStatus sign_out(App& app) {
  if (auto removed = app.credentials.remove();
      !removed && removed.error().kind != platform::CredentialError::Kind::NotFound) {
    return fail(AppError::keychain(std::move(removed.error().text)));
  }
  // Both values are cleared before the page hears of it. The result of the emit is discarded, so a
  // page that cannot be told does not turn the sign-out into a failure.
  app.state.github_token.set(std::nullopt);
  app.state.github_user.set(std::nullopt);
  (void)emit_auth_changed(app.host, auth_status(false, std::nullopt));
  return done;
}

FlowClock& steady_flow_clock() {
  // Built on the first call, which the language makes thread-safe, and alive until the program
  // exits; callers must not delete it.
  static SteadyFlowClock clock;
  return clock;
}

std::chrono::steady_clock::duration saturated_seconds(std::uint64_t seconds) {
  constexpr auto longest = std::chrono::duration_cast<std::chrono::seconds>(kLongestWait).count();
  // Compared as unsigned before the cast, so values beyond the signed range are caught here. The
  // limit is 3,153,600,000 seconds; 900 passes through, and the largest 64-bit value comes back as
  // kLongestWait.
  if (seconds >= static_cast<std::uint64_t>(longest)) return kLongestWait;
  return std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

// Only failures are rewritten after a stop. A flow that already has its token and login returns
// them even if the stop came in at the last moment.
AppResult<SignedIn> run_device_flow(HttpClient& client, FlowClock& clock, std::stop_token stop,
                                    const std::function<void(const DeviceCode&)>& announce,
                                    std::string_view client_id) {
  auto outcome = sign_in(client, clock, stop, announce, client_id);
  // Whatever a stopped flow was doing when it was stopped, it ends as a flow that ran out.
  if (!outcome && stop.stop_requested()) return fail(AppError::device_flow_timeout());
  return outcome;
}

}  // namespace tessoly::github_auth
