/*
 * Hands a URI to the desktop's default application; a failed launch comes back as text.
 */
#include <gio/gio.h>

#include "platform/shell_opener.hpp"

namespace tessoly::platform {

Status<std::string> GioShellOpener::open_uri(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    // Copied before the error that owns the message is freed.
    std::string text = error ? error->message : "could not open " + uri;
    if (error) g_error_free(error);
    return fail(std::move(text));
  }
  return done;
}

}  // namespace tessoly::platform
