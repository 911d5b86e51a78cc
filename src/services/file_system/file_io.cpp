/*
 * Opens regular files, reads them whole or up to a limit, and offers small descriptor and path
 * helpers. An open function checks the file's type on the descriptor itself and hands it, with the
 * length seen then, to a RegularFile, which closes it. That length only sizes the first buffer;
 * the reads find the real end. They advance the descriptor's own offset, so a second read on the
 * same object goes on where the first stopped.
 */
#include "services/file_system/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "services/file_system/path_text.hpp"
#include "services/file_system/utf8_text.hpp"
#include "services/file_system/workspace_errors.hpp"

namespace tessoly {
namespace {

// Reads in pieces of this size once the file has grown past its metadata length.
constexpr std::size_t kReadChunk = 16 * 1024;

}  // namespace

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take only part: if 4 of 10 bytes went out, the next turn sends the remaining 6.
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

RegularFile::~RegularFile() {
  // A moved-from object holds -1, so the descriptor is closed only once.
  if (fd_ >= 0) ::close(fd_);
}

AppResult<std::string> RegularFile::read_all() {
  std::string content;
  if (auto read = read_into(content); !read) return fail(std::move(read).error());
  return content;
}

AppStatus RegularFile::read_into(std::string& content) {
  // Room for one byte past the metadata length: a read that stops short of it has met the end,
  // so a file as long as its metadata says takes one read, with no second one to see the end.
  content.resize(static_cast<std::size_t>(size_) + 1);
  std::size_t filled = 0;
  for (;;) {
    // A file that grew since goes on to its end.
    if (filled == content.size()) content.resize(filled + kReadChunk);
    const ssize_t got = ::read(fd_, content.data() + filled, content.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
    // With a length of 100 the buffer has 101 bytes: 100 filled means the end was met, while 101
    // means the file grew and the loop goes on.
    if (filled == size_ && filled < content.size()) break;
  }
  content.resize(filled);
  return done;
}

AppResult<std::string> RegularFile::read_at_most(std::uint64_t limit) {
  std::string content(static_cast<std::size_t>(std::min(size_, limit)), '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == content.size()) {
      // Stops at the limit without looking for the end. With a length of 10 and a limit of 100,
      // the buffer grows from 10 to 100, the next read gives 0, and the result is cut to 10.
      if (content.size() >= limit) break;
      content.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit, content.size() + kReadChunk)));
    }
    ssize_t got = ::read(fd_, content.data() + filled, content.size() - filled);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
    filled += static_cast<std::size_t>(got);
  }
  content.resize(filled);
  return content;
}

AppResult<RegularFile> open_regular_file(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(last_os_error());
  // Opening a folder read-only would succeed, so it is refused here with the system's own error.
  if (S_ISDIR(info.st_mode)) return fail(AppError::io(std::error_code(EISDIR, std::system_category())));
  if (!S_ISREG(info.st_mode)) return fail(workspace_errors::not_regular_file());
  // Non-blocking, in case the entry was swapped for a FIFO since the check above.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(last_os_error());
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    // A regular mode in this branch means fstat itself failed. The error is built before close,
    // which may change errno.
    AppError error = S_ISREG(info.st_mode) ? last_os_error() : workspace_errors::not_regular_file();
    ::close(fd);
    return fail(std::move(error));
  }
  return RegularFile(fd, static_cast<std::uint64_t>(info.st_size));
}

AppResult<RegularFile> open_checked_regular_file(const std::string& path, std::uint64_t device, std::uint64_t inode) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return fail(last_os_error());
  struct stat info {};
  // Checked on the open descriptor, so a later swap of the path cannot change the answer. The
  // device is compared too, as inode numbers are unique only within one file system.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != device || info.st_ino != inode) {
    ::close(fd);
    return fail(workspace_errors::not_regular_file());
  }
  return RegularFile(fd, static_cast<std::uint64_t>(info.st_size));
}

AppResult<std::string> read_utf8_file(const std::string& path) {
  auto file = open_regular_file(path);
  if (!file) return fail(std::move(file).error());
  auto content = file->read_all();
  if (!content) return content;
  if (!is_valid_utf8(*content)) return fail(workspace_errors::not_utf8());
  return content;
}

AppStatus create_file_exclusively(const std::string& path) {
  // O_EXCL makes the existence check and the creation one step, so two callers cannot both
  // succeed.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fail(last_os_error());
  ::close(fd);
  return done;
}

AppError last_os_error() { return AppError::io(std::error_code(errno, std::system_category())); }

bool entry_exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool is_directory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace tessoly
