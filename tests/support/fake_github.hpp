#pragma once
// A fake GitHub in the test process: the device flow, /user and the gists API on 127.0.0.1 at a
// free port, with replies shaped like GitHub's own examples (tests/fake_github/examples). It
// records every request and can be scripted to answer anything else.

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
}

namespace tessoly::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::optional<std::string> header(const std::string& lower_case_name) const;
};

// A body made on the fly as it is sent: `head`, `piece` `count` times, then `tail`. It lets the
// fake serve an answer far larger than it could hold.
struct GeneratedBody {
  std::string head;
  std::string piece;
  std::size_t count = 0;
  std::string tail;
  bool chunked = false;  // sent without a Content-Length, as a stream of unknown length

  std::size_t size() const { return head.size() + piece.size() * count + tail.size(); }
};

struct ScriptedReply {
  ScriptedReply(int status = 200, std::string body = {}, std::vector<std::pair<std::string, std::string>> headers = {},
                std::chrono::milliseconds delay_before_headers = {}, std::chrono::milliseconds stall_after_headers = {})
      : status(status), body(std::move(body)), headers(std::move(headers)),
        delay_before_headers(delay_before_headers), stall_after_headers(stall_after_headers) {}

  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay_before_headers{0};
  // Sends the headers and the first half of the body, then waits this long before the rest.
  std::chrono::milliseconds stall_after_headers{0};
  // When set, sent in place of `body`.
  std::optional<GeneratedBody> generated;
};

// One of GitHub's example replies, read from tests/fake_github/examples.
nlohmann::json github_example(const std::string& name);

class FakeGitHub {
 public:
  FakeGitHub();
  ~FakeGitHub();
  FakeGitHub(const FakeGitHub&) = delete;
  FakeGitHub& operator=(const FakeGitHub&) = delete;

  std::string base_url() const;  // "http://127.0.0.1:PORT"

  // --- The device flow. The poll answers come from the queue, then "authorization_pending".
  void set_device_code(nlohmann::json reply);
  void queue_token_reply(ScriptedReply reply);
  void queue_token_error(const std::string& error);
  void queue_token_success();
  std::string token = "gho_fake0123456789abcdefTOKEN";  // the token the flow hands out and /user accepts

  // --- Gists, in listing order.
  // A gist shaped like GitHub's example with these files (name → content) and its time.
  nlohmann::json add_gist(const std::string& id, const std::map<std::string, std::string>& files,
                          const std::string& description = "notes", bool is_public = false);
  void add_generated_gists(int count, int files_per_gist = 1, std::size_t bytes_per_file = 16);
  void remove_gist(const std::string& id);
  std::optional<nlohmann::json> gist(const std::string& id) const;
  // Moves a gist's `updated_at` on by `seconds`, as an edit on GitHub would.
  void touch_gist(const std::string& id, int seconds = 60);
  // GitHub answers this file cut short, with its whole text at its raw_url.
  void truncate_file(const std::string& id, const std::string& filename, std::size_t kept_bytes);
  std::string raw_url(const std::string& id, const std::string& filename) const;

  // --- Anything else: requests whose method and target start with these get `reply`.
  void script(const std::string& method, const std::string& target_prefix, ScriptedReply reply, bool once = false);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(const std::string& method, const std::string& target_prefix) const;
  void clear_requests();

 private:
  struct Script {
    std::string method;
    std::string prefix;
    ScriptedReply reply;
    bool once;
  };
  struct State;

  std::unique_ptr<httplib::Server> server_;
  std::shared_ptr<State> state_;
  std::thread thread_;
  int port_ = 0;
};

// Points the client at `fake` (TESSOLY_AUTOMATION=1 and the three variables) while it lives.
class FakeGitHubEnvironment {
 public:
  explicit FakeGitHubEnvironment(const FakeGitHub& fake, long timeout_ms = 5000);
  ~FakeGitHubEnvironment();
  FakeGitHubEnvironment(const FakeGitHubEnvironment&) = delete;
  FakeGitHubEnvironment& operator=(const FakeGitHubEnvironment&) = delete;
};

}  // namespace tessoly::testing
