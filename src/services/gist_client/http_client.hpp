#pragma once
// The HTTPS client of one gist command run: one libcurl handle that every request of the run
// goes through, the fixed User-Agent and time-out, no redirects, TLS verification on.
// Used by one thread at a time; a request ends at once when the run's stop token is stopped.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tessoly::gist_client {

inline constexpr const char* kGitHubWebUrl = "https://github.com";
inline constexpr const char* kGitHubApiUrl = "https://api.github.com";
inline constexpr long kDefaultTimeoutMs = 30000;
inline constexpr const char* kUserAgent = "Tessoly";

// Where the requests go. Only test automation may point them elsewhere, and then plain http
// only to this machine.
struct GitHubEndpoints {
  std::string web_base = kGitHubWebUrl;  // the device flow
  std::string api_base = kGitHubApiUrl;  // the REST API; the token goes nowhere else
  long timeout_ms = kDefaultTimeoutMs;   // the whole request, connecting to the last body byte
  bool allow_loopback_http = false;
};

// The fixed endpoints, or under TESSOLY_AUTOMATION=1 those of TESSOLY_GITHUB_WEB_URL,
// TESSOLY_GITHUB_API_URL and TESSOLY_GITHUB_TIMEOUT_MS.
GitHubEndpoints endpoints_from_environment();

// https, or http to a loopback host when `allow_loopback_http`.
bool is_permitted_url(std::string_view url, bool allow_loopback_http);

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;                  // sent when not empty, or always for POST and PATCH
  // A reply body past this is not read: refused on its declared length before any of it
  // arrives, or cut off where it passes the limit.
  std::size_t max_body_bytes = std::numeric_limits<std::size_t>::max();
};

struct HttpResponse {
  std::uint16_t status = 0;
  // Decoded as UTF-8 with invalid sequences replaced by U+FFFD; empty when reading it failed.
  std::string body;
  bool body_complete = true;  // false when reading the body failed or it passed the limit
  bool body_too_large = false;  // it passed the limit (so it is not complete either)
};

class HttpClient {
 public:
  // Fails with a text beginning "Failed to build HTTP client" (a refused endpoint among them).
  static Result<HttpClient, std::string> build(const GitHubEndpoints& endpoints, std::stop_token stop);
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // Sends `request` and reads the whole reply. Fails with the client's own text only when no
  // status arrived (no connection, TLS, the time-out, a refused URL, a cancelled run).
  Result<HttpResponse, std::string> send(const HttpRequest& request);

  const GitHubEndpoints& endpoints() const { return endpoints_; }
  // Percent-encodes `text` as one form value or one path segment.
  std::string escape(std::string_view text) const;

  struct Handles;  // libcurl's handles and the reply being read

 private:
  HttpClient(GitHubEndpoints endpoints, std::stop_token stop, std::unique_ptr<Handles> handles);

  GitHubEndpoints endpoints_;
  std::stop_token stop_;
  std::unique_ptr<Handles> handles_;
};

// `text` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

}  // namespace tessoly::gist_client
