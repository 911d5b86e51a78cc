/*
 * Sends requests through libcurl one at a time, reusing one easy handle and driving it through a
 * multi handle so that a stop token can interrupt the wait. Endpoints come from the environment;
 * build checks both bases against the URL rule, and send checks each request's address again. The
 * reply gathers in the shared Handles buffer, bounded by the request's limit, and leaves as valid
 * UTF-8. Once a status has arrived the caller gets a response even if the body failed; before
 * that, an error text.
 */
#include "services/gist_client/http_client.hpp"

#include <curl/curl.h>
#include <unicode/utf8.h>

#include <cstdlib>
#include <optional>

#include "services/gist_client/gist_texts.hpp"

namespace tessoly::gist_client {
namespace {

// How long one wait for the network lasts before the loop looks again; a stop wakes it at
// once, so this only bounds the cost of a lost wake-up.
constexpr int kPollSliceMs = 200;

// A variable set to nothing counts as unset, so the default stays. The pointer refers to the
// process environment: copy the text before the variable changes.
const char* environment(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// Request paths bring their own leading slash, so a base ending in "/api/v3/" is cut to "/api/v3"
// to avoid a doubled one.
std::string without_trailing_slashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::optional<long> positive_number(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // The whole text must be a number above zero: "250" gives 250, while "soon", "250ms", "0" and
  // "-5" give nothing.
  if (end == text || *end != '\0' || value <= 0) return std::nullopt;
  return value;
}

struct UrlParts {
  std::string scheme;
  std::string host;
};

// Uses libcurl's own parser, so the permission check sees the same scheme and host as the transfer
// will. A text without a scheme does not parse.
std::optional<UrlParts> split_url(std::string_view url) {
  CURLU* handle = curl_url();
  if (!handle) return std::nullopt;
  std::optional<UrlParts> parts;
  if (curl_url_set(handle, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      parts = UrlParts{scheme, host};
    }
    // libcurl allocated these strings. Either may still be null if its get failed, which curl_free
    // accepts.
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(handle);
  return parts;
}

// Compares the whole host, so a longer name that merely begins with a loopback address does not
// match. libcurl keeps the brackets around an IPv6 host.
bool is_loopback_host(std::string_view host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

// libcurl's limit on a declared Content-Length for `max_body_bytes`; 0 is no limit.
curl_off_t declared_length_limit(std::size_t max_body_bytes) {
  // The default limit, the largest size_t, does not fit curl_off_t and would turn negative in the
  // cast. collect_body still enforces the real number.
  if (max_body_bytes >= static_cast<std::size_t>(std::numeric_limits<curl_off_t>::max())) return 0;
  return static_cast<curl_off_t>(max_body_bytes);
}

}  // namespace

// Lives on the heap because libcurl is given its address for the body and the error text; that
// address must not change when the HttpClient is moved.
struct HttpClient::Handles {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  std::string body;
  std::size_t max_body_bytes = 0;
  bool body_too_large = false;
  char error_text[CURL_ERROR_SIZE] = {};

  ~Handles() {
    if (multi) curl_multi_cleanup(multi);
    if (easy) curl_easy_cleanup(easy);
  }
};

namespace {

// libcurl calls this for each piece of the body. The sum is checked before appending, so the
// buffer never passes the limit, and meeting it exactly is fine: 3002 bytes pass a limit of 3002
// but not one of 3000.
size_t collect_body(char* data, size_t size, size_t count, void* raw) {
  auto* handles = static_cast<HttpClient::Handles*>(raw);
  const size_t bytes = size * count;
  if (handles->body.size() + bytes > handles->max_body_bytes) {
    handles->body_too_large = true;
    return 0;  // ends the transfer with a write error
  }
  handles->body.append(data, bytes);
  return bytes;
}

bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t index = 0;
  while (index < length) {
    UChar32 character = 0;
    U8_NEXT(bytes, index, length, character);
    if (character < 0) return false;
  }
  return true;
}

// `to_valid_utf8`, handing a valid text back without copying it: an answer is not held twice.
std::string taken_as_valid_utf8(std::string&& text) {
  if (is_valid_utf8(text)) return std::move(text);
  return to_valid_utf8(std::string_view(text));
}

}  // namespace

GitHubEndpoints endpoints_from_environment() {
  GitHubEndpoints endpoints;
  const char* automation = std::getenv("TESSOLY_AUTOMATION");
  if (!automation || std::string_view(automation) != "1") return endpoints;
  endpoints.allow_loopback_http = true;
  if (const char* web = environment("TESSOLY_GITHUB_WEB_URL")) endpoints.web_base = without_trailing_slashes(web);
  if (const char* api = environment("TESSOLY_GITHUB_API_URL")) endpoints.api_base = without_trailing_slashes(api);
  if (const char* timeout = environment("TESSOLY_GITHUB_TIMEOUT_MS")) {
    // An unusable time-out falls back to the default instead of failing the run.
    endpoints.timeout_ms = positive_number(timeout).value_or(kDefaultTimeoutMs);
  }
  return endpoints;
}

bool is_permitted_url(std::string_view url, bool allow_loopback_http) {
  const auto parts = split_url(url);
  if (!parts) return false;
  if (parts->scheme == "https") return true;
  return allow_loopback_http && parts->scheme == "http" && is_loopback_host(parts->host);
}

Result<HttpClient, std::string> HttpClient::build(const GitHubEndpoints& endpoints, std::stop_token stop) {
  const std::string prefix = gist_texts::kClientBuildFailed;
  for (const std::string* base : {&endpoints.web_base, &endpoints.api_base}) {
    if (!is_permitted_url(*base, endpoints.allow_loopback_http)) {
      return fail(prefix + "refused endpoint " + *base + " (https only; plain http only to this machine under automation)");
    }
  }
  auto handles = std::make_unique<Handles>();
  handles->easy = curl_easy_init();
  handles->multi = curl_multi_init();
  // Returning here destroys the Handles, which frees whichever of the two was made.
  if (!handles->easy || !handles->multi) return fail(prefix + "libcurl could not make a handle");
  return HttpClient(endpoints, std::move(stop), std::move(handles));
}

HttpClient::HttpClient(GitHubEndpoints endpoints, std::stop_token stop, std::unique_ptr<Handles> handles)
    : endpoints_(std::move(endpoints)), stop_(std::move(stop)), handles_(std::move(handles)) {}
// Defaulted here, where Handles is complete: its unique_ptr needs the full type to delete it.
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

std::string HttpClient::escape(std::string_view text) const {
  // "/" becomes %2F and "?" becomes %3F, but dots stay as they are, so "." and ".." have to be
  // refused by the caller.
  char* escaped = curl_easy_escape(handles_->easy, text.data(), static_cast<int>(text.size()));
  if (!escaped) return {};
  std::string result(escaped);
  curl_free(escaped);
  return result;
}

Result<HttpResponse, std::string> HttpClient::send(const HttpRequest& request) {
  // Checked per request, since an address may come from a reply (a file's raw_url) and not from
  // the endpoints that build checked.
  if (!is_permitted_url(request.url, endpoints_.allow_loopback_http)) {
    return fail(std::string("refused address ") + request.url);
  }
  if (stop_.stop_requested()) return fail(std::string(gist_texts::kCancelled));

  CURL* easy = handles_->easy;
  // The Handles serve every request of this client, so what the last one left is cleared.
  // error_text must start empty because its first byte later tells whether libcurl wrote a reason.
  handles_->body.clear();
  handles_->body_too_large = false;
  handles_->max_body_bytes = request.max_body_bytes;
  handles_->error_text[0] = '\0';

  curl_slist* headers = nullptr;
  // libcurl would otherwise hold a large body back waiting for "100 Continue".
  headers = curl_slist_append(headers, "Expect:");
  for (const std::string& header : request.headers) headers = curl_slist_append(headers, header.c_str());

  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, endpoints_.allow_loopback_http ? "http,https" : "https");
  // A redirect comes back as its own 3xx status, so the request's headers, the token among them,
  // are not carried to another address.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, endpoints_.timeout_ms);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, handles_.get());
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, declared_length_limit(request.max_body_bytes));
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, handles_->error_text);
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);  // undoes the method of the run's last request
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
  const bool sends_body = !request.body.empty() || request.method == "POST" || request.method == "PATCH";
  if (sends_body) {
    // The explicit size lets a body with NUL bytes go out whole. POSTFIELDS is not copied, so
    // request.body must stay unchanged until the transfer ends; it also makes the request a POST,
    // which is why PATCH is named below.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.c_str());
  }
  if (request.method != "GET" && request.method != "POST") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  CURLcode outcome = CURLE_OK;
  std::optional<std::string> multi_failure;
  bool cancelled = false;
  curl_multi_add_handle(handles_->multi, easy);
  {
    // The block ends the callback's life before the handle is detached. Its destructor waits for a
    // wake-up running on another thread, so none outlives this request.
    CURLM* multi = handles_->multi;
    // A stop (the window closing, a newer sign-in) wakes the wait at once.
    std::stop_callback wake(stop_, [multi] { curl_multi_wakeup(multi); });
    int running = 1;
    while (running > 0) {
      if (stop_.stop_requested()) {
        cancelled = true;
        break;
      }
      CURLMcode step = curl_multi_perform(multi, &running);
      // Returns on network activity, on a wake-up or after the slice; the loop then looks at the
      // stop token before working on.
      if (step == CURLM_OK && running > 0) step = curl_multi_poll(multi, nullptr, 0, kPollSliceMs, nullptr);
      if (step != CURLM_OK) {
        multi_failure = curl_multi_strerror(step);
        break;
      }
    }
    int left = 0;
    // curl_multi_perform reports errors of the multi handle only; the transfer's own result comes
    // through these messages.
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg == CURLMSG_DONE) outcome = message->data.result;
    }
  }
  // Reached on every way out of the loop; it also abandons a transfer still running. The header
  // list may be freed only after the handle has let go of it.
  curl_multi_remove_handle(handles_->multi, easy);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);

  if (cancelled) return fail(std::string(gist_texts::kCancelled));
  if (multi_failure) return fail(std::move(*multi_failure));
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  if (status == 0) {
    // libcurl's detailed reason is preferred, with the general text for the code as the fallback.
    std::string text = handles_->error_text[0] ? handles_->error_text : curl_easy_strerror(outcome);
    return fail(std::move(text));
  }
  HttpResponse response;
  response.status = static_cast<std::uint16_t>(status);
  if (outcome == CURLE_OK) {
    response.body = taken_as_valid_utf8(std::move(handles_->body));
  } else {
    // The status arrived but the body did not (its time ran out, the peer went, it was too
    // large): the reply is judged with an empty body.
    response.body_complete = false;
    // The limit shows in two ways: collect_body set the flag on a stream, or libcurl refused the
    // declared length before calling it.
    response.body_too_large = handles_->body_too_large || outcome == CURLE_FILESIZE_EXCEEDED;
  }
  handles_->body.clear();
  // clear alone keeps the capacity, so a large answer's memory would stay with the client until
  // its next request.
  handles_->body.shrink_to_fit();
  return response;
}

std::string to_valid_utf8(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t index = 0;
  while (index < length) {
    // Valid characters are copied as their original bytes from start to index; an invalid sequence
    // adds one U+FFFD instead.
    const int32_t start = index;
    UChar32 character = 0;
    U8_NEXT(bytes, index, length, character);
    if (character < 0) {
      result += "\xEF\xBF\xBD";
    } else {
      result.append(text.data() + start, static_cast<std::size_t>(index - start));
    }
  }
  return result;
}

}  // namespace tessoly::gist_client
