// The command bridge: reads each request, queues it, runs it through the command table and
// writes its answer. The envelope's shape is the page shim's contract.

#include "host/command_bridge.hpp"

#include <chrono>
#include <memory>

#include "core/log.hpp"
#include "host/scheme_response.hpp"
#include "main/bridge_request.hpp"
#include "main/invoke_handler.hpp"

namespace tessoly::host {
namespace {

// Hands a large answer's envelope to the page apart from its response (see respond_to_page).
constexpr const char* kReceiveEnvelopeScript =
    "window.__tessolyHost.receive(id, envelope);";

// What answers a request whose envelope went through kReceiveEnvelopeScript.
constexpr std::string_view kApartMarker = "{\"ok\":true,\"apart\":true}";

constexpr std::string_view kEnvelopeTail = "}";

std::string_view envelope_head(const Reply& reply) {
  return reply.ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":";
}

// Answers one bridge request with its envelope as the response body. The page-side shim
// resolves with `value` or rejects with the bare error text. The envelope's ends and the
// reply's own text are three pieces of one stream, so a large answer is not copied again.
void respond_envelope(WebKitURISchemeRequest* request, Reply reply) {
  const std::string_view head = envelope_head(reply);
  constexpr std::string_view tail = kEnvelopeTail;
  const auto length = static_cast<gint64>(head.size() + reply.json.size() + tail.size());
  GInputStream* stream = g_memory_input_stream_new();
  g_memory_input_stream_add_data(G_MEMORY_INPUT_STREAM(stream), head.data(), static_cast<gssize>(head.size()), nullptr);
  GBytes* bytes = bytes_owning(std::move(reply.json));
  g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), bytes);
  g_bytes_unref(bytes);
  g_memory_input_stream_add_data(G_MEMORY_INPUT_STREAM(stream), tail.data(), static_cast<gssize>(tail.size()), nullptr);
  respond_stream(request, stream, length, "application/json; charset=utf-8", "");
  g_object_unref(stream);
  g_object_unref(request);
}

void respond_bridge_error(WebKitURISchemeRequest* request, const std::string& text) {
  respond_envelope(request, Reply{false, to_json_text(text)});
}

void respond_apart_marker(WebKitURISchemeRequest* request) {
  GBytes* bytes = g_bytes_new_static(kApartMarker.data(), kApartMarker.size());
  respond_bytes(request, bytes, "application/json; charset=utf-8", "");
  g_bytes_unref(bytes);
  g_object_unref(request);
}

double ms_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The request body: the page's JSON text, read no further than one byte past the largest
// request read_bridge_call takes; nullopt when it cannot be read.
std::optional<std::string> read_request_body(WebKitURISchemeRequest* request) {
  std::unique_ptr<GInputStream, decltype(&g_object_unref)> body(webkit_uri_scheme_request_get_http_body(request),
                                                                 &g_object_unref);
  if (!body) return std::string();
  std::string text;
  char chunk[64 * 1024];
  for (;;) {
    gssize got = g_input_stream_read(body.get(), chunk, sizeof chunk, nullptr, nullptr);
    if (got < 0) return std::nullopt;
    if (got == 0) return text;
    text.append(chunk, static_cast<std::size_t>(got));
    if (text.size() > kMaxBridgeRequestBytes) return text;
  }
}

// What the host knows of a request before its body is read; "" for an absent header.
BridgeRequestHead head_of(WebKitURISchemeRequest* request) {
  auto text = [](const char* value) { return value ? std::string_view(value) : std::string_view(); };
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const std::string header_name(kBridgeHeaderName);
  return BridgeRequestHead{
      text(webkit_uri_scheme_request_get_http_method(request)),
      text(headers ? soup_message_headers_get_one(headers, "Content-Type") : nullptr),
      text(headers ? soup_message_headers_get_one(headers, header_name.c_str()) : nullptr),
  };
}

}  // namespace

