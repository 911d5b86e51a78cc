#pragma once
// Opens a URL or file with the desktop's default handler, never through a command shell.

#include <string>

#include "core/result.hpp"

namespace tessoly::platform {

class ShellOpener {
 public:
  virtual ~ShellOpener() = default;
  virtual Status<std::string> open_uri(const std::string& uri) = 0;
};

// GIO's default-handler launch.
class GioShellOpener final : public ShellOpener {
 public:
  Status<std::string> open_uri(const std::string& uri) override;
};

}  // namespace tessoly::platform
