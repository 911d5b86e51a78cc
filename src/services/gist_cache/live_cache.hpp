#pragma once
// Changing the one live gist cache of `AppState`: the change and the copy to save happen under
// its lock, the save after the lock is released, and each copy carries the save generation it
// was taken with, so overlapping saves land in the order of their copies.

#include <cstdint>
#include <functional>

#include "services/gist_cache/gist_cache.hpp"

namespace tessoly {

struct AppState;

enum class WhenNoCache { Fail, StoreEmpty };

// Runs `change(cache, generation)` on the live cache under its lock; when it answers true, a
// copy taken in the same lock is saved (a failed save is ignored). Answers false without
// calling `change` when no cache is held and `when_none` is Fail.
bool change_live_cache(AppState& state, const platform::AppDataDir& dirs, WhenNoCache when_none,
                       const std::function<bool(GistCache& cache, std::uint64_t generation)>& change);

// A full copy of the live cache, storing an empty cache first when none is held.
GistCache take_working_copy(AppState& state);

}  // namespace tessoly
