#include "commands/fonts/system_fonts.hpp"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace tessoly {
namespace {

// The query thread needs little; a small stack keeps a slow query that outlives its wait cheap.
constexpr std::size_t kQueryStackBytes = 2 * 1024 * 1024;

// The one-shot channel between the query thread and its caller. Shared, so a query that
// answers after the caller gave up writes into something that still exists.
struct QueryOutcome {
  std::mutex mutex;
  std::condition_variable arrived;
  bool done = false;
  std::optional<std::vector<std::string>> families;  // none: the query failed
};

struct QueryJob {
  platform::FontQuery& query;
  std::shared_ptr<QueryOutcome> outcome;
};

void* run_query(void* raw) {
  std::unique_ptr<QueryJob> job(static_cast<QueryJob*>(raw));
  std::optional<std::vector<std::string>> families;
  try {
    if (auto answer = job->query.installed_families()) families = std::move(*answer);
  } catch (...) {
    // A query that throws has failed; the fallback is used.
  }
  {
    std::lock_guard lock(job->outcome->mutex);
    job->outcome->families = std::move(families);
    job->outcome->done = true;
  }
  job->outcome->arrived.notify_one();
  return nullptr;
}

// Starts the query on a detached thread of its own; false when no thread could be made.
bool start_query_thread(std::unique_ptr<QueryJob> job) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, kQueryStackBytes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, run_query, job.get()) == 0;
  pthread_attr_destroy(&attributes);
  if (started) job.release();
  return started;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  const auto begin = text.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kBlanks) - begin + 1);
}

std::vector<std::string> fallback_fonts() { return {kFallbackFonts.begin(), kFallbackFonts.end()}; }

// Trimmed, blank names dropped, sorted by bytes and each name once.
std::vector<std::string> tidy(const std::vector<std::string>& families) {
  std::vector<std::string> names;
  for (const std::string& family : families) {
    std::string_view name = trim(family);
    if (!name.empty()) names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace

std::vector<std::string> list_system_fonts(platform::FontQuery& query, std::chrono::milliseconds wait) {
  auto outcome = std::make_shared<QueryOutcome>();
  const auto deadline = std::chrono::steady_clock::now() + wait;
  if (!start_query_thread(std::make_unique<QueryJob>(QueryJob{query, outcome}))) return fallback_fonts();

  std::unique_lock lock(outcome->mutex);
  // After a time-out the thread runs on by itself; its late answer is dropped.
  if (!outcome->arrived.wait_until(lock, deadline, [&] { return outcome->done; })) return fallback_fonts();
  if (!outcome->families) return fallback_fonts();
  auto names = tidy(*outcome->families);
  return names.empty() ? fallback_fonts() : names;
}

}  // namespace tessoly
