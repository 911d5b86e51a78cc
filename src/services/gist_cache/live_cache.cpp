/*
 * Runs changes on the live cache inside `gist_cache.with` and hands out copies of it. The
 * generation is drawn before `change` runs, so that the change can record it in the entries it
 * touches.
 */
#include "services/gist_cache/live_cache.hpp"

#include <optional>

#include "state/app_state.hpp"

namespace tessoly {

bool change_live_cache(AppState& state, const platform::AppDataDir& dirs, WhenNoCache when_none,
                       const std::function<bool(GistCache& cache, std::uint64_t generation)>& change) {
  std::optional<GistCache> copy;
  std::uint64_t generation = 0;
  const bool held = state.gist_cache.with([&](std::optional<GistCache>& cache) {
    if (!cache) {
      if (when_none == WhenNoCache::Fail) return false;
      cache = GistCache{};
    }
    generation = next_gist_cache_generation();
    if (change(*cache, generation)) copy = *cache;
    return true;
  });
  if (copy) (void)save_gist_cache(dirs, std::move(*copy), generation);
  // True even when `change` answered false: it tells whether a cache was there, not whether one
  // was saved.
  return held;
}

GistCache take_working_copy(AppState& state) {
  return state.gist_cache.with([](std::optional<GistCache>& cache) {
    if (!cache) cache = GistCache{};
    return *cache;
  });
}

}  // namespace tessoly
