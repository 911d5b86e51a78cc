#pragma once
// A TestApp wired to a fake GitHub: the client points at it and the user is signed in with
// the fake's token unless a test says otherwise.

#include <string>

#include <nlohmann/json.hpp>

#include "services/gist_cache/gist_cache.hpp"
#include "services/gist_cache/gist_time.hpp"
#include "support/fake_github.hpp"
#include "support/test_app.hpp"

namespace tessoly::testing {

struct GistTestApp {
  explicit GistTestApp(bool signed_in = true, long timeout_ms = 5000) : environment(github, timeout_ms) {
    app.state.gist_cache.set(GistCache{});
    if (signed_in) app.state.github_token.set(github.token);
  }

  // A cached gist with one file per (key, content), clean and at GitHub's time of `remote`.
  static CachedGist cached(const std::string& id, const std::map<std::string, std::string>& files, double time,
                           bool dirty = false) {
    CachedGist gist{id, "notes", false, {}, time, time, dirty};
    for (const auto& [key, content] : files) gist.files[key] = {key, content, content.size()};
    return gist;
  }

  void cache(const CachedGist& gist) {
    app.state.gist_cache.with([&](std::optional<GistCache>& cache) { cache->gists[gist.id] = gist; });
  }

  std::optional<CachedGist> cached_gist(const std::string& id) {
    auto cache = app.state.gist_cache.get();
    if (!cache || !cache->gists.contains(id)) return std::nullopt;
    return cache->gists.at(id);
  }

  FakeGitHub github;
  FakeGitHubEnvironment environment;
  TestApp app;
};

// GitHub's time of a fake gist in milliseconds.
inline double remote_time(const nlohmann::json& gist) { return rfc3339_to_ms(gist["updated_at"].get<std::string>()); }

}  // namespace tessoly::testing
