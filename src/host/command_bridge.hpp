#pragma once
// The command bridge: the page's commands arrive as POST requests to the page's own scheme,
// run one at a time in the order they came, and are answered as the response body or, when
// large, through a call of the page. Knows the envelope the page's shim reads; what a command
// does is the command table's.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "host/page_window.hpp"

namespace tessoly {
struct Reply;
}

namespace tessoly::host {

// Commands arrive as POST requests to this path of the page's own scheme.
inline constexpr const char* kBridgePath = "/bridge";
// Envelopes at least this long reach the page through one function call rather than as the
// response body (see CommandBridge::respond_to_page); below it the body is as quick.
inline constexpr std::size_t kApartEnvelopeBytes = 256 * 1024;

class CommandBridge {
 public:
  explicit CommandBridge(PageWindow& page) : page_(page) {}
  CommandBridge(const CommandBridge&) = delete;
  CommandBridge& operator=(const CommandBridge&) = delete;

  // One request to the bridge path: refused unless the page's own fetch sent it, else queued.
  void accept(WebKitURISchemeRequest* request);
  // Requests accepted before this call wait until it (see GtkHost::start_commands).
  void start();

 private:
  struct PendingRequest {
    std::string command;
    nlohmann::json args;
    std::optional<std::uint32_t> id;  // the page's request id
    WebKitURISchemeRequest* request;  // one reference, dropped when answered
  };

  void run_queued_requests();
  void run_request(PendingRequest pending);
  void respond_to_page(WebKitURISchemeRequest* request, std::optional<std::uint32_t> id, Reply reply);
  bool request_comes_from_page(WebKitURISchemeRequest* request) const;

  PageWindow& page_;
  bool running_request_ = false;
  bool started_ = false;
  std::deque<PendingRequest> queued_;
};

}  // namespace tessoly::host
