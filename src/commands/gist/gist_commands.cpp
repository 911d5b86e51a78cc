// The ten gist commands. Each runs off the main thread (the sign-in on a thread of its own),
// holds the `gist_cache` lock only for an in-memory change and its copy, and never logs a
// failure: the page gets it.

#include <fmt/format.h>

#include "commands/command_table.hpp"
#include "commands/families.hpp"
#include "core/emit.hpp"
#include "services/gist_cache/gist_time.hpp"
#include "services/gist_cache/live_cache.hpp"
#include "services/gist_client/gist_client.hpp"
#include "services/gist_client/gist_texts.hpp"
#include "services/gist_sync/gist_sync.hpp"
#include "services/github_auth/github_auth.hpp"

namespace tessoly {
namespace {

using Answer = AppResult<nlohmann::ordered_json>;

using github_auth::auth_status;

// The ordered object keeps the keys in the order they are set, and the sign-in test compares the
// event's text with exactly this order.
nlohmann::ordered_json device_code_info(const github_auth::DeviceCode& code) {
  nlohmann::ordered_json info = nlohmann::ordered_json::object();
  info["userCode"] = code.user_code;
  info["verificationUrl"] = code.verification_uri;
  info["expiresIn"] = code.expires_in;
  return info;
}

// --- Signing in and out ----------------------------------------------------------------

Answer gist_auth_status(App& app, const Args&) {
  // The token alone decides. A token can be held while the login is unknown, as after a restart,
  // and the username is then null.
  const bool signed_in = app.state.github_token.get().has_value();
  return auth_status(signed_in, app.state.github_user.get());
}

// Makes this sign-in the running one, stopping the one before it.
std::stop_source start_sign_in(AppState& state) {
  // Copies of a stop_source share one stop state. A stop asked through the copy kept in the state
  // therefore reaches the sign-in that works with the returned one.
  std::stop_source mine;
  if (auto earlier = state.running_sign_in.exchange(mine)) earlier->request_stop();
  return mine;
}

// Empties the slot only while it still holds this sign-in. Say A runs and B replaces it: when the
// stopped A gets here, the slot holds B, the comparison fails, and B can still be stopped by a
// later sign-in.
void end_sign_in(AppState& state, const std::stop_source& mine) {
  state.running_sign_in.with([&](std::optional<std::stop_source>& running) {
    if (running && *running == mine) running.reset();
  });
}

AppResult<github_auth::SignedIn> run_sign_in(App& app, const std::stop_source& mine) {
  // The same stop state goes to the HTTP client and to the device flow, so one stop covers both
  // the requests and the waits between polls.
  auto client = gist_client::build_http_client(mine.get_token());
  if (!client) return fail(std::move(client.error()));
  return github_auth::run_device_flow(*client, github_auth::steady_flow_clock(), mine.get_token(),
                                      [&](const github_auth::DeviceCode& code) {
                                        (void)emit(app.host, "gist:device-code", device_code_info(code));
                                      });
}

Answer gist_sign_in(App& app, const Args&) {
  // Must be declared before the stop callback, which holds a reference to it: locals are destroyed
  // in reverse order, so the callback is gone before the source. If the app is already stopping,
  // the callback runs inside its own constructor and the flow starts with a stop requested.
  std::stop_source mine = start_sign_in(app.state);
  // Closing the window ends the wait for the user at once.
  std::stop_callback on_shutdown(app.tasks.stop_token(), [&mine] { mine.request_stop(); });
  auto signed_in = run_sign_in(app, mine);
  // Done before the result is looked at, so a failed sign-in leaves the slot as empty as a
  // successful one.
  end_sign_in(app.state, mine);
  if (!signed_in) return fail(std::move(signed_in.error()));

  // The credential store first: when it fails, nothing of the sign-in is kept.
  if (auto stored = app.credentials.write(signed_in->token); !stored) {
    return fail(AppError::keychain(std::move(stored.error().text)));
  }
  app.state.github_token.set(signed_in->token);
  app.state.github_user.set(signed_in->login);
  // Built once, so the event and the reply carry the same status.
  const auto status = auth_status(true, signed_in->login);
  (void)emit_auth_changed(app.host, status);
  return status;
}

Answer gist_sign_out(App& app, const Args&) {
  if (auto signed_out = github_auth::sign_out(app); !signed_out) return fail(std::move(signed_out.error()));
  return nullptr;
}

// --- The cache alone -------------------------------------------------------------------

Answer gist_list(App& app, const Args&) {
  // The entries are built as separate JSON while the lock is held, so nothing in the answer points
  // into the cache. No cache gives an empty array here, whereas reading or writing a file without
  // one is an error.
  return app.state.gist_cache.with([](const std::optional<GistCache>& cache) {
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    if (cache) {
      for (const auto& [id, gist] : cache->gists) entries.push_back(to_list_entry(gist));
    }
    return entries;
  });
}

Answer gist_read_file(App& app, const Args& args) {
  auto gist_id = args.text("gistId");
  if (!gist_id) return fail(std::move(gist_id.error()));
  auto filename = args.text("filename");
  if (!filename) return fail(std::move(filename.error()));
  // The return type is spelled out because the branches return different types, a failure or a
  // JSON value.
  return app.state.gist_cache.with([&](const std::optional<GistCache>& cache) -> Answer {
    if (!cache) return fail(AppError::message(gist_texts::kNoGistCache));
    const auto gist = cache->gists.find(*gist_id);
    if (gist == cache->gists.end()) return fail(AppError::message(gist_texts::kGistNotCached));
    // The lookup goes by the map key, not by the name shown in the list. A file kept under
    // "key.md" with the shown name "shown.md" is found only as "key.md".
    const auto file = gist->second.files.find(*filename);
    if (file == gist->second.files.end()) return fail(AppError::message(gist_texts::kFileNotInGist));
    return nlohmann::ordered_json(file->second.content);
  });
}

Answer gist_write_file(App& app, const Args& args) {
  auto gist_id = args.text("gistId");
  if (!gist_id) return fail(std::move(gist_id.error()));
  auto filename = args.text("filename");
  if (!filename) return fail(std::move(filename.error()));
  auto content = args.text("content");
  if (!content) return fail(std::move(content.error()));

  CachedGistFile file{*filename, std::move(*content), 0};
  // Read from the file, since the argument's text has been moved into it. It counts bytes, so a
  // single "é" in UTF-8 gives 2.
  file.size = file.content.size();
  const double written_at = now_ms();
  // Tells a missing gist from a missing cache. The change below can return false, meaning nothing
  // was changed, and `held` is still true as long as there was a cache.
  bool found = false;
  const bool held =
      change_live_cache(app.state, app.data_dir, WhenNoCache::Fail, [&](GistCache& cache, std::uint64_t generation) {
        const auto gist = cache.gists.find(*gist_id);
        if (gist == cache.gists.end()) return false;
        found = true;
        // Replaces the whole entry, shown name included, or adds a new one. The gist is marked
        // dirty even when the text is the same as before.
        gist->second.files.insert_or_assign(*filename, std::move(file));
        gist->second.dirty = true;
        gist->second.local_updated_at = written_at;
        gist->second.revision = generation;
        return true;
      });
  // Asked first, because without a cache the lambda has not set `found` either, and the second
  // text would then be the wrong one.
  if (!held) return fail(AppError::message(gist_texts::kNoGistCache));
  if (!found) return fail(AppError::message(gist_texts::kGistNotCached));
  return nullptr;
}

// --- Changing GitHub -------------------------------------------------------------------

struct Connection {
  std::string token;
  gist_client::HttpClient client;
};

// The token first, then the client: without a token nothing is built or sent.
AppResult<Connection> connect(App& app) {
  auto token = github_auth::require_token(app.state);
  if (!token) return fail(std::move(token.error()));
  // Bound to the app's stop token, so shutting down can end a request made with this client. A
  // sign-in uses its own stop source instead.
  auto client = gist_client::build_http_client(app.tasks.stop_token());
  if (!client) return fail(std::move(client.error()));
  return Connection{std::move(*token), std::move(client.value())};
}

// The cache entry of a gist just created: GitHub's time on both sides, so that an edit made
// before the next sync is a push and not a conflict with the gist's own creation.
CachedGist created_entry(const gist_client::GitHubGistFull& reply, const std::string& filename, std::string content) {
  CachedGist entry;
  entry.id = reply.id;
  // The description is optional in the reply; a missing one becomes empty text.
  entry.description = reply.description.value_or("");
  entry.is_public = reply.is_public;
  // The create request sends a single file, so the first file of the reply is the one meant. The
  // size is the one GitHub reports, or 0 if the reply lists no files.
  const std::uint64_t size = reply.files.empty() ? 0 : reply.files.begin()->second.size;
  // Map key and shown name are both the requested name, so later reads and writes find the file
  // under it.
  entry.files.emplace(filename, CachedGistFile{filename, std::move(content), size});
  entry.remote_updated_at = rfc3339_to_ms(reply.updated_at);
  entry.local_updated_at = entry.remote_updated_at;
  entry.dirty = false;
  return entry;
}

Answer gist_create(App& app, const Args& args) {
  auto description = args.text("description");
  if (!description) return fail(std::move(description.error()));
  auto is_public = args.flag("public");
  if (!is_public) return fail(std::move(is_public.error()));
  auto filename = args.text("filename");
  if (!filename) return fail(std::move(filename.error()));
  auto content = args.text("content");
  if (!content) return fail(std::move(content.error()));

  // Comes after the argument checks, so a bad argument never costs a request.
  auto connection = connect(app);
  if (!connection) return fail(std::move(connection.error()));
  auto reply = gist_client::create_gist(connection->client, connection->token, *description, *is_public,
                                        {{*filename, *content}});
  if (!reply) return fail(std::move(reply.error()));

  // The request was given `*content` without a move, so the text is still whole and can be moved
  // into the entry now.
  CachedGist entry = created_entry(*reply, *filename, std::move(*content));
  // Taken before the entry is moved into the cache; afterwards there would be nothing left to
  // describe.
  const auto list_entry = to_list_entry(entry);
  // The result is not used: by now the gist exists on GitHub, so the command answers with it
  // whatever becomes of the cache.
  change_live_cache(app.state, app.data_dir, WhenNoCache::StoreEmpty, [&](GistCache& cache, std::uint64_t generation) {
    entry.revision = generation;
    cache.gists.insert_or_assign(entry.id, std::move(entry));
    return true;
  });
  return list_entry;
}

Answer gist_delete(App& app, const Args& args) {
  auto gist_id = args.text("gistId");
  if (!gist_id) return fail(std::move(gist_id.error()));
  auto connection = connect(app);
  if (!connection) return fail(std::move(connection.error()));
  // GitHub goes first. If the delete fails there, the command returns and the cache still lists
  // the gist.
  if (auto deleted = gist_client::delete_gist(connection->client, connection->token, *gist_id); !deleted) {
    return fail(std::move(deleted.error()));
  }
  change_live_cache(app.state, app.data_dir, WhenNoCache::Fail, [&](GistCache& cache, std::uint64_t) {
    // Erasing an id the cache does not hold does nothing, so a gist known only to GitHub can be
    // deleted too.
    cache.gists.erase(*gist_id);
    return true;
  });
  return nullptr;
}

Answer gist_sync(App& app, const Args&) {
  // Conflicts are not a failure: the sync succeeds and lists them, and each can then be settled
  // with `gist_resolve_conflict`. An empty array means there were none.
  auto conflicts = sync_gists(app);
  if (!conflicts) return fail(std::move(conflicts.error()));
  nlohmann::ordered_json answer = nlohmann::ordered_json::array();
  for (const GistConflict& conflict : *conflicts) answer.push_back(to_json(conflict));
  return answer;
}

Answer gist_resolve_conflict(App& app, const Args& args) {
  auto gist_id = args.text("gistId");
  if (!gist_id) return fail(std::move(gist_id.error()));
  auto keep_local = args.flag("keepLocal");
  if (!keep_local) return fail(std::move(keep_local.error()));
  if (auto resolved = resolve_gist_conflict(app, *gist_id, *keep_local); !resolved) {
    return fail(std::move(resolved.error()));
  }
  return nullptr;
}

}  // namespace

// A request finds its command by this exact string, and the tests use the same names, so a rename
// here has to be made at the callers too.
void register_gist_commands(CommandTable& table) {
  table.add("gist_auth_status", gist_auth_status);
  table.add("gist_sign_in", gist_sign_in);
  table.add("gist_sign_out", gist_sign_out);
  table.add("gist_list", gist_list);
  table.add("gist_read_file", gist_read_file);
  table.add("gist_write_file", gist_write_file);
  table.add("gist_create", gist_create);
  table.add("gist_delete", gist_delete);
  table.add("gist_sync", gist_sync);
  table.add("gist_resolve_conflict", gist_resolve_conflict);
}

}  // namespace tessoly
