#pragma once
// A recursive watch on a folder: every change below it, reported on the watch's own thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tessoly::platform {

enum class ChangeKind {
  Creation,
  Removal,
  // Content changed; an entry whose name changed is reported as two of these, one for the
  // old path and one for the new path.
  Modification,
  // Changes were lost (the system's queue overflowed): anything may have changed.
  Rescan,
  Other,
};

struct DirectoryChange {
  ChangeKind kind = ChangeKind::Other;
  // The watched folder's path as given, joined with "/" and the entry's relative path.
  std::vector<std::string> paths;
};

// A folder left unwatched because the system's bound on watches is reached: changes in it
// and below it go unseen, while the watches made before go on reporting.
struct WatchLimitReached {
  std::string folder;
  // The system setting that sets the bound, named so the user can raise it.
  std::string setting;
};

struct DirectoryWatchHandlers {
  // Called on the watch's thread for every change.
  std::function<void(DirectoryChange)> on_change;
  // Called on the watch's thread when the watch ends by itself (never when it is dropped).
  std::function<void()> on_end;
  // Optional. Called for every folder the watch limit keeps unwatched, on the thread that
  // tried to watch it: the caller's (a start, add_folder, add_tree) or the watch's own.
  std::function<void(const WatchLimitReached&)> on_limit_reached;
  // Optional. Asked on the same threads before a folder below the root is watched; true leaves
  // it and everything below it unwatched, so it costs none of the system's watches.
  std::function<bool(const std::string& folder)> leave_unwatched;
};

// Dropping the watch stops its thread; no handler runs after the destructor returns.
class DirectoryWatch {
 public:
  virtual ~DirectoryWatch() = default;

  // For a watch started on its folder alone (watch_directory_root), whose caller walks the
  // tree anyway: the caller names each folder below as it meets it, before listing it, so
  // nothing made in the folder after the listing goes unseen. Safe from several threads at
  // once. A folder that cannot be watched (gone meanwhile, no permission, the watch limit) is
  // left out; the limit is told to on_limit_reached.
  virtual void add_folder(const std::string& /*folder*/) {}
  // Watches `folder` and every folder below it with a walk of its own: for the folders the
  // caller's walk does not list. Leaves folders out like add_folder.
  virtual void add_tree(const std::string& /*folder*/) {}
  // Returns once every change made before the call has gone to the handler (the system's
  // queue is read on the caller's thread if the watch's thread has not read it yet).
  virtual void flush() {}
};

using DirectoryWatchResult = Result<std::unique_ptr<DirectoryWatch>, std::string>;

// Watches `folder` and every folder below it, following new folders as they appear and
// forgetting removed or moved ones; links to folders are not followed. Fails with a text
// when the folder cannot be watched. Reaching the system's watch limit is no failure: the
// folders watched by then stay watched, and on_limit_reached is told (also when not even
// `folder` itself could be watched).
DirectoryWatchResult watch_directory_tree(const std::string& folder, DirectoryWatchHandlers handlers);

// Watches `folder` alone; the folders below it come through add_folder and add_tree. Fails as
// watch_directory_tree does for the folder itself.
DirectoryWatchResult watch_directory_root(const std::string& folder, DirectoryWatchHandlers handlers);

using DirectoryWatchFactory = std::function<DirectoryWatchResult(const std::string&, DirectoryWatchHandlers)>;

}  // namespace tessoly::platform
