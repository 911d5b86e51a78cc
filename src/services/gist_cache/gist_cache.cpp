#include "services/gist_cache/gist_cache.hpp"

#include <atomic>
#include <mutex>

#include "core/log.hpp"
#include "platform/app_data_dir.hpp"
#include "services/stored_record/record_schema.hpp"
#include "services/stored_record/stored_file.hpp"

namespace tessoly {
namespace {

using namespace stored_record;

constexpr const char* kLogTarget = "tessoly::services::gist_cache";

constexpr auto kCachedFileSchema = record_schema(
    field("filename", &CachedGistFile::filename),
    field("content", &CachedGistFile::content),
    field("size", &CachedGistFile::size));

// Neither `revision` nor `sync_error` is stored.
constexpr auto kCachedGistSchema = record_schema(
    field("id", &CachedGist::id),
    field("description", &CachedGist::description),
    field("public", &CachedGist::is_public),
    field("files", &CachedGist::files, Presence::Required, map_of_records(kCachedFileSchema)),
    field("remoteUpdatedAt", &CachedGist::remote_updated_at),
    field("localUpdatedAt", &CachedGist::local_updated_at),
    field("dirty", &CachedGist::dirty),
    // Only when there are any: a cache without such files keeps the record it always had.
    field("tooLargeFiles", &CachedGist::too_large_files, Presence::WhenNotEmpty));

// A missing `lastSynced` is written as null.
constexpr auto kGistCacheSchema = record_schema(
    field("gists", &GistCache::gists, Presence::Required, map_of_records(kCachedGistSchema)),
    field("lastSynced", &GistCache::last_synced, Presence::Defaulted));

// Every save goes through the one temporary file name, so two at once would mix their text.
// Under the same lock: the generation last written to each cache file.
struct SaveLedger {
  std::mutex lock;
  std::map<std::filesystem::path, std::uint64_t> last_written;
};

SaveLedger& save_ledger() {
  static SaveLedger ledger;
  return ledger;
}

std::atomic<std::uint64_t>& generation_counter() {
  static std::atomic<std::uint64_t> counter{0};
  return counter;
}

}  // namespace

Result<std::filesystem::path, std::string> gist_cache_path(const platform::AppDataDir& dirs) {
  return dirs.file(kGistCacheFileName);
}

std::optional<GistCache> parse_gist_cache(std::string_view text) {
  auto cache = read_record_text(text, kGistCacheSchema);
  if (!cache) return std::nullopt;
  return std::move(cache.value());
}

GistCache load_gist_cache(const platform::AppDataDir& dirs) {
  const auto path = gist_cache_path(dirs);
  const auto text = path ? read_text_file(*path) : std::nullopt;
  if (!text) {
    log::target(kLogTarget).debug("No gist cache file found, using empty cache");
    return {};
  }
  // An invalid file gives an empty cache without a word and is left on disk as it is.
  return parse_gist_cache(*text).value_or(GistCache{});
}

nlohmann::ordered_json to_ordered_json(const GistCache& cache) { return kGistCacheSchema.write(cache); }

std::uint64_t next_gist_cache_generation() { return ++generation_counter(); }

Status<std::string> save_gist_cache(const platform::AppDataDir& dirs, const GistCache& cache) {
  return save_gist_cache(dirs, cache, next_gist_cache_generation());
}

Status<std::string> save_gist_cache(const platform::AppDataDir& dirs, const GistCache& cache,
                                    std::uint64_t generation) {
  return save_gist_cache(dirs, GistCache(cache), generation);
}

Status<std::string> save_gist_cache(const platform::AppDataDir& dirs, GistCache&& cache, std::uint64_t generation) {
  auto path = gist_cache_path(dirs);
  if (!path) return fail(std::move(path.error()));
  // The record takes the texts over: a cache of many megabytes is not held twice while saved.
  const auto record = kGistCacheSchema.write(std::move(cache));
  SaveLedger& ledger = save_ledger();
  std::lock_guard lock(ledger.lock);
  std::uint64_t& last_written = ledger.last_written[*path];
  if (generation < last_written) return done;
  auto saved = save_json_record(*path, record, FileAccess::OwnerOnly);
  if (saved) last_written = generation;
  return saved;
}

nlohmann::ordered_json to_list_entry(const CachedGist& gist) {
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const auto& [key, file] : gist.files) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["filename"] = file.filename;
    entry["size"] = file.size;
    files.push_back(std::move(entry));
  }
  nlohmann::ordered_json entry = nlohmann::ordered_json::object();
  entry["id"] = gist.id;
  entry["description"] = gist.description;
  entry["public"] = gist.is_public;
  entry["fileCount"] = gist.files.size();
  entry["files"] = std::move(files);
  entry["updatedAt"] = gist.remote_updated_at;
  entry["syncedAt"] = gist.local_updated_at;
  entry["dirty"] = gist.dirty;
  entry["tooLargeFiles"] = gist.too_large_files;
  entry["syncError"] = gist.sync_error ? nlohmann::ordered_json(*gist.sync_error) : nlohmann::ordered_json(nullptr);
  return entry;
}

}  // namespace tessoly
