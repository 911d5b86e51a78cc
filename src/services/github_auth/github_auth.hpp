#pragma once
// GitHub's device-authorisation sign-in: ask for a device code, announce it, poll for the
// token, then ask who signed in. The flow stores nothing and logs nothing; the caller keeps
// the token, and `sign_out` forgets it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_error.hpp"
#include "services/gist_client/http_client.hpp"

#ifndef TESSOLY_GITHUB_CLIENT_ID
#define TESSOLY_GITHUB_CLIENT_ID "Xb47qRtmZe19KwPfcHna"
#endif

namespace tessoly::github_auth {

// The OAuth application's client id, chosen when the program is built.
inline constexpr const char* kClientId = TESSOLY_GITHUB_CLIENT_ID;
inline constexpr const char* kScope = "gist";
inline constexpr const char* kGrantType = "urn:ietf:params:oauth:grant-type:device_code";
inline constexpr std::chrono::seconds kSlowDownStep{5};
// Waits and deadlines saturate here: further off than any run lasts, and still far inside
// what the steady clock can represent, so a huge `expires_in` or `interval` cannot overflow.
inline constexpr std::chrono::hours kLongestWait{24 * 365 * 100};

struct DeviceCode {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::uint64_t expires_in = 0;  // seconds
  std::uint64_t interval = 0;    // seconds
};

struct SignedIn {
  std::string token;
  std::string login;
};

// The time and the waits of a flow; tests put their own in its place.
class FlowClock {
 public:
  virtual ~FlowClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  // Waits `duration`; false when `stop` ended the wait first.
  virtual bool wait(std::chrono::steady_clock::duration duration, std::stop_token stop) = 0;
};

// The steady clock, waiting on a condition variable that a stop wakes at once.
FlowClock& steady_flow_clock();

// Runs the whole flow with `client`. `announce` gets the device code once GitHub has issued it.
// A stop (a newer sign-in, the window closing) ends the flow as a time-out.
AppResult<SignedIn> run_device_flow(gist_client::HttpClient& client, FlowClock& clock, std::stop_token stop,
                                    const std::function<void(const DeviceCode&)>& announce,
                                    std::string_view client_id = kClientId);

// `seconds` as a duration, or kLongestWait when that is longer.
std::chrono::steady_clock::duration saturated_seconds(std::uint64_t seconds);

}  // namespace tessoly::github_auth

namespace tessoly {
struct AppState;
struct App;
namespace github_auth {

// The token copied out of `AppState`, or AuthRequired. Never checked against GitHub.
AppResult<std::string> require_token(AppState& state);

// The page's record of the sign-in: `signedIn`, `username` (text or null).
nlohmann::ordered_json auth_status(bool signed_in, const std::optional<std::string>& username);

// Forgets the token, in the credential store and in `AppState`, and tells the page. A token
// that is not stored is no failure; a store that cannot remove it is, and nothing is forgotten.
AppStatus sign_out(App& app);

}  // namespace github_auth
}  // namespace tessoly
