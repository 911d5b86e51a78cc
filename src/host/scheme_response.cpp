/*
 * Builds the answers that scheme handlers give to WebKit: an error, or a 200 response read from a
 * stream. respond_bytes wraps its bytes in a memory stream and hands that to respond_stream, which
 * sets the headers. The caller keeps its own reference to the bytes or stream and drops it after
 * the call.
 */
#include "host/scheme_response.hpp"

namespace tessoly::host {

GBytes* bytes_owning(std::string text, bool with_nul) {
  // The pointer is read from the heap string after the move, because a short text sits inside the
  // string object itself. "abc" gives 3 bytes, or 4 with the NUL.
  auto* owned = new std::string(std::move(text));
  return g_bytes_new_with_free_func(owned->data(), owned->size() + (with_nul ? 1 : 0),
                                    +[](gpointer data) { delete static_cast<std::string*>(data); }, owned);
}

void respond_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  // The error is only lent to WebKit, so it stays ours to free.
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void respond_stream(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length, const std::string& mime,
                    const std::string& policy, const char* allowed_origin) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  // The headers replace the response's own, so the content type goes in them as well.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  if (!policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  // Left out when null; script from another origin then cannot read the answer.
  if (allowed_origin) soup_message_headers_append(headers, "Access-Control-Allow-Origin", allowed_origin);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void respond_bytes(WebKitURISchemeRequest* request, GBytes* bytes, const std::string& mime,
                   const std::string& policy, const char* allowed_origin) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  respond_stream(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)), mime, policy, allowed_origin);
  g_object_unref(stream);
}

}  // namespace tessoly::host
