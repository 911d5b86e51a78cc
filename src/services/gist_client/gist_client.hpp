#pragma once
// The GitHub REST API as the gist commands use it: the request sequence, the mapping of a
// reply's status to an AppError, the gist operations and the records GitHub sends back.
// Logs nothing; the token travels only in the Authorization header of API requests.

#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "services/gist_client/http_client.hpp"

namespace tessoly::gist_client {

// Gists listed per page, and the most pages one listing reads.
inline constexpr unsigned kGistsPerPage = 100;
inline constexpr unsigned kMaxListPages = 10;
// The most a truncated file's whole text may weigh.
inline constexpr std::size_t kMaxRawFileBytes = 10 * 1024 * 1024;
// The most of an API answer that is read: a page of gists each as large as a whole file may
// be. Listings carry no file texts and single gists carry at most 1 MB a file, so no real
// answer comes near; past it, an answer would be held, copied and parsed whole for nothing.
inline constexpr std::size_t kMaxAnswerBytes = kMaxRawFileBytes * kGistsPerPage;

struct GitHubGistFile {
  std::string filename;
  std::uint64_t size = 0;
  std::optional<std::string> content;
  std::optional<bool> truncated;  // GitHub cut `content` short; the whole text is at `raw_url`
  std::optional<std::string> raw_url;
};

// One gist as GitHub describes it; the list reply and the single-gist replies share the shape.
struct GitHubGist {
  std::string id;
  std::optional<std::string> description;
  bool is_public = false;
  std::string created_at;
  std::string updated_at;
  std::map<std::string, GitHubGistFile> files;  // a name given twice keeps its last value
};
using GitHubGistSummary = GitHubGist;
using GitHubGistFull = GitHubGist;

struct GitHubUser {
  std::string login;
};

// The client of one command run, on the endpoints of the environment.
AppResult<HttpClient> build_http_client(std::stop_token stop);

// Success for 200-299, else the error the reply means (reads only these two arguments).
AppStatus map_http_status(std::uint16_t status, std::string_view body);

// "/gists/" and the id as one percent-encoded segment; "", "." and ".." are no gist.
AppResult<std::string> gist_path(const HttpClient& client, std::string_view gist_id);

// The request sequence up to the status mapping: the body text of a 2xx reply.
AppResult<std::string> run_api_request(HttpClient& client, const std::string& token, const std::string& method,
                                       const std::string& path, const std::optional<std::string>& json_body);

AppResult<std::vector<GitHubGistSummary>> list_gists_page(HttpClient& client, const std::string& token,
                                                          unsigned page);
AppResult<GitHubGistFull> get_gist(HttpClient& client, const std::string& token, std::string_view gist_id);
// Files without content are sent as null (GitHub deletes them).
AppResult<GitHubGistFull> update_gist(HttpClient& client, const std::string& token, std::string_view gist_id,
                                      const std::map<std::string, std::optional<std::string>>& files,
                                      const std::optional<std::string>& description);
AppResult<GitHubGistFull> create_gist(HttpClient& client, const std::string& token, const std::string& description,
                                      bool is_public, const std::map<std::string, std::string>& files);
AppStatus delete_gist(HttpClient& client, const std::string& token, std::string_view gist_id);

// The bodies as sent: compact JSON, keys in ascending byte order.
std::string update_gist_body(const std::map<std::string, std::optional<std::string>>& files,
                             const std::optional<std::string>& description);
std::string create_gist_body(const std::string& description, bool is_public,
                             const std::map<std::string, std::string>& files);

struct RawTextFailure {
  std::string text;
  bool too_large = false;  // the file passed kMaxRawFileBytes; any other failure is false
};

// The whole text of a truncated file from its `raw_url`: same scheme rule as the API, no
// Authorization, at most kMaxRawFileBytes. Fails with the reason.
Result<std::string, RawTextFailure> fetch_raw_text(HttpClient& client, const std::string& raw_url);

// Parsing a reply body: the JSON reader's text, naming the record expected, on failure.
AppResult<GitHubGist> parse_gist(std::string_view body, std::string_view record_name);
AppResult<std::vector<GitHubGistSummary>> parse_gist_list(std::string_view body);
Result<GitHubUser, std::string> parse_user(std::string_view body);

}  // namespace tessoly::gist_client
