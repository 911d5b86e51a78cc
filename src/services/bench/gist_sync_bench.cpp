// Speed and memory of gist sync against the tests' fake GitHub on this machine's loopback.
//
//   gist_sync_bench
//
// First a runaway answer: the first page of the listing is a valid JSON array of 1 GiB, sent
// once with its length declared and once as a stream of unknown length; each sync runs in a
// process of its own and prints the client's resident size before, its peak, and after.
//
// Then the account holds 950 gists of two files each, about 20 MB of text. Times the first
// sync (every gist fetched), the second (every gist up to date: the listing alone) and one
// gist_write_file on the cache the syncs left (the whole cache is saved), then prints the
// peak resident size of the client. The fake serves from a child process, so its own copy of
// every gist is not counted.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "core/log.hpp"

#include "support/fake_github.hpp"
#include "support/test_app.hpp"

namespace {

using namespace tessoly;

constexpr int kGists = 950;
constexpr int kFilesPerGist = 2;
constexpr std::size_t kBytesPerFile = 20'000'000 / (kGists * kFilesPerGist);

// The runaway listing: a page of summaries whose descriptions add up to this.
constexpr std::size_t kRunawayListingBytes = std::size_t{1} << 30;
constexpr std::size_t kRunawaySummaries = 100;

double milliseconds_of(const std::function<void()>& work) {
  const auto started = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

// The resident size now, from /proc/self/statm.
double current_rss_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

bool call(testing::TestApp& app, const std::string& command, const nlohmann::json& args = nlohmann::json::object()) {
  auto answer = app.call(command, args);
  if (!answer.ok) std::fprintf(stderr, "%s failed: %s\n", command.c_str(), answer.text.c_str());
  return answer.ok;
}

// Starts the fake in a child process, set up by `fill`, that serves until the parent closes
// the pipe; answers its base URL and token.
std::pair<std::string, std::string> start_fake_in_child(pid_t& child,
                                                        const std::function<void(testing::FakeGitHub&)>& fill) {
  int to_parent[2];
  int to_child[2];
  if (::pipe(to_parent) != 0 || ::pipe(to_child) != 0) std::exit(2);
  child = ::fork();
  if (child == 0) {
    ::close(to_parent[0]);
    ::close(to_child[1]);
    testing::FakeGitHub github;
    fill(github);
    const std::string ready = github.base_url() + "\n" + github.token + "\n";
    (void)!::write(to_parent[1], ready.data(), ready.size());
    char byte;
    while (::read(to_child[0], &byte, 1) > 0) {
    }
    std::_Exit(0);
  }
  ::close(to_parent[1]);
  ::close(to_child[0]);
  std::string text;
  char buffer[256];
  for (ssize_t count; text.find('\n', text.find('\n') + 1) == std::string::npos &&
                      (count = ::read(to_parent[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(count));
  }
  const auto split = text.find('\n');
  return {text.substr(0, split), text.substr(split + 1, text.find('\n', split + 1) - split - 1)};
}

void point_at(const std::string& base_url) {
  ::setenv("TESSOLY_AUTOMATION", "1", 1);
  ::setenv("TESSOLY_GITHUB_WEB_URL", base_url.c_str(), 1);
  ::setenv("TESSOLY_GITHUB_API_URL", base_url.c_str(), 1);
}

// A valid first page of kRunawaySummaries summaries, kRunawayListingBytes in all.
testing::GeneratedBody runaway_listing(bool chunked) {
  const std::string before = R"({"id":"big","description":")";
  const std::string after =
      R"(","public":false,"created_at":"2020-01-01T00:00:00Z","updated_at":"2020-01-01T00:00:00Z","files":{}})";
  const std::size_t description = kRunawayListingBytes / kRunawaySummaries - before.size() - after.size() - 1;
  const std::string summary = before + std::string(description, 'x') + after;
  return {"[", summary + ",", kRunawaySummaries - 1, summary + "]", chunked};
}

// One sync whose listing is the runaway page, in this process; prints its figures.
void measure_runaway_listing(bool chunked) {
  pid_t child = 0;
  const auto [base_url, token] = start_fake_in_child(child, [chunked](testing::FakeGitHub& github) {
    testing::ScriptedReply reply;
    reply.generated = runaway_listing(chunked);
    github.script("GET", "/gists?per_page=100&page=1", reply);
  });
  point_at(base_url);
  testing::TestApp app;
  app.state.gist_cache.set(GistCache{});
  app.state.github_token.set(token);

  const double before_mb = current_rss_mb();
  std::string outcome;
  const double took_ms = milliseconds_of([&] {
    auto answer = app.call("gist_sync");
    outcome = answer.ok ? "answered" : "failed: " + answer.value.get<std::string>().substr(0, 90);
  });
  std::printf("1 GiB listing page, %s:\n", chunked ? "streamed without a length" : "its length declared");
  std::printf("  RSS before %.1f MB, peak %.1f MB, after %.1f MB; %.0f ms; the sync %s\n", before_mb, peak_rss_mb(),
              current_rss_mb(), took_ms, outcome.c_str());
  ::kill(child, SIGTERM);
  ::waitpid(child, nullptr, 0);
}

// Runs `measure` in a child process, so that its peak is its own.
void in_own_process(const std::function<void()>& measure) {
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    measure();
    std::fflush(stdout);
    std::_Exit(0);
  }
  ::waitpid(child, nullptr, 0);
}

}  // namespace

