#include "support/inotify_watches.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace tessoly::testing {
namespace {

namespace fs = std::filesystem;

// Root keeps its own identity in the namespace: its files stay its own.
constexpr const char* kIdentityMap = "0 0 1";

// One write of the whole text, as /proc's control files want it.
bool write_control_file(const char* path, const char* text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const auto length = static_cast<ssize_t>(std::strlen(text));
  const bool written = ::write(fd, text, static_cast<std::size_t>(length)) == length;
  ::close(fd);
  return written;
}

// Only system calls, so that it is safe in a child forked from a process with threads.
bool enter_namespace(const char* limit) {
  return ::unshare(CLONE_NEWUSER) == 0 && write_control_file("/proc/self/setgroups", "deny") &&
         write_control_file("/proc/self/uid_map", kIdentityMap) &&
         write_control_file("/proc/self/gid_map", kIdentityMap) &&
         write_control_file("/proc/sys/user/max_inotify_watches", limit);
}

}  // namespace

int inotify_watch_count() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (fs::read_symlink(entry.path(), error).string() != "anon_inode:inotify") continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    for (std::string line; std::getline(info, line);) count += line.starts_with("inotify wd:") ? 1 : 0;
  }
  return count;
}

bool can_bound_inotify_watches() {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) ::_exit(enter_namespace("1") ? 0 : 1);
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string enter_namespace_with_watch_limit(int limit) {
  const std::string text = std::to_string(limit);
  if (!enter_namespace(text.c_str())) return std::string("cannot bound the watches: ") + std::strerror(errno);
  return {};
}

}  // namespace tessoly::testing
