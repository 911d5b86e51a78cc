#pragma once
// The start-up's folder restore, made ready while the page loads. The host knows the session's
// last folder long before the page asks for it (the page asks some 300 ms after the start),
// so the tree, its watch and the answer's text are built on a thread of their own meanwhile,
// and the page's restore of that folder with the same filters takes them. Until then nothing of it is
// visible: the workspace, its filters and the running watcher stay as they were.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>

#include "core/app.hpp"
#include "core/emit.hpp"
#include "services/file_system/folder_watcher.hpp"

namespace tessoly {

// How long a prepared restore waits for the page; one not taken by then is dropped, and a
// later restore builds afresh.
inline constexpr std::chrono::milliseconds kPreparedRestoreLifetime{30'000};
// The build shares the machine with WebKit's launch, which it must not slow, and has most of
// a second before the page asks: on all eight cores here, a 20,000-file build made the web
// process's launch some 60-100 ms longer; on two it made no difference.
inline constexpr unsigned kPreparedRestoreThreads = 2;

struct FolderIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FolderIdentity&) const = default;
};

// The folder `path` names now (links followed); none when it cannot be read.
std::optional<FolderIdentity> folder_identity(const std::string& path);

// One prepared restore, from its build to its taking or its end.
class PreparedRestore {
 public:
  struct Ready {
    std::string folder;
    FolderIdentity identity;
    std::optional<std::set<std::string>> excluded;
    bool plain_text = false;
    // Started along the build; its reports reach the page only once it is handed over.
    std::shared_ptr<FolderWatcher> watcher;
    std::shared_ptr<std::atomic<bool>> handed_over;
    // A listed file whose time may change unseen (a link, a file with several names).
    bool untracked_files = false;
    JsonText answer;
    double tree_ms = 0;
    double text_ms = 0;
  };

  explicit PreparedRestore(std::chrono::milliseconds lifetime) : lifetime_(lifetime) {}
  ~PreparedRestore();
  PreparedRestore(const PreparedRestore&) = delete;
  PreparedRestore& operator=(const PreparedRestore&) = delete;

  // From the build: what it made (none when the folder could not be watched). Starts the
  // lifetime.
  void finish(std::optional<Ready> ready);
  // Waits for a build under way, then takes what it made: none when it made nothing or its
  // lifetime has passed. Only the first call gets it.
  std::optional<Ready> take();

 private:
  std::chrono::milliseconds lifetime_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  bool building_ = true;
  std::optional<Ready> ready_;
  std::jthread expiry_;  // last: ends before the members it uses
};

// From the setup step: prepares the restore of the session's last folder with the stored
// filters, when there is one and it exists.
void prepare_restore(App& app, std::chrono::milliseconds lifetime = kPreparedRestoreLifetime,
                     WatcherTimings timings = {});

// What a restore of `folder` with these filters may answer instead of building: the prepared
// answer, when it is of this folder (the same text, still the same folder on disk) with these
// filters, and nothing has changed in it since its watch began. Any prepared restore is used
// up by the call; one that does not fit is dropped off the caller's way.
std::optional<PreparedRestore::Ready> take_prepared_restore(App& app, const std::string& folder,
                                                            const std::optional<std::set<std::string>>& excluded,
                                                            bool plain_text);

}  // namespace tessoly
