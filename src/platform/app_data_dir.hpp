#pragma once
// The per-user application data folder, which holds "settings.json", "session.json" and
// "gists-cache.json". Resolving it creates nothing.

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace tessoly::platform {

inline constexpr const char* kAppIdentifier = "com.tessoly.app";

class AppDataDir {
 public:
  // $XDG_CONFIG_HOME (or ~/.config) joined with the application identifier.
  static AppDataDir from_environment();
  // A fixed folder (tests); nothing means the folder cannot be determined.
  explicit AppDataDir(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {}

  Result<std::filesystem::path, std::string> folder() const;
  Result<std::filesystem::path, std::string> file(const std::string& name) const;

 private:
  std::optional<std::filesystem::path> folder_;
};

}  // namespace tessoly::platform
