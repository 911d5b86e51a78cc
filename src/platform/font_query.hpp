#pragma once
// The installed font families, straight from the system's font configuration.

#include <string>
#include <vector>

#include "core/result.hpp"

namespace tessoly::platform {

class FontQuery {
 public:
  virtual ~FontQuery() = default;
  // May be slow; called on a thread of its own.
  virtual Result<std::vector<std::string>, std::string> installed_families() = 0;
};

// fontconfig.
class FontconfigFontQuery final : public FontQuery {
 public:
  Result<std::vector<std::string>, std::string> installed_families() override;
};

}  // namespace tessoly::platform
