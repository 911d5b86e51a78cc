/*
 * Picks the per-user settings folder from the environment and builds file paths under it; when no
 * folder can be determined, the error appears only once a path is asked for.
 */
#include <cstdlib>

#include "platform/app_data_dir.hpp"

namespace tessoly::platform {

AppDataDir AppDataDir::from_environment() {
  // Only an absolute XDG_CONFIG_HOME counts; a relative one is to be ignored.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
    return AppDataDir(std::filesystem::path(config) / kAppIdentifier);
  }
  // Also reached when XDG_CONFIG_HOME is empty: HOME=/home/u gives
  // /home/u/.config/com.tessoly.app.
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    return AppDataDir(std::filesystem::path(home) / ".config" / kAppIdentifier);
  }
  return AppDataDir(std::nullopt);
}

Result<std::filesystem::path, std::string> AppDataDir::folder() const {
  if (!folder_) return fail(std::string("cannot determine the application data folder"));
  return *folder_;
}

Result<std::filesystem::path, std::string> AppDataDir::file(const std::string& name) const {
  auto dir = folder();
  if (!dir) return fail(dir.error());
  return *dir / name;
}

}  // namespace tessoly::platform
