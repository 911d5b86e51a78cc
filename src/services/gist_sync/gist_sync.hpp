#pragma once
// Bringing the gist cache and GitHub together on demand: list every gist, plan one action per
// gist, carry the actions out on a working copy, then put back what the run changed.
// Holds no lock across a request; logs only the per-gist warnings.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "services/gist_cache/gist_cache.hpp"
#include "services/gist_client/gist_client.hpp"

namespace tessoly {

enum class SyncKind { UpToDate, Pull, Push, Conflict, DropLocal, FetchNew };

struct SyncAction {
  SyncKind kind;
  std::string gist_id;
  bool operator==(const SyncAction&) const = default;
};

// One file of a gist changed on both sides (or changed here and gone from GitHub).
struct GistConflict {
  std::string gist_id;
  std::string filename;  // the key in the cached gist's files
  double local_updated_at = 0;
  double remote_updated_at = 0;
  bool operator==(const GistConflict&) const = default;
};

// {`gistId`, `filename`, `localUpdatedAt`, `remoteUpdatedAt`}.
nlohmann::ordered_json to_json(const GistConflict& conflict);

struct RemoteListing {
  std::vector<gist_client::GitHubGistSummary> gists;
  // False when the listing stopped at the page limit: gists past it are not gone from GitHub.
  bool complete = true;
};

// Every page of the account's gists, up to the page limit. Any failure fails the listing.
AppResult<RemoteListing> list_all_gists(gist_client::HttpClient& client, const std::string& token);

// GitHub's time differs from the cached one by more than 1 ms (a comparison with a NaN does not).
bool remote_time_changed(double remote_ms, double cached_ms);

// The actions of one sync, cached gists first in the cache's order, then new gists in listing
// order. A dirty gist missing from a complete listing is a Conflict (its edits are kept); an
// incomplete listing drops nothing.
std::vector<SyncAction> plan_sync(const GistCache& working, const RemoteListing& listing);

// The cached entry for GitHub's gist `id`.
CachedGist entry_from_github(const std::string& id, const gist_client::GitHubGistFull& gist);

// `get_gist` with every truncated file completed from its `raw_url`. A file too large to fetch
// is left out and named in `too_large_files`; any other failure fails the whole fetch, so a
// cut text never enters the cache.
AppResult<CachedGist> fetch_whole_gist(gist_client::HttpClient& client, const std::string& token,
                                       const std::string& id);

// What a run did to one entry, and what the entry was when the run copied it.
struct EntryChange {
  std::optional<CachedGist> entry;         // none: removed
  std::optional<std::uint64_t> copied_at;  // the revision copied; none: the run added the gist
  std::optional<double> pushed_remote_time;  // set by a successful push
};
using EntryChanges = std::map<std::string, EntryChange>;

// Puts a run's changes into the live cache: only where the live entry is still the one copied.
// An entry edited meanwhile stays as edited (a push it raced only updates its GitHub time), a
// gist deleted meanwhile stays deleted, one created meanwhile stays.
// The changes are consumed: their entries move into the cache.
void put_back(GistCache& live, EntryChanges&& changes, std::uint64_t generation);

// `gist_sync`: the conflicts, in plan order; or, when some gist could not be brought across, a
// Message naming each such gist on a line of its own (the cache holds what went through, and
// each gist its own failure). A token GitHub refuses signs the user out.
AppResult<std::vector<GistConflict>> sync_gists(App& app);

// `gist_resolve_conflict` (a refused token signs out here too): keep the cached side (pushed; re-created when GitHub no longer has
// it) or take GitHub's (dropped when GitHub no longer has it).
AppStatus resolve_gist_conflict(App& app, const std::string& gist_id, bool keep_local);

}  // namespace tessoly
