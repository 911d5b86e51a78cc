#pragma once
// How a command request of the page is read before anything runs. The page's bridge shim
// posts each command with `fetch`, a JSON body and a header of its own; a form, a link, a
// picture or a style sheet of a document can make a request to the same address but can set
// neither that header nor that content type, so a request without both is refused unread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace tessoly {

// Sent by the page's shim with every command (ui/src/host.ts sends the same name and value).
inline constexpr std::string_view kBridgeHeaderName = "X-Tessoly-Bridge";
inline constexpr std::string_view kBridgeHeaderValue = "1";
// A request body larger than this is refused (the largest argument is a pasted image).
inline constexpr std::size_t kMaxBridgeRequestBytes = 64 * 1024 * 1024;
// The largest request id the page sends (it counts from 1 and wraps).
inline constexpr std::uint64_t kMaxBridgeRequestId = 0x7fffffff;

// The error texts a refused request is answered with.
namespace bridge_texts {
inline constexpr std::string_view kNotFromPage = "requests are accepted only from the application page";
inline constexpr std::string_view kMalformed = "malformed request: expected {cmd: string, args: object}";
inline constexpr std::string_view kTooDeep = "malformed request: nested too deeply";
}  // namespace bridge_texts

// What the host knows of a request before reading its body; "" where a header is absent.
struct BridgeRequestHead {
  std::string_view method;
  std::string_view content_type;
  std::string_view bridge_header;
};

// One command call, ready for the dispatcher.
struct BridgeCall {
  std::string command;
  nlohmann::json args;
  std::optional<std::uint32_t> id;  // the page's request id, when it sent a usable one
};

// True for a request the page's shim made: POST, a JSON body, the shim's header.
bool is_page_request(const BridgeRequestHead& head);

// The call a request body holds, or the error text to answer: {cmd: string, args: object,
// id?: number}, nested no deeper than the back end reads any JSON from outside.
Result<BridgeCall, std::string> read_bridge_call(std::string_view body);

}  // namespace tessoly
