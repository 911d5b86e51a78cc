/*
 * Screens a command request in two stages: is_page_request judges the method and headers alone,
 * then read_bridge_call turns the body into a BridgeCall or an error text. The second stage does
 * not repeat the first's check, so a caller has to make both calls, in that order.
 */
#include "main/bridge_request.hpp"

#include "core/json_reader.hpp"

namespace tessoly {
namespace {

constexpr std::string_view kJsonMediaType = "application/json";

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// "application/json", optionally followed by parameters ("; charset=UTF-8").
bool is_json_content_type(std::string_view content_type) {
  const auto end = content_type.find(';');
  // Without a ';' `end` is npos and the whole text is taken. The loop below lets "application/json
  // ; charset=UTF-8" match too; leading blanks are not trimmed.
  std::string_view media = content_type.substr(0, end);
  while (!media.empty() && (media.back() == ' ' || media.back() == '\t')) media.remove_suffix(1);
  return equals_ignoring_case(media, kJsonMediaType);
}

std::optional<std::uint32_t> request_id_of(const nlohmann::json& request) {
  const auto found = request.find("id");
  // An id such as -1, 1.5 or "7" counts as none, and the call itself still goes ahead.
  if (found == request.end() || !found->is_number_unsigned()) return std::nullopt;
  const auto id = found->get<std::uint64_t>();
  if (id > kMaxBridgeRequestId) return std::nullopt;
  return static_cast<std::uint32_t>(id);
}

}  // namespace

bool is_page_request(const BridgeRequestHead& head) {
  return head.method == "POST" && is_json_content_type(head.content_type) &&
         head.bridge_header == kBridgeHeaderValue;
}

Result<BridgeCall, std::string> read_bridge_call(std::string_view body) {
  if (body.size() > kMaxBridgeRequestBytes) return fail(std::string(bridge_texts::kMalformed));
  auto read = read_json(body);
  if (!read) {
    return fail(std::string(read.error() == JsonReadFault::too_deep ? bridge_texts::kTooDeep : bridge_texts::kMalformed));
  }
  nlohmann::json& parsed = *read;
  // The order matters: indexing a value that is neither object nor null throws, and indexing a
  // missing key would insert it. A missing "args" passes and becomes {} below, but "args": null is
  // refused.
  const bool well_formed = parsed.is_object() && parsed.contains("cmd") && parsed["cmd"].is_string() &&
                           (!parsed.contains("args") || parsed["args"].is_object());
  if (!well_formed) return fail(std::string(bridge_texts::kMalformed));
  BridgeCall call;
  call.command = parsed["cmd"].get<std::string>();
  if (auto args = parsed.find("args"); args != parsed.end()) {
    call.args = std::move(*args);
  } else {
    call.args = nlohmann::json::object();
  }
  call.id = request_id_of(parsed);
  return call;
}

}  // namespace tessoly
