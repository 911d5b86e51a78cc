#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace tessoly::host {

void respond_not_found(WebKitURISchemeRequest* request);
void respond_stream(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length, const std::string& mime,
                    const std::string& policy, const char* allowed_origin = nullptr);
void respond_bytes(WebKitURISchemeRequest* request, GBytes* bytes, const std::string& mime,
                   const std::string& policy, const char* allowed_origin = nullptr);

}  // namespace tessoly::host
