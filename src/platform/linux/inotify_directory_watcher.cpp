// The recursive directory watch on inotify: one watch per folder, kept in step as folders
// appear, move and go. inotify reports one folder level per watch, so every folder below the
// root needs its own.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>

#include "platform/directory_watcher.hpp"

namespace tessoly::platform {
namespace {

// IN_ATTRIB: a file's time can be set without writing it (touch, a copy keeping times), and the
// tree shows that time.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
// Room for many events per read; each is at most sizeof(inotify_event) + NAME_MAX + 1.
constexpr std::size_t kEventBufferBytes = 64 * 1024;
// The per-user bound on inotify watches that ENOSPC from inotify_add_watch stands for.
constexpr std::string_view kWatchLimitSetting = "fs.inotify.max_user_watches";

std::string os_error_text(int error) {
  return fmt::format("{} (os error {})", std::error_code(error, std::system_category()).message(), error);
}

std::string child_path(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

bool is_real_directory(const std::string& folder, const dirent& entry) {
  if (entry.d_type == DT_DIR) return true;
  if (entry.d_type != DT_UNKNOWN) return false;
  struct stat info {};
  return lstat(child_path(folder, entry.d_name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

class InotifyWatch final : public DirectoryWatch {
 public:
  InotifyWatch(int inotify_fd, int stop_fd, std::string root, DirectoryWatchHandlers handlers)
      : inotify_fd_(inotify_fd), stop_fd_(stop_fd), root_(std::move(root)), handlers_(std::move(handlers)) {}

  ~InotifyWatch() override {
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      // The eventfd wakes the thread's poll at once; nothing is reported after the join.
      [[maybe_unused]] auto written = ::write(stop_fd_, &one, sizeof one);
      thread_.join();
    }
    ::close(inotify_fd_);
    ::close(stop_fd_);
  }

  // The root must be watchable; at the watch limit the watch starts holding nothing, so the
  // limit reaches the user like any other.
  Status<std::string> watch_root() {
    const int wd = inotify_add_watch(inotify_fd_, root_.c_str(), kWatchMask);
    if (wd < 0) {
      if (errno == ENOSPC) {
        report_limit(root_);
        return done;
      }
      return fail(fmt::format("cannot watch {}: {}", root_, os_error_text(errno)));
    }
    std::lock_guard lock(paths_mutex_);
    paths_by_watch_[wd] = root_;
    return done;
  }

  // Watches the whole tree before the thread starts. Unwatchable folders (no permission, gone
  // meanwhile, past the watch limit) are left out.
  Status<std::string> watch_initial_tree() {
    if (auto watched = watch_root(); !watched) return watched;
    watch_below(root_, /*report_entries=*/false);
    return done;
  }

  void add_folder(const std::string& folder) override { static_cast<void>(watch_folder(folder)); }

  void add_tree(const std::string& folder) override {
    if (watch_folder(folder) == Added::Watched) watch_below(folder, /*report_entries=*/false);
  }

  void flush() override {
    std::lock_guard lock(read_mutex_);
    alignas(inotify_event) char buffer[kEventBufferBytes];
    while (read_and_handle(buffer, sizeof buffer) > 0) {
    }
  }

  Status<std::string> start_thread() {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& error) {
      return fail(std::string(error.what()));
    }
    return done;
  }

 private:
  void report_limit(const std::string& folder) {
    if (!handlers_.on_limit_reached) return;
    handlers_.on_limit_reached(WatchLimitReached{folder, std::string(kWatchLimitSetting)});
  }

  void report(ChangeKind kind, std::string path) {
    if (handlers_.on_change) handlers_.on_change(DirectoryChange{kind, {std::move(path)}});
  }

  enum class Added { Watched, Skipped, LimitReached };

  // A folder below the root; the limit is reported here, for each folder it keeps unwatched.
  Added watch_folder(const std::string& folder) {
    if (handlers_.leave_unwatched && handlers_.leave_unwatched(folder)) return Added::Skipped;
    const int wd = inotify_add_watch(inotify_fd_, folder.c_str(), kWatchMask);
    if (wd >= 0) {
      std::lock_guard lock(paths_mutex_);
      paths_by_watch_[wd] = folder;
      return Added::Watched;
    }
    if (errno != ENOSPC) return Added::Skipped;
    report_limit(folder);
    return Added::LimitReached;
  }

  // Watches every folder below `folder`. A folder that was just created may already hold
  // entries made before its watch existed; with `report_entries` they are reported as
  // creations, so nothing made in it goes unnoticed. Reaching the watch limit ends the
  // watching (answered false), since every other folder would be refused as well; the entries
  // to report are still listed and reported.
  bool watch_below(const std::string& folder, bool report_entries) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return true;
    bool watching = true;
    while (const dirent* entry = readdir(dir)) {
      std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      std::string path = child_path(folder, name);
      if (report_entries) report(ChangeKind::Creation, path);
      if (!watching || !is_real_directory(folder, *entry)) continue;
      const Added added = watch_folder(path);
      if (added == Added::LimitReached) watching = false;
      if (added == Added::Watched) watching = watch_below(path, report_entries);
      if (!watching && !report_entries) break;
    }
    closedir(dir);
    return watching;
  }

  void watch_moved_folder(const std::string& path) {
    if (watch_folder(path) == Added::Watched) watch_below(path, false);
  }

  void forget_tree(const std::string& folder) {
    const std::string prefix = child_path(folder, "");
    std::lock_guard lock(paths_mutex_);
    for (auto it = paths_by_watch_.begin(); it != paths_by_watch_.end();) {
      if (it->second == folder || it->second.starts_with(prefix)) {
        inotify_rm_watch(inotify_fd_, it->first);
        it = paths_by_watch_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void handle(const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) {
      if (handlers_.on_change) handlers_.on_change(DirectoryChange{ChangeKind::Rescan, {root_}});
      // Lost events may have been new folders: watch whatever is not watched yet.
      watch_below(root_, false);
      return;
    }
    std::string folder;
    {
      std::lock_guard lock(paths_mutex_);
      auto found = paths_by_watch_.find(event.wd);
      if (found == paths_by_watch_.end()) return;
      if (event.mask & IN_IGNORED) {
        paths_by_watch_.erase(found);
        return;
      }
      folder = found->second;
    }
    if (event.len == 0) return;  // about the watched folder itself; its parent reports it
    std::string path = child_path(folder, event.name);
    const bool is_folder = event.mask & IN_ISDIR;
    if (event.mask & IN_CREATE) {
      // Watched before it is reported; what was made in it before that comes from a scan.
      const bool watched = is_folder && watch_folder(path) == Added::Watched;
      report(ChangeKind::Creation, path);
      if (watched) watch_below(path, /*report_entries=*/true);
    } else if (event.mask & IN_DELETE) {
      report(ChangeKind::Removal, path);
    } else if (event.mask & IN_MODIFY) {
      report(ChangeKind::Modification, path);
    } else if (event.mask & IN_ATTRIB) {
      report(ChangeKind::Other, path);
    } else if (event.mask & IN_MOVED_FROM) {
      if (is_folder) forget_tree(path);
      report(ChangeKind::Modification, path);
    } else if (event.mask & IN_MOVED_TO) {
      // Watched before it is reported, so whatever follows the report is seen.
      if (is_folder) watch_moved_folder(path);
      report(ChangeKind::Modification, path);
    }
  }

  // Runs on the watch's own thread; only calls the handlers.
  void run() {
    alignas(inotify_event) char buffer[kEventBufferBytes];
    pollfd waits[2] = {{inotify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    for (;;) {
      if (poll(waits, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (waits[1].revents) return;
      if (!(waits[0].revents & POLLIN)) {
        if (waits[0].revents) break;
        continue;
      }
      std::lock_guard lock(read_mutex_);
      if (read_and_handle(buffer, sizeof buffer) < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;  // EAGAIN: a flush took them
        break;
      }
    }
    if (handlers_.on_end) handlers_.on_end();
  }

  // One read of the queue, every event in it handled; the read's result. The caller holds
  // read_mutex_, so a flush knows nothing read is still unhandled.
  ssize_t read_and_handle(char* buffer, std::size_t size) {
    const ssize_t got = ::read(inotify_fd_, buffer, size);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      handle(*event);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    return got;
  }

  int inotify_fd_;
  int stop_fd_;
  std::string root_;
  DirectoryWatchHandlers handlers_;
  std::mutex read_mutex_;  // held from a read of the queue until its events are handled
  std::mutex paths_mutex_;
  // Filled by the start, by add_folder and add_tree (the caller's threads) and by the thread.
  std::unordered_map<int, std::string> paths_by_watch_;
  std::thread thread_;
};


enum class Start { WholeTree, RootAlone };

DirectoryWatchResult start_watch(const std::string& folder, DirectoryWatchHandlers handlers, Start start) {
  const int inotify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_fd < 0) return fail(fmt::format("cannot create an inotify instance: {}", os_error_text(errno)));
  const int stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd < 0) {
    const int error = errno;
    ::close(inotify_fd);
    return fail(fmt::format("cannot create the watch's stop signal: {}", os_error_text(error)));
  }
  auto watch = std::make_unique<InotifyWatch>(inotify_fd, stop_fd, folder, std::move(handlers));
  auto watched = start == Start::WholeTree ? watch->watch_initial_tree() : watch->watch_root();
  if (!watched) return fail(std::move(watched).error());
  if (auto started = watch->start_thread(); !started) return fail(std::move(started).error());
  return DirectoryWatchResult(std::unique_ptr<DirectoryWatch>(std::move(watch)));
}

}  // namespace

DirectoryWatchResult watch_directory_tree(const std::string& folder, DirectoryWatchHandlers handlers) {
  return start_watch(folder, std::move(handlers), Start::WholeTree);
}

DirectoryWatchResult watch_directory_root(const std::string& folder, DirectoryWatchHandlers handlers) {
  return start_watch(folder, std::move(handlers), Start::RootAlone);
}

}  // namespace tessoly::platform
