#include "services/gist_cache/gist_cache.hpp"

#include <atomic>
#include <mutex>

#include "core/log.hpp"
#include "platform/app_data_dir.hpp"
#include "services/stored_record/record_reader.hpp"
#include "services/stored_record/stored_file.hpp"

namespace tessoly {
namespace {

using namespace stored_record;

constexpr const char* kLogTarget = "tessoly::services::gist_cache";

ReadResult<CachedGistFile> read_cached_file(const JsonNode& node) {
  CachedGistFile file;
  ObjectReader fields(node);
  fields.required("filename", file.filename, read_text);
  fields.required("content", file.content, read_text);
  fields.required("size", file.size, read_u64);
  return fields.finish(std::move(file));
}

ReadResult<CachedGist> read_cached_gist(const JsonNode& node) {
  CachedGist gist;
  ObjectReader fields(node);
  fields.required("id", gist.id, read_text);
  fields.required("description", gist.description, read_text);
  fields.required("public", gist.is_public, read_flag);
  fields.required("files", gist.files, map_of(read_cached_file));
  fields.required("remoteUpdatedAt", gist.remote_updated_at, read_number);
  fields.required("localUpdatedAt", gist.local_updated_at, read_number);
  fields.required("dirty", gist.dirty, read_flag);
  fields.optional("tooLargeFiles", gist.too_large_files, list_of(read_text));
  return fields.finish(std::move(gist));
}

ReadResult<GistCache> read_gist_cache(const JsonNode& node) {
  GistCache cache;
  ObjectReader fields(node);
  fields.required("gists", cache.gists, map_of(read_cached_gist));
  fields.optional("lastSynced", cache.last_synced, read_nullable_number);
  return fields.finish(std::move(cache));
}

// An ordered object is a vector of pairs with const keys: growing it copies every value
// already in it, texts and all, unless its room is made first.
nlohmann::ordered_json object_with_room(std::size_t members) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object.get_ref<nlohmann::ordered_json::object_t&>().reserve(members);
  return object;
}

// The records take the texts over: a cache of many megabytes is not held twice while saved.
nlohmann::ordered_json take_record(CachedGistFile&& file) {
  nlohmann::ordered_json record = object_with_room(3);
  record["filename"] = std::move(file.filename);
  record["content"] = std::move(file.content);
  record["size"] = file.size;
  return record;
}

nlohmann::ordered_json take_record(CachedGist&& gist) {
  nlohmann::ordered_json files = object_with_room(gist.files.size());
  for (auto& [name, file] : gist.files) files[name] = take_record(std::move(file));
  nlohmann::ordered_json record = object_with_room(8);
  record["id"] = std::move(gist.id);
  record["description"] = std::move(gist.description);
  record["public"] = gist.is_public;
  record["files"] = std::move(files);
  record["remoteUpdatedAt"] = gist.remote_updated_at;
  record["localUpdatedAt"] = gist.local_updated_at;
  record["dirty"] = gist.dirty;
  // Only when there are any: a cache without such files keeps the record it always had.
  if (!gist.too_large_files.empty()) record["tooLargeFiles"] = std::move(gist.too_large_files);
  return record;
}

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
  auto cache = read_record_text(text, read_gist_cache);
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

nlohmann::ordered_json take_record(GistCache&& cache) {
  nlohmann::ordered_json gists = object_with_room(cache.gists.size());
  for (auto& [id, gist] : cache.gists) {
    gists[id] = take_record(std::move(gist));
    gist = CachedGist{};  // its files' map goes now rather than with the whole cache
  }
  nlohmann::ordered_json record = object_with_room(2);
  record["gists"] = std::move(gists);
  record["lastSynced"] = cache.last_synced ? nlohmann::ordered_json(*cache.last_synced) : nlohmann::ordered_json(nullptr);
  return record;
}

nlohmann::ordered_json to_ordered_json(const GistCache& cache) { return take_record(GistCache(cache)); }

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
  const auto record = take_record(std::move(cache));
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
