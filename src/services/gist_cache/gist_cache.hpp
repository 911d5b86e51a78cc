#pragma once
// The local gist cache: its records, the cache file and how it is read and written.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace tessoly {

namespace platform {
class AppDataDir;
}

// The cache's file in the application data folder.
inline constexpr const char* kGistCacheFileName = "gists-cache.json";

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
  // Not stored: the save generation of the last change to the live entry, so that a sync can
  // tell whether the entry it copied is still the live one when it puts its work back.
  std::uint64_t revision = 0;
  // Files GitHub holds that are too large to fetch. They are not cached, so a push, naming
  // only the cached files, leaves them as they are on GitHub. Stored when there are any.
  std::vector<std::string> too_large_files{};
  // Not stored: why the last sync could not bring this gist across; none when it could.
  std::optional<std::string> sync_error{};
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
// same time are written one after the other, never mixed in the shared temporary file. The
// file and the temporary file are the owner's alone (secret gists are held in clear), and so
// is the folder when the save creates it.
Status<std::string> save_gist_cache(const platform::AppDataDir& dirs, const GistCache& cache);

// The next save generation. Taken under the `gist_cache` lock together with the copy to save,
// so generations follow the order of the copies.
std::uint64_t next_gist_cache_generation();

// As above for a copy of generation `generation`: a copy older than the last one written is
// skipped (a later copy has already landed), which is success.
Status<std::string> save_gist_cache(const platform::AppDataDir& dirs, const GistCache& cache,
                                    std::uint64_t generation);
// The same, taking the copy's texts over instead of copying them once more.
Status<std::string> save_gist_cache(const platform::AppDataDir& dirs, GistCache&& cache, std::uint64_t generation);

// The page's record of one gist: `id`, `description`, `public`, `fileCount`, `files`
// ({`filename`, `size`} each), `updatedAt`, `syncedAt`, `dirty`, so that the page can
// show an edit that no sync has carried to GitHub yet, then `tooLargeFiles` and `syncError`
// (text or null), so that it can show what a sync could not bring across.
nlohmann::ordered_json to_list_entry(const CachedGist& gist);

}  // namespace tessoly
