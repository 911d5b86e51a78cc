#pragma once
// The pictures the preview shows from disk ("asset://localhost/<encoded absolute path>"):
// only image files inside the open workspace folder are served.

#include <optional>
#include <string>
#include <string_view>

#include "state/app_state.hpp"

namespace tessoly {

struct WorkspaceImage {
  std::string mime;
  std::string bytes;
};

// The picture for a request path (the part after the host, still percent-encoded), or
// nothing when it is not an image inside the open workspace.
std::optional<WorkspaceImage> load_workspace_image(AppState& state, std::string_view request_path);

// The MIME type of a picture by its extension, or nothing for other files.
std::optional<std::string> image_mime_type(std::string_view path);

// Decodes %XX escapes; nothing for a malformed escape or an encoded NUL.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace tessoly