bool CommandBridge::request_comes_from_page(WebKitURISchemeRequest* request) const {
  return webkit_uri_scheme_request_get_web_view(request) == page_.view && view_shows_page(page_);
}

void CommandBridge::accept(WebKitURISchemeRequest* request) {
  g_object_ref(request);
  // Anything but the page's own fetch (a document's form, link, picture or style sheet) is
  // refused before its body is read.
  if (!request_comes_from_page(request) || !is_page_request(head_of(request))) {
    respond_bridge_error(request, std::string(bridge_texts::kNotFromPage));
    return;
  }
  const auto started = std::chrono::steady_clock::now();
  const auto body = read_request_body(request);
  const auto body_read = std::chrono::steady_clock::now();
  auto call = body ? read_bridge_call(*body) : fail(std::string(bridge_texts::kMalformed));
  // What a request costs before its command runs; a large one is mostly its parse.
  log::target("tessoly::host::bridge")
      .debug("Read request {}: {} bytes, body {:.1f} ms, parse {:.1f} ms", call ? call->command : "(refused)",
             body ? body->size() : 0, ms_between(started, body_read),
             ms_between(body_read, std::chrono::steady_clock::now()));
  if (!call) {
    respond_bridge_error(request, call.error());
    return;
  }
  queued_.push_back(PendingRequest{std::move(call->command), std::move(call->args), call->id, request});
  // A command that opens a dialog spins a nested main loop; requests arriving meanwhile wait
  // here, so commands still run one at a time.
  if (!running_request_ && started_) run_queued_requests();
}

void CommandBridge::start() {
  started_ = true;
  if (!running_request_) run_queued_requests();
}

void CommandBridge::run_queued_requests() {
  running_request_ = true;
  while (!queued_.empty()) {
    PendingRequest next = std::move(queued_.front());
    queued_.pop_front();
    run_request(std::move(next));
  }
  running_request_ = false;
}

void CommandBridge::run_request(PendingRequest pending) {
  WebKitURISchemeRequest* request = pending.request;
  std::string command = pending.command;
  const auto id = pending.id;
  const bool handled = invoke_handler(
      *page_.app, *page_.commands,
      Request{pending.command, std::move(pending.args),
              [this, request, id](Reply outcome) { respond_to_page(request, id, std::move(outcome)); }});
  if (!handled) respond_bridge_error(request, command_not_found_text(command));
}

// WebKit reads a custom-scheme response body 8 KB per main-loop turn, each piece sent to the
// web process on its own: a 3 MB tree took longer to arrive than to build. One function call
// carries the whole envelope in one message, so a large envelope goes to the page's
// `receive` with the request's id and the request is answered with a marker; the shim waits
// for both, in whichever order they arrive.
void CommandBridge::respond_to_page(WebKitURISchemeRequest* request, std::optional<std::uint32_t> id, Reply reply) {
  if (!id || !page_.view || reply.json.size() < kApartEnvelopeBytes) {
    respond_envelope(request, std::move(reply));
    return;
  }
  std::string envelope;
  envelope.reserve(envelope_head(reply).size() + reply.json.size() + kEnvelopeTail.size());
  envelope += envelope_head(reply);
  envelope += reply.json;
  envelope += kEnvelopeTail;
  // A string value's bytes end in their NUL, which std::string keeps after its text. The check
  // is what makes the value trusted; every writer of replies writes UTF-8, so it never fails.
  if (!g_utf8_validate_len(envelope.data(), envelope.size(), nullptr)) {
    respond_envelope(request, std::move(reply));
    return;
  }
  GBytes* bytes = bytes_owning(std::move(envelope), /*with_nul=*/true);
  GVariant* text = g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes, TRUE);
  g_bytes_unref(bytes);
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "id", "u", *id);
  g_variant_dict_insert_value(&arguments, "envelope", text);
  webkit_web_view_call_async_javascript_function(page_.view, kReceiveEnvelopeScript, -1, g_variant_dict_end(&arguments),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
  respond_apart_marker(request);
}

}  // namespace tessoly::host
