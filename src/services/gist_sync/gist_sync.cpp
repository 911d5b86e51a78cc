#include "services/gist_sync/gist_sync.hpp"

#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/emit.hpp"
#include "core/log.hpp"
#include "services/gist_cache/gist_time.hpp"
#include "services/gist_cache/live_cache.hpp"
#include "services/gist_client/gist_texts.hpp"
#include "services/github_auth/github_auth.hpp"
#include "services/stored_record/record_schema.hpp"

namespace tessoly {
namespace {

using namespace gist_client;

constexpr const char* kLogTarget = "tessoly::services::gist_sync";
// Differences up to this are the same instant: GitHub's times are whole seconds, ours whole
// milliseconds, and a round trip through a double must not read as a change.
constexpr double kSameTimeMs = 1.0;

bool is_not_found(const AppError& error) { return error == AppError::github_api(gist_texts::kNotFound); }

// The files of a cached gist as a push sends them.
std::map<std::string, std::optional<std::string>> files_to_push(const CachedGist& gist) {
  std::map<std::string, std::optional<std::string>> files;
  for (const auto& [key, file] : gist.files) files.emplace(key, file.content);
  return files;
}

// The cached gist after GitHub took it: its times become GitHub's, its files stay.
CachedGist pushed(CachedGist gist, const GitHubGistFull& reply) {
  gist.remote_updated_at = rfc3339_to_ms(reply.updated_at);
  gist.local_updated_at = gist.remote_updated_at;
  gist.dirty = false;
  return gist;
}

EntryChange change_from_push(const CachedGist& copied, const GitHubGistFull& reply) {
  CachedGist entry = pushed(copied, reply);
  const double remote_time = entry.remote_updated_at;
  return EntryChange{std::move(entry), copied.revision, remote_time};
}

void add_conflicts(const CachedGist& gist, std::vector<GistConflict>& conflicts) {
  for (const auto& [key, file] : gist.files) {
    conflicts.push_back({gist.id, key, gist.local_updated_at, gist.remote_updated_at});
  }
}

struct SyncRun {
  std::vector<GistConflict> conflicts;
  EntryChanges changes;
  // What the run could not do, one line a gist, in plan order; and each gist's own line.
  std::vector<std::string> failures;
  std::map<std::string, std::string> gist_errors;
  // GitHub refused the token: every later request would be refused too.
  bool token_refused = false;
};

// Logs the failure of one gist's action and keeps it for the answer and the gist's mark.
void record_failure(SyncRun& run, const char* warning, const std::string& gist_id, const AppError& error) {
  std::string line = fmt::format(fmt::runtime(warning), gist_id, error.message_text());
  log::target(kLogTarget).warn("{}", line);
  if (error == AppError::token_expired()) run.token_refused = true;
  run.gist_errors[gist_id] = line;
  run.failures.push_back(std::move(line));
}

// A gist taken without its files too large to fetch: listed, with their names for its mark,
// and named in the answer so that the sync does not read as complete.
void record_files_left_out(SyncRun& run, const char* warning, const CachedGist& entry) {
  if (entry.too_large_files.empty()) return;
  std::string reason = fmt::format(fmt::runtime(gist_texts::kFilesTooLarge), fmt::join(entry.too_large_files, ", "));
  std::string line = fmt::format(fmt::runtime(warning), entry.id, reason);
  log::target(kLogTarget).warn("{}", line);
  run.failures.push_back(std::move(line));
}

// One action on the working copy; a failed request is recorded and the run goes on.
void carry_out(HttpClient& client, const std::string& token, const GistCache& working, const SyncAction& action,
               SyncRun& run) {
  const auto cached = working.gists.find(action.gist_id);
  const CachedGist* entry = cached == working.gists.end() ? nullptr : &cached->second;
  const std::optional<std::uint64_t> copied_at = entry ? std::optional(entry->revision) : std::nullopt;
  switch (action.kind) {
    case SyncKind::UpToDate:
      return;
    case SyncKind::Pull:
    case SyncKind::FetchNew: {
      const char* warning = action.kind == SyncKind::Pull ? gist_texts::kPullFailed : gist_texts::kFetchNewFailed;
      auto fetched = fetch_whole_gist(client, token, action.gist_id);
      if (!fetched) return record_failure(run, warning, action.gist_id, fetched.error());
      record_files_left_out(run, warning, *fetched);
      run.changes[action.gist_id] = EntryChange{std::move(fetched.value()), copied_at, std::nullopt};
      return;
    }
    case SyncKind::Push: {
      if (!entry) return;
      auto reply = update_gist(client, token, action.gist_id, files_to_push(*entry), entry->description);
      if (!reply) return record_failure(run, gist_texts::kPushFailed, action.gist_id, reply.error());
      run.changes[action.gist_id] = change_from_push(*entry, *reply);
      return;
    }
    case SyncKind::Conflict:
      if (entry) add_conflicts(*entry, run.conflicts);
      return;
    case SyncKind::DropLocal:
      run.changes[action.gist_id] = EntryChange{std::nullopt, copied_at, std::nullopt};
      return;
  }
}

// Every listed gist bears the verdict of this sync: its failure, or none.
void mark_sync_errors(GistCache& live, const std::map<std::string, std::string>& gist_errors) {
  for (auto& [id, gist] : live.gists) {
    const auto error = gist_errors.find(id);
    gist.sync_error = error == gist_errors.end() ? std::nullopt : std::optional(error->second);
  }
}

// A refused token is no use to anyone: the user is signed out and told why.
AppError signed_out_if_refused(App& app, AppError error) {
  if (error == AppError::token_expired()) (void)github_auth::sign_out(app);
  return error;
}

// What the page is told of a conflict; it never sends one back.
constexpr auto kConflictSchema = stored_record::record_schema(
    stored_record::field("gistId", &GistConflict::gist_id),
    stored_record::field("filename", &GistConflict::filename),
    stored_record::field("localUpdatedAt", &GistConflict::local_updated_at),
    stored_record::field("remoteUpdatedAt", &GistConflict::remote_updated_at));

std::string joined_lines(const std::vector<std::string>& lines) { return fmt::format("{}", fmt::join(lines, "\n")); }

}  // namespace

nlohmann::ordered_json to_json(const GistConflict& conflict) { return kConflictSchema.write(conflict); }

AppResult<RemoteListing> list_all_gists(HttpClient& client, const std::string& token) {
  RemoteListing listing;
  for (unsigned page = 1;; ++page) {
    auto gists = list_gists_page(client, token, page);
    if (!gists) return fail(std::move(gists.error()));
    const bool full = gists->size() >= kGistsPerPage;
    listing.gists.insert(listing.gists.end(), std::make_move_iterator(gists->begin()),
                         std::make_move_iterator(gists->end()));
    if (!full) return listing;
    if (page == kMaxListPages) {
      listing.complete = false;
      return listing;
    }
  }
}

bool remote_time_changed(double remote_ms, double cached_ms) {
  // A NaN makes the comparison false, which reads as unchanged.
  return std::fabs(remote_ms - cached_ms) > kSameTimeMs;
}

std::vector<SyncAction> plan_sync(const GistCache& working, const RemoteListing& listing) {
  std::unordered_map<std::string, const GitHubGistSummary*> remote;
  for (const auto& summary : listing.gists) remote[summary.id] = &summary;

  std::vector<SyncAction> plan;
  for (const auto& [id, gist] : working.gists) {
    const auto listed = remote.find(id);
    if (listed == remote.end()) {
      // Past the page limit a gist is not known to be gone; a dirty one keeps its edits and is
      // the user's to settle.
      if (!listing.complete) {
        plan.push_back({SyncKind::UpToDate, id});
      } else {
        plan.push_back({gist.dirty ? SyncKind::Conflict : SyncKind::DropLocal, id});
      }
      continue;
    }
    const bool changed = remote_time_changed(rfc3339_to_ms(listed->second->updated_at), gist.remote_updated_at);
    if (gist.dirty) {
      plan.push_back({changed ? SyncKind::Conflict : SyncKind::Push, id});
    } else {
      plan.push_back({changed ? SyncKind::Pull : SyncKind::UpToDate, id});
    }
  }
  std::set<std::string_view> fetched;
  for (const auto& summary : listing.gists) {
    if (working.gists.contains(summary.id) || !fetched.insert(summary.id).second) continue;
    plan.push_back({SyncKind::FetchNew, summary.id});
  }
  return plan;
}

CachedGist entry_from_github(const std::string& id, const GitHubGistFull& gist) {
  CachedGist entry;
  entry.id = id;
  entry.description = gist.description.value_or("");
  entry.is_public = gist.is_public;
  for (const auto& [key, file] : gist.files) {
    entry.files.emplace(key, CachedGistFile{file.filename, file.content.value_or(""), file.size});
  }
  entry.remote_updated_at = rfc3339_to_ms(gist.updated_at);
  entry.local_updated_at = entry.remote_updated_at;
  entry.dirty = false;
  return entry;
}

AppResult<CachedGist> fetch_whole_gist(HttpClient& client, const std::string& token, const std::string& id) {
  auto gist = get_gist(client, token, id);
  if (!gist) return fail(std::move(gist.error()));
  std::vector<std::string> too_large;
  for (auto& [key, file] : gist->files) {
    if (!file.truncated.value_or(false)) continue;
    if (!file.raw_url) return fail(AppError::message("File " + key + " is truncated and has no raw_url"));
    auto whole = fetch_raw_text(client, *file.raw_url);
    if (!whole && whole.error().too_large) {
      too_large.push_back(key);
      continue;
    }
    if (!whole) return fail(AppError::network(std::move(whole.error().text)));
    file.content = std::move(whole.value());
  }
  for (const std::string& key : too_large) gist->files.erase(key);
  CachedGist entry = entry_from_github(id, *gist);
  entry.too_large_files = std::move(too_large);
  return entry;
}

void put_back(GistCache& live, EntryChanges&& changes, std::uint64_t generation) {
  for (auto& [id, change] : changes) {
    const auto current = live.gists.find(id);
    if (!change.copied_at) {
      // Added by the run: a gist created meanwhile under the same id is the newer one.
      if (current == live.gists.end() && change.entry) {
        change.entry->revision = generation;
        live.gists.emplace(id, std::move(*change.entry));
      }
      continue;
    }
    if (current == live.gists.end()) continue;  // deleted meanwhile
    if (current->second.revision != *change.copied_at) {
      // Edited meanwhile: the edit stays and stays dirty. A push it raced still moved GitHub's
      // time, which the entry must know or the next sync sees a conflict with itself.
      if (change.pushed_remote_time) current->second.remote_updated_at = *change.pushed_remote_time;
      continue;
    }
    if (!change.entry) {
      live.gists.erase(current);
      continue;
    }
    current->second = std::move(*change.entry);
    current->second.revision = generation;
  }
}

AppResult<std::vector<GistConflict>> sync_gists(App& app) {
  auto token = github_auth::require_token(app.state);
  if (!token) return fail(std::move(token.error()));
  auto client = build_http_client(app.tasks.stop_token());
  if (!client) return fail(std::move(client.error()));
  auto listing = list_all_gists(*client, *token);
  if (!listing) return fail(signed_out_if_refused(app, std::move(listing.error())));

  SyncRun run;
  {
    // Dropped before the work is put back: a second copy of every gist need not outlive it.
    const GistCache working = take_working_copy(app.state);
    const std::stop_token closing = app.tasks.stop_token();
    for (const SyncAction& action : plan_sync(working, *listing)) {
      // The window is closing, or GitHub refused the token: keep what is done.
      if (closing.stop_requested() || run.token_refused) break;
      carry_out(*client, *token, working, action, run);
    }
  }

  const double synced_at = now_ms();
  change_live_cache(app.state, app.data_dir, WhenNoCache::StoreEmpty, [&](GistCache& live, std::uint64_t generation) {
    put_back(live, std::move(run.changes), generation);
    mark_sync_errors(live, run.gist_errors);
    live.last_synced = synced_at;
    return true;
  });
  if (run.token_refused) (void)github_auth::sign_out(app);
  (void)emit(app.host, "gist:synced", nullptr);
  // What went through is in the cache; what did not is the answer. A sync that failed for
  // some gists is a failed sync, though the conflicts it met wait for the next one.
  if (!run.failures.empty()) return fail(AppError::message(joined_lines(run.failures)));
  return std::move(run.conflicts);
}

AppStatus resolve_gist_conflict(App& app, const std::string& gist_id, bool keep_local) {
  auto token = github_auth::require_token(app.state);
  if (!token) return fail(std::move(token.error()));
  auto client = build_http_client(app.tasks.stop_token());
  if (!client) return fail(std::move(client.error()));

  const GistCache working = take_working_copy(app.state);
  const auto cached = working.gists.find(gist_id);
  const CachedGist* entry = cached == working.gists.end() ? nullptr : &cached->second;
  EntryChanges changes;
  if (keep_local) {
    if (!entry) return fail(AppError::message(gist_texts::kGistNotCached));
    auto reply = update_gist(*client, *token, gist_id, files_to_push(*entry), entry->description);
    if (!reply && is_not_found(reply.error())) {
      // Gone from GitHub: the kept side becomes a new gist with the same files.
      std::map<std::string, std::string> files;
      for (const auto& [key, file] : entry->files) files.emplace(key, file.content);
      auto created = create_gist(*client, *token, entry->description, entry->is_public, files);
      if (!created) return fail(signed_out_if_refused(app, std::move(created.error())));
      CachedGist recreated = pushed(*entry, *created);
      recreated.id = created->id;
      changes[gist_id] = EntryChange{std::nullopt, entry->revision, std::nullopt};
      changes[created->id] = EntryChange{std::move(recreated), std::nullopt, std::nullopt};
    } else if (!reply) {
      return fail(signed_out_if_refused(app, std::move(reply.error())));
    } else {
      changes[gist_id] = change_from_push(*entry, *reply);
    }
  } else {
    auto fetched = fetch_whole_gist(*client, *token, gist_id);
    if (!fetched && entry && is_not_found(fetched.error())) {
      changes[gist_id] = EntryChange{std::nullopt, entry->revision, std::nullopt};
    } else if (!fetched) {
      return fail(signed_out_if_refused(app, std::move(fetched.error())));
    } else {
      const auto copied_at = entry ? std::optional(entry->revision) : std::nullopt;
      changes[gist_id] = EntryChange{std::move(fetched.value()), copied_at, std::nullopt};
    }
  }
  change_live_cache(app.state, app.data_dir, WhenNoCache::StoreEmpty, [&](GistCache& live, std::uint64_t generation) {
    put_back(live, std::move(changes), generation);
    return true;
  });
  return done;
}

}  // namespace tessoly
