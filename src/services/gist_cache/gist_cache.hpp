#pragma once
// The local gist cache: its records, the cache file and how it is read and written.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace tessoly {

namespace platform {
class AppDataDir;
}

struct CachedGistFile {
  std::string filename;
  std::string content;
  std::uint64_t size = 0;
  bool operator==(const CachedGistFile&) const = default;
};

struct CachedGist {
  std::string id;
  std::string description;
  bool is_public = false;
  std::map<std::string, CachedGistFile> files;
  double remote_updated_at = 0;
  double local_updated_at = 0;
  bool dirty = false;
  bool operator==(const CachedGist&) const = default;
};

struct GistCache {
  std::map<std::string, CachedGist> gists;
  std::optional<double> last_synced;
  bool operator==(const GistCache&) const = default;
};

// The path of "gists-cache.json"; fails when the application data folder is unknown.
Result<std::filesystem::path, std::string> gist_cache_path(const platform::AppDataDir& dirs);

// Reads the cache file; never fails: a missing, unreadable or invalid file gives an empty cache.
GistCache load_gist_cache(const platform::AppDataDir& dirs);

// Parses the cache record; nothing when the text is not a valid cache.
std::optional<GistCache> parse_gist_cache(std::string_view text);

// The cache file's record: keys in their fixed order, a missing `lastSynced` as null.
nlohmann::ordered_json to_ordered_json(const GistCache& cache);

// Replaces "gists-cache.json" with `cache`; the failure's text otherwise. Saves made at the
// same time are written one after the other, never mixed in the shared temporary file.
Status<std::string> save_gist_cache(const platform::AppDataDir& dirs, const GistCache& cache);

}  // namespace tessoly