int main() {
  log::install(log::Filter::parse("error"), log::Style::Never);
  // Forked before this process starts any thread.
  in_own_process([] { measure_runaway_listing(false); });
  in_own_process([] { measure_runaway_listing(true); });

  pid_t child = 0;
  const auto [base_url, token] = start_fake_in_child(child, [](testing::FakeGitHub& github) {
    github.add_generated_gists(kGists, kFilesPerGist, kBytesPerFile);
  });
  point_at(base_url);
  const double text_mb = static_cast<double>(kGists * kFilesPerGist * kBytesPerFile) / 1e6;

  testing::TestApp app;
  app.state.gist_cache.set(GistCache{});
  app.state.github_token.set(token);

  bool ok = true;
  const double start_mb = peak_rss_mb();
  const double first_ms = milliseconds_of([&] { ok = call(app, "gist_sync") && ok; });
  const double after_first_mb = peak_rss_mb();
  const double second_ms = milliseconds_of([&] { ok = call(app, "gist_sync") && ok; });
  const double after_second_mb = peak_rss_mb();
  const double write_ms = milliseconds_of([&] {
    ok = call(app, "gist_write_file", {{"gistId", "gen0"}, {"filename", "note-0.md"}, {"content", "edited"}}) && ok;
  });
  const auto cached = app.state.gist_cache.get()->gists.size();

  std::printf("gists: %d (%d files, %.1f MB of text), cached after the syncs: %zu\n", kGists, kGists * kFilesPerGist,
              text_mb, cached);
  std::printf("first sync (all FetchNew):   %8.1f ms   (target < 5000 ms)\n", first_ms);
  std::printf("second sync (all UpToDate):  %8.1f ms   (target < 1000 ms)\n", second_ms);
  std::printf("gist_write_file on it:       %8.1f ms   (target < 250 ms)\n", write_ms);
  std::printf("peak RSS at the start %.1f MB, after the first sync %.1f MB, after the second %.1f MB\n", start_mb,
              after_first_mb, after_second_mb);
  std::printf("peak RSS of the client:       %8.1f MB = %.1fx the text   (target < 4x)\n", peak_rss_mb(),
              peak_rss_mb() / text_mb);
  ::kill(child, SIGTERM);
  ::waitpid(child, nullptr, 0);
  return ok && cached == static_cast<std::size_t>(kGists) ? 0 : 1;
}
