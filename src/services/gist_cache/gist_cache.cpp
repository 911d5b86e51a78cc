#include "services/gist_cache/gist_cache.hpp"

#include "platform/app_data_dir.hpp"

namespace tessoly {

// Placeholders until the cache reader is built.
Result<std::filesystem::path, std::string> gist_cache_path(const platform::AppDataDir& dirs) {
  return dirs.file("gists-cache.json");
}

GistCache load_gist_cache(const platform::AppDataDir& dirs) { return {}; }

std::optional<GistCache> parse_gist_cache(std::string_view text) { return std::nullopt; }

}  // namespace tessoly
