#pragma once
// The immutable flag (what `chattr +i` sets), the one thing that makes a file or folder refuse
// writes to root, which the tests run as.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

namespace tessoly::testing {

// Sets or clears the flag; false where that is not permitted.
inline bool set_immutable(const std::filesystem::path& path, bool immutable) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// Made immutable for the test's length; the flag is cleared again when it goes, so the folder
// can be removed.
class Immutable {
 public:
  explicit Immutable(std::filesystem::path path) : path_(std::move(path)), set_(set_immutable(path_, true)) {}
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;
  ~Immutable() { clear(); }
  bool set() const { return set_; }
  // Clears the flag before the test's end, to look at the file.
  void clear() {
    if (set_) set_immutable(path_, false);
    set_ = false;
  }

 private:
  std::filesystem::path path_;
  bool set_;
};

}  // namespace tessoly::testing
