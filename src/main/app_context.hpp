#pragma once
// The fixed record the window host starts from: identity, window, page policy, icon and the
// embedded page assets.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "main/embedded_assets.hpp"

namespace tessoly {

struct WindowConfig {
  std::string label = "main";
  std::string title = "Tessoly";
  int width = 1200;
  int height = 800;
  int min_width = 800;
  int min_height = 600;
};

struct AppContext {
  std::string product_name = "Tessoly";
  std::string version = "2.7.1";
  std::string identifier = "com.tessoly.app";
  WindowConfig window;
  // Sent with "/index.html".
  std::string index_policy;
  // 32 x 32 RGBA.
  std::vector<unsigned char> icon_rgba;
  std::map<std::string, EmbeddedAsset, std::less<>> assets;

  const EmbeddedAsset* find_asset(std::string_view path) const;
};

inline constexpr int kIconSize = 32;

// The page's content security policy, with the inline theme script's digest in script-src.
// No style nonce: in WebKit a nonce turns off 'unsafe-inline' for style attributes, and the
// math and diagram renderers style their output through attributes.
std::string content_security_policy(std::string_view script_hash);

AppContext generate_context(const std::vector<EmbeddedAsset>& assets, std::string_view script_hash);

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
inline constexpr int kContextFailureStatus = 101;

// Runs `build` on a thread with an 8 MiB stack and waits for it. When the thread cannot be
// started or `build` fails, writes a message to standard error and ends the process (with
// status 101 for a failed build).
AppContext build_context_or_exit(const std::function<AppContext()>& build);

}  // namespace tessoly
