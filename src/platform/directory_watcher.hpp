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

struct DirectoryWatchHandlers {
  // Called on the watch's thread for every change.
  std::function<void(DirectoryChange)> on_change;
  // Called on the watch's thread when the watch ends by itself (never when it is dropped).
  std::function<void()> on_end;
};

// Dropping the watch stops its thread; no handler runs after the destructor returns.
class DirectoryWatch {
 public:
  virtual ~DirectoryWatch() = default;

  // For a watch started on its folder alone (watch_directory_root), whose caller walks the
  // tree anyway: the caller names each folder below as it meets it, before listing it, so
  // nothing made in the folder after the listing goes unseen. Safe from several threads at
  // once. Fails only when the system's watch limit is reached; a folder that cannot be
  // watched (gone meanwhile, no permission) is left out.
  virtual Status<std::string> add_folder(const std::string& /*folder*/) { return done; }
  // Watches every folder below `folder` with a walk of its own: for the folders the caller's
  // walk does not list. Fails like add_folder.
  virtual Status<std::string> add_tree(const std::string& /*folder*/) { return done; }
  // Returns once every change made before the call has gone to the handler (the system's
  // queue is read on the caller's thread if the watch's thread has not read it yet).
  virtual void flush() {}
};

using DirectoryWatchResult = Result<std::unique_ptr<DirectoryWatch>, std::string>;

// Watches `folder` and every folder below it, following new folders as they appear and
// forgetting removed or moved ones; links to folders are not followed. Fails with a text
// when the folder cannot be watched or the system's watch limit is reached.
DirectoryWatchResult watch_directory_tree(const std::string& folder, DirectoryWatchHandlers handlers);

// Watches `folder` alone; the folders below it come through add_folder and add_tree. Fails as
// watch_directory_tree does for the folder itself.
DirectoryWatchResult watch_directory_root(const std::string& folder, DirectoryWatchHandlers handlers);

using DirectoryWatchFactory = std::function<DirectoryWatchResult(const std::string&, DirectoryWatchHandlers)>;

}  // namespace tessoly::platform
