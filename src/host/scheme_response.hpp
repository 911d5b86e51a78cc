#pragma once
// Writing the answer to a request of one of the view's schemes. Every answer carries the same
// headers (no caching, no sniffing); the page's index adds its content security policy.

#include <webkit2/webkit2.h>

#include <string>

namespace tessoly::host {

// Bytes that own `text` (moved to the heap) until the last reference to them goes, so a large
// answer is handed on without a copy; `with_nul` counts the NUL std::string keeps after it.
GBytes* bytes_owning(std::string text, bool with_nul = false);

void respond_not_found(WebKitURISchemeRequest* request);
// `length` is the stream's byte count; `policy` is left out when empty.
void respond_stream(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length, const std::string& mime,
                    const std::string& policy, const char* allowed_origin = nullptr);
void respond_bytes(WebKitURISchemeRequest* request, GBytes* bytes, const std::string& mime,
                   const std::string& policy, const char* allowed_origin = nullptr);

}  // namespace tessoly::host
