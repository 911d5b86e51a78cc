#pragma once
// The page's files, compiled into the executable (generated at build time).

#include <string_view>
#include <vector>

namespace tessoly {

struct EmbeddedAsset {
  std::string_view path;  // with a leading "/", e.g. "/index.js"
  std::string_view mime;
  std::string_view bytes;
};

std::vector<EmbeddedAsset> embedded_assets();

// "'sha256-…'" of the inline theme script of index.html, for the policy's script-src.
std::string_view inline_script_hash();

}  // namespace tessoly
