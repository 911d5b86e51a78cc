/*
 * Talks to GitHub's gist API: it builds requests, sends them through an `HttpClient` and turns the
 * JSON replies into records. The API calls share `run_api_request`, which adds the token, limits
 * the reply's size and maps a status outside 2xx to an `AppError`; the body it returns is still to
 * be parsed. Parsing goes through `parse_record` and the schemas below. `fetch_raw_text` stands
 * apart: it takes a full URL, adds no token and has its own failure type.
 */
#include "services/gist_client/gist_client.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "services/gist_client/gist_texts.hpp"
#include "services/stored_record/record_schema.hpp"

namespace tessoly::gist_client {
namespace {

using namespace stored_record;

// GitHub's answers are only read.
constexpr auto kGistFileSchema = record_schema(
    field("filename", &GitHubGistFile::filename),
    field("size", &GitHubGistFile::size),
    field("content", &GitHubGistFile::content, Presence::Defaulted),
    field("truncated", &GitHubGistFile::truncated, Presence::Defaulted),
    field("raw_url", &GitHubGistFile::raw_url, Presence::Defaulted));

// Reads both a single gist and an entry of the list, so a field made required here is required of
// both replies. It uses `kGistFileSchema`, which therefore has to be defined above it.
constexpr auto kGistSchema = record_schema(
    field("id", &GitHubGist::id),
    field("description", &GitHubGist::description, Presence::Defaulted),
    field("public", &GitHubGist::is_public),
    field("created_at", &GitHubGist::created_at),
    field("updated_at", &GitHubGist::updated_at),
    field("files", &GitHubGist::files, Presence::Required, map_of_records(kGistFileSchema)));

constexpr auto kUserSchema = record_schema(field("login", &GitHubUser::login));

// Parses `body` with `read`; the failure names the record, as the page shows it.
template <class Read>
auto parse_record(std::string_view body, std::string_view record_name, Read read)
    -> Result<ReadValueOf<Read>, std::string> {
  auto record = read_record_text(body, read);
  // A failed user parse, for example, ends in "(expected struct GitHubUser)".
  if (!record) return fail(fmt::format("{} (expected {})", record.error(), record_name));
  return std::move(record.value());
}

std::vector<std::string> api_headers(const std::string& token, bool json_body) {
  std::vector<std::string> headers{"Authorization: Bearer " + token, "Accept: application/json"};
  if (json_body) headers.push_back("Content-Type: application/json");
  return headers;
}

// Writes one line without indent and leaves non-ASCII text as UTF-8. With `replace`, invalid UTF-8
// in a file's content becomes U+FFFD; the default handler would throw instead.
std::string compact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The shared route of the calls that name one gist and get it back. The path comes first, so a
// refused id fails before anything is sent.
AppResult<GitHubGist> gist_request(HttpClient& client, const std::string& token, const std::string& method,
                                   std::string_view gist_id, const std::optional<std::string>& body) {
  auto path = gist_path(client, gist_id);
  if (!path) return fail(std::move(path.error()));
  auto text = run_api_request(client, token, method, *path, body);
  if (!text) return fail(std::move(text.error()));
  return parse_gist(*text, "struct GitHubGistFull");
}

}  // namespace

AppResult<HttpClient> build_http_client(std::stop_token stop) {
  auto client = HttpClient::build(endpoints_from_environment(), std::move(stop));
  if (!client) return fail(AppError::message(std::move(client.error())));
  return std::move(client.value());
}

// Success is any status from 200 to 299. A 403 has two meanings, told apart by the words in its
// body: a rate limit, or a refusal that is passed on with GitHub's text. A status without its own
// branch keeps its number and body, as in "HTTP 500: ...".
AppStatus map_http_status(std::uint16_t status, std::string_view body) {
  if (status >= 200 && status <= 299) return done;
  if (status == 401) return fail(AppError::token_expired());
  if (status == 403) {
    // The fixed wait: nothing in the reply is read for it.
    constexpr std::uint64_t kRateLimitWaitSeconds = 60;
    if (body.find(gist_texts::kRateLimitWords) != std::string_view::npos) {
      return fail(AppError::rate_limited(kRateLimitWaitSeconds));
    }
    return fail(AppError::github_api(gist_texts::kForbidden + std::string(body)));
  }
  if (status == 404) return fail(AppError::github_api(gist_texts::kNotFound));
  return fail(AppError::github_api(fmt::format("HTTP {}: {}", status, body)));
}

// A refused id gives the same error as a 404 from GitHub, so callers need only one way to handle a
// gist that is not there.
AppResult<std::string> gist_path(const HttpClient& client, std::string_view gist_id) {
  // Each of these would name another resource than one gist once in the path.
  if (gist_id.empty() || gist_id == "." || gist_id == "..") return fail(AppError::github_api(gist_texts::kNotFound));
  return "/gists/" + client.escape(gist_id);
}

AppResult<std::string> run_api_request(HttpClient& client, const std::string& token, const std::string& method,
                                       const std::string& path, const std::optional<std::string>& json_body) {
  HttpRequest request;
  request.method = method;
  // Plain joining: `path` has to begin with a slash and be escaped already, as `gist_path` leaves
  // it.
  request.url = client.endpoints().api_base + path;
  request.headers = api_headers(token, json_body.has_value());
  if (json_body) request.body = *json_body;
  request.max_body_bytes = kMaxAnswerBytes;
  auto response = client.send(request);
  if (!response) return fail(AppError::network(std::move(response.error())));
  // Checked before the status, so an oversized reply is reported as too large whatever its status.
  // The shift by 20 turns bytes into MiB for the message.
  if (response->body_too_large) {
    return fail(AppError::network(fmt::format(fmt::runtime(gist_texts::kAnswerTooLarge), kMaxAnswerBytes >> 20)));
  }
  if (auto mapped = map_http_status(response->status, response->body); !mapped) return fail(std::move(mapped.error()));
  return std::move(response->body);
}

// Fetches a single page, and GitHub counts pages from 1. Going on to the next one is left to the
// caller.
AppResult<std::vector<GitHubGistSummary>> list_gists_page(HttpClient& client, const std::string& token,
                                                          unsigned page) {
  auto text = run_api_request(client, token, "GET", fmt::format("/gists?per_page={}&page={}", kGistsPerPage, page),
                              std::nullopt);
  if (!text) return fail(std::move(text.error()));
  return parse_gist_list(*text);
}

AppResult<GitHubGistFull> get_gist(HttpClient& client, const std::string& token, std::string_view gist_id) {
  return gist_request(client, token, "GET", gist_id, std::nullopt);
}

AppResult<GitHubGistFull> update_gist(HttpClient& client, const std::string& token, std::string_view gist_id,
                                      const std::map<std::string, std::optional<std::string>>& files,
                                      const std::optional<std::string>& description) {
  return gist_request(client, token, "PATCH", gist_id, update_gist_body(files, description));
}

AppResult<GitHubGistFull> create_gist(HttpClient& client, const std::string& token, const std::string& description,
                                      bool is_public, const std::map<std::string, std::string>& files) {
  auto text = run_api_request(client, token, "POST", "/gists", create_gist_body(description, is_public, files));
  if (!text) return fail(std::move(text.error()));
  return parse_gist(*text, "struct GitHubGistFull");
}

AppStatus delete_gist(HttpClient& client, const std::string& token, std::string_view gist_id) {
  auto path = gist_path(client, gist_id);
  if (!path) return fail(std::move(path.error()));
  // The text is looked at for its error alone: GitHub answers a deletion with 204 and no body, so
  // there is nothing to parse.
  auto text = run_api_request(client, token, "DELETE", *path, std::nullopt);
  if (!text) return fail(std::move(text.error()));
  return done;
}

// nlohmann::json keeps object keys in a std::map, so both bodies come out sorted by byte.
std::string update_gist_body(const std::map<std::string, std::optional<std::string>>& files,
                             const std::optional<std::string>& description) {
  // Starts as an object because a default json value is null: with no files the body then holds {}
  // and not null.
  nlohmann::json file_members = nlohmann::json::object();
  for (const auto& [name, content] : files) {
    // A name without content is sent as null, which tells GitHub to delete that file. With "a.md"
    // holding "x" and "b.md" holding nothing, the body is
    // {"files":{"a.md":{"content":"x"},"b.md":null}}.
    file_members[name] = content ? nlohmann::json{{"content", *content}} : nlohmann::json(nullptr);
  }
  nlohmann::json body = {{"files", std::move(file_members)}};
  // Tests presence, not length: an empty description is sent and clears the old one, while an
  // absent one leaves it as it is.
  if (description) body["description"] = *description;
  return compact(body);
}

std::string create_gist_body(const std::string& description, bool is_public,
                             const std::map<std::string, std::string>& files) {
  nlohmann::json file_members = nlohmann::json::object();
  for (const auto& [name, content] : files) file_members[name] = {{"content", content}};
  return compact({{"description", description}, {"files", std::move(file_members)}, {"public", is_public}});
}

Result<std::string, RawTextFailure> fetch_raw_text(HttpClient& client, const std::string& raw_url) {
  // The URL is given whole and not built on `api_base`, so it is checked before a request is made
  // from it.
  if (!is_permitted_url(raw_url, client.endpoints().allow_loopback_http)) {
    return fail(RawTextFailure{gist_texts::kRawUrlRefused});
  }
  HttpRequest request;
  request.url = raw_url;
  request.max_body_bytes = kMaxRawFileBytes;
  auto response = client.send(request);
  if (!response) return fail(RawTextFailure{std::move(response.error())});
  // Comes before the size check, so a large error page is reported by its status. The body is not
  // quoted, unlike in `map_http_status`.
  if (response->status < 200 || response->status > 299) {
    return fail(RawTextFailure{fmt::format("HTTP {}", response->status)});
  }
  // Only this failure passes true as its second value, which lets a caller tell a file that is too
  // large from other failures.
  if (response->body_too_large) return fail(RawTextFailure{gist_texts::kRawTooLarge, true});
  // Raw text has no closing bracket that would give away a cut, so a partial body has to be
  // refused here or it would pass for the whole file.
  if (!response->body_complete) return fail(RawTextFailure{gist_texts::kRawIncomplete});
  return std::move(response->body);
}

// `record_name` changes only the failure's text; the schema is the same for each caller.
AppResult<GitHubGist> parse_gist(std::string_view body, std::string_view record_name) {
  auto gist = parse_record(body, record_name, kGistSchema);
  if (!gist) return fail(AppError::message(std::move(gist.error())));
  return std::move(gist.value());
}

AppResult<std::vector<GitHubGistSummary>> parse_gist_list(std::string_view body) {
  auto list = parse_record(body, "a sequence of struct GitHubGistSummary", list_of(kGistSchema));
  if (!list) return fail(AppError::message(std::move(list.error())));
  return std::move(list.value());
}

// Fails with plain text, where the gist parsers wrap theirs in an `AppError`.
Result<GitHubUser, std::string> parse_user(std::string_view body) {
  return parse_record(body, "struct GitHubUser", kUserSchema);
}

}  // namespace tessoly::gist_client
