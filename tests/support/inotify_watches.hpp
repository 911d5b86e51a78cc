#pragma once
// The kernel's own account of a process's inotify watches, and a child process whose watches
// are bounded, for tests of what the folder watcher does at the system's watch limit.

#include <functional>
#include <string>

namespace tessoly::testing {

// The watches of this process's inotify instances, as the kernel lists them in
// /proc/self/fdinfo (one "inotify wd:" line each).
int inotify_watch_count();

// Whether this machine lets a process bound its own inotify watches (see
// run_with_watch_limit); tests skip when it does not.
bool can_bound_inotify_watches();

// Enters a user namespace of its own in which /proc/sys/user/max_inotify_watches is `limit`:
// from then on inotify_add_watch fails with ENOSPC, exactly as at the system's
// fs.inotify.max_user_watches, once this process holds `limit` watches. The machine's own
// limit is left as it is, and so are other processes. Only a process with a single thread can
// enter one: call it in a death-test child (see the watch-limit tests). Answers what failed,
// empty on success.
std::string enter_namespace_with_watch_limit(int limit);

}  // namespace tessoly::testing
