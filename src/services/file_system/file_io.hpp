#pragma once
// Reading workspace files safely: only regular files are read (a FIFO or device named like a
// Markdown file would block or misbehave). Saving is file_save's.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.hpp"

namespace tessoly {

// An open regular file; closed when it goes.
class RegularFile {
 public:
  RegularFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  RegularFile(RegularFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}
  RegularFile& operator=(RegularFile&&) = delete;
  ~RegularFile();

  // The length the metadata gave when the file was opened.
  std::uint64_t size() const { return size_; }
  // The whole content, read to its end.
  AppResult<std::string> read_all();
  // The same into `content`, whose storage is reused (for reading many files in a row).
  AppStatus read_into(std::string& content);
  // At most `limit` bytes from the start, so a file that grows while it is read cannot fill
  // memory; a caller that refuses inputs over a limit reads limit + 1 to see the excess.
  AppResult<std::string> read_at_most(std::uint64_t limit);
  // The open descriptor, for copying and metadata; it stays owned by this object.
  int descriptor() const { return fd_; }

 private:
  int fd_;
  std::uint64_t size_;
};

// Opens `path` (links followed) for reading; a directory, FIFO, socket or device is refused
// before it is opened.
AppResult<RegularFile> open_regular_file(const std::string& path);

// Opens a file that a metadata read without following links showed to be a regular file
// with this device and inode number; fails when it is no longer that file.
AppResult<RegularFile> open_checked_regular_file(const std::string& path, std::uint64_t device, std::uint64_t inode);

// The whole file as UTF-8 text; anything else is an Io error.
AppResult<std::string> read_utf8_file(const std::string& path);

// Writes all of `content` to an open descriptor; false (errno set) when a write fails.
bool write_all(int fd, std::string_view content);

// Creates `path` as an empty file; fails when anything of that name exists (links included).
AppStatus create_file_exclusively(const std::string& path);

// The last operating-system error (errno) as an Io error.
AppError last_os_error();

// Whether anything of that name exists; a dangling link counts.
bool entry_exists(const std::string& path);

// Whether `path` is a folder, following links.
bool is_directory(const std::string& path);

}  // namespace tessoly
