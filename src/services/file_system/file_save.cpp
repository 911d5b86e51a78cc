#include "services/file_system/file_save.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "core/log.hpp"
#include "services/file_system/file_io.hpp"
#include "services/file_system/path_text.hpp"
#include "services/file_system/workspace_errors.hpp"

namespace tessoly {
namespace {

// Tries of a fresh temporary name before giving up; a clash is already unlikely once.
constexpr int kTemporaryNameAttempts = 16;
constexpr std::string_view kTemporaryPrefix = ".tessoly-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::size_t kTemporaryDigits = 16;
constexpr mode_t kPermissionBits = 07777;

AppError os_error(int code) { return AppError::io(std::error_code(code, std::system_category())); }

// A short fixed-length name, so even a target whose own name is at the length limit gets a
// temporary; the leading dot keeps it out of the tree and the watcher's reports.
std::string temporary_name() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  return fmt::format("{}{:0{}x}{}", kTemporaryPrefix, random(), kTemporaryDigits, kTemporarySuffix);
}

// A folder that refuses a new entry (immutable, or not writable for this user) may still let
// its files be written.
bool refuses_new_entries(int error) { return error == EPERM || error == EACCES; }

// What stands at `path` now: nothing (or a folder, which the rename then refuses with the
// system's own text), or a regular file this user may write. A link, FIFO, socket or device is
// refused, as is a file an in-place write would refuse.
AppResult<std::optional<struct stat>> existing_file(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::optional<struct stat>{};
    return fail(last_os_error());
  }
  if (S_ISDIR(info.st_mode)) return std::optional<struct stat>{};
  // The system's own answer to opening a link without following it.
  if (S_ISLNK(info.st_mode)) return fail(os_error(ELOOP));
  if (!S_ISREG(info.st_mode)) return fail(workspace_errors::not_regular_file());
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return fail(last_os_error());
  return std::optional<struct stat>(info);
}

// The names of a list from listxattr, each ended by a NUL.
std::vector<std::string> split_names(const std::string& list) {
  std::vector<std::string> names;
  for (std::size_t start = 0; start < list.size();) {
    const std::size_t end = list.find('\0', start);
    const std::size_t stop = end == std::string::npos ? list.size() : end;
    if (stop > start) names.emplace_back(list, start, stop - start);
    start = stop + 1;
  }
  return names;
}

// Calls `query(buffer, size)` (a listxattr or getxattr) until the value fits: it may grow
// between the call that measures it and the one that reads it.
template <class Query>
Result<std::string, int> read_attribute_value(Query&& query) {
  for (;;) {
    const ssize_t size = query(nullptr, 0);
    if (size < 0) return fail(errno);
    // Most files have none: no second call, which costs as much as the first.
    if (size == 0) return std::string();
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = query(value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return value;
    }
    if (errno != ERANGE) return fail(errno);
  }
}

// The names of a list; none at all where the file system keeps no extended attributes.
Result<std::vector<std::string>, int> attribute_names(Result<std::string, int> list) {
  if (list) return split_names(*list);
  if (list.error() == ENOTSUP) return std::vector<std::string>{};
  return fail(list.error());
}

Result<std::vector<std::string>, int> attribute_names_of_path(const std::string& path) {
  return attribute_names(
      read_attribute_value([&](char* buffer, std::size_t size) { return ::llistxattr(path.c_str(), buffer, size); }));
}

Result<std::vector<std::string>, int> attribute_names_of_descriptor(int fd) {
  return attribute_names(
      read_attribute_value([&](char* buffer, std::size_t size) { return ::flistxattr(fd, buffer, size); }));
}

// Every extended attribute of `from` (ACLs are kept in "system.posix_acl_*") onto `to`, and
// none besides: a temporary may have inherited a folder's default ACL that the file lacks.
Status<int> carry_extended_attributes(const std::string& from, int to) {
  auto names = attribute_names_of_path(from);
  if (!names) return fail(names.error());
  for (const std::string& name : *names) {
    auto value = read_attribute_value(
        [&](char* buffer, std::size_t size) { return ::lgetxattr(from.c_str(), name.c_str(), buffer, size); });
    if (!value && value.error() == ENODATA) continue;  // removed since it was listed
    if (!value) return fail(value.error());
    if (::fsetxattr(to, name.c_str(), value->data(), value->size(), 0) != 0) return fail(errno);
  }
  auto inherited = attribute_names_of_descriptor(to);
  if (!inherited) return fail(inherited.error());
  for (const std::string& name : *inherited) {
    if (std::find(names->begin(), names->end(), name) != names->end()) continue;
    if (::fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) return fail(errno);
  }
  return done;
}

// Owner and group first: changing them may clear the set-user-ID and set-group-ID bits,
// which the mode then puts back.
Status<int> carry_identity(int fd, const std::string& original_path, const struct stat& original,
                           const SaveOptions& options) {
  struct stat mine {};
  if (::fstat(fd, &mine) != 0) return fail(errno);
  if ((mine.st_uid != original.st_uid || mine.st_gid != original.st_gid) &&
      ::fchown(fd, original.st_uid, original.st_gid) != 0) {
    return fail(errno);
  }
  if (auto carried = carry_extended_attributes(original_path, fd); !carried) return carried;
  // After the ACL, whose mask the mode's group bits then match again.
  if (::fchmod(fd, options.exact_mode.value_or(original.st_mode & kPermissionBits)) != 0) return fail(errno);
  return done;
}

// The temporary beside the target, removed again unless it was renamed into place (or, when
// named by the caller, once its whole content is written).
class Temporary {
 public:
  static Result<Temporary, int> open(const std::string& target, const SaveOptions& options) {
    if (!options.temporary_path.empty()) {
      const int fd = ::open(options.temporary_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                            options.new_file_mode);
      if (fd < 0) return fail(errno);
      return Temporary(options.temporary_path, fd, true);
    }
    const std::string folder = parent_text(target).value_or(".");
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
      std::string path = join_path(folder.empty() ? "." : folder, temporary_name());
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.new_file_mode);
      if (fd >= 0) return Temporary(std::move(path), fd, false);
      if (errno != EEXIST) return fail(errno);
    }
    return fail(EEXIST);
  }

  Temporary(Temporary&& other) noexcept
      : path_(std::move(other.path_)),
        fd_(std::exchange(other.fd_, -1)),
        named_(other.named_),
        written_(other.written_),
        placed_(std::exchange(other.placed_, true)) {}
  Temporary& operator=(Temporary&&) = delete;
  ~Temporary() {
    if (fd_ >= 0) ::close(fd_);
    if (!placed_ && !(named_ && written_)) ::unlink(path_.c_str());
  }

  int descriptor() const { return fd_; }
  const std::string& path() const { return path_; }

  // The content written and its write-back to the disk begun, so that the temporaries of a batch
  // are on their way to the disk together before the first flush waits.
  Status<int> write(std::string_view content) {
    if (!write_all(fd_, content)) return fail(errno);
    // Only a start: it promises nothing (no metadata, no disk cache), which flush does. A file
    // system that cannot start it early is flushed all the same.
    static_cast<void>(::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE));
    return done;
  }

  // The content flushed to the disk and the file closed: the rename that follows can never
  // put an empty or cut-off file in place of the old one after a crash.
  Status<int> flush() {
    if (::fsync(fd_) != 0) return fail(errno);
    // close can report a failed write-back too.
    if (::close(std::exchange(fd_, -1)) != 0) return fail(errno);
    written_ = true;
    return done;
  }

  Status<int> rename_over(const std::string& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return fail(errno);
    placed_ = true;
    return done;
  }

 private:
  Temporary(std::string path, int fd, bool named) : path_(std::move(path)), fd_(fd), named_(named) {}

  std::string path_;
  int fd_;
  bool named_;
  bool written_ = false;
  bool placed_ = false;
};

void record_own_write(const std::string& path, const SaveOptions& options) {
  if (options.own_writes) options.own_writes->record(options.watched_path.empty() ? path : options.watched_path);
}

// Closes the descriptor when it goes, unless it was closed with its error checked.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Status<int> close() {
    if (::close(std::exchange(fd, -1)) != 0) return fail(errno);
    return done;
  }
};

bool write_all_at_start(int fd, std::string_view content) {
  off_t offset = 0;
  while (!content.empty()) {
    const ssize_t written = ::pwrite(fd, content.data(), content.size(), offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
    offset += written;
  }
  return true;
}

// Room for the whole new content, taken before any byte changes, so a full disk fails the save
// with the file as it was. A file system that cannot reserve room ahead is written all the same.
Status<int> reserve_room(int fd, std::size_t size) {
  if (size == 0 || ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return done;
  if (errno == EOPNOTSUPP || errno == ENOSYS) return done;
  return fail(errno);
}

// Overwrites from the start and cuts the file to the new length afterwards (rather than
// emptying it first): the blocks the file holds stay its own until the new content is in.
Status<int> write_into_file(const std::string& path, std::string_view content, const SaveOptions& options) {
  Descriptor file{::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (file.fd < 0) return fail(errno);
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return fail(errno);
  if (!S_ISREG(info.st_mode)) return fail(EINVAL);
  if (options.exact_mode && ::fchmod(file.fd, *options.exact_mode) != 0) return fail(errno);
  if (auto reserved = reserve_room(file.fd, content.size()); !reserved) return reserved;
  record_own_write(path, options);
  if (!write_all_at_start(file.fd, content)) return fail(errno);
  if (::ftruncate(file.fd, static_cast<off_t>(content.size())) != 0) return fail(errno);
  if (::fsync(file.fd) != 0) return fail(errno);
  return file.close();
}

AppStatus write_in_place(const std::string& path, std::string_view content, const SaveOptions& options,
                         std::string_view reason) {
  log::target("tessoly::services::file_system").debug("Saving {} in place: {}", path, reason);
  if (auto written = write_into_file(path, content, options); !written) return fail(os_error(written.error()));
  return done;
}

// Why the save through a temporary did not happen, and whether a write into the file itself
// may take its place (nothing of the file was lost on the way).
struct ReplaceFailure {
  int error;
  bool write_in_place_instead;
};

// One save, taken in the three steps save_files runs across a batch: write (the temporary
// written, or the whole save done in place), flush, place (renamed over the file). A step
// after the save finished, either way, does nothing.
class SaveSteps {
 public:
  SaveSteps(const std::string& path, std::string_view content, const SaveOptions& options)
      : path_(path), content_(content), options_(options) {}

  void write() {
    auto existing = existing_file(path_);
    if (!existing) return finish(fail(std::move(existing).error()));
    existing_ = *existing;
    // A rename would leave the other names holding the old content.
    if (existing_ && existing_->st_nlink > 1) return finish(write_in_place(path_, content_, options_, "it has other names"));
    auto temporary = Temporary::open(path_, options_);
    if (!temporary) return give_up({temporary.error(), existing_ && refuses_new_entries(temporary.error())});
    temporary_.emplace(std::move(*temporary));
    if (existing_) {
      if (auto carried = carry_identity(temporary_->descriptor(), path_, *existing_, options_); !carried) {
        return give_up({carried.error(), true});
      }
    } else if (options_.exact_mode && ::fchmod(temporary_->descriptor(), *options_.exact_mode) != 0) {
      return give_up({errno, false});
    }
    if (auto written = temporary_->write(content_); !written) return give_up({written.error(), false});
  }

  void flush() {
    if (outcome_) return;
    if (auto flushed = temporary_->flush(); !flushed) give_up({flushed.error(), false});
  }

  AppStatus place(ReplacedContents* replaced = nullptr) {
    if (outcome_) return *outcome_;
    record_own_write(path_, options_);
    // A new file replaces nothing.
    const bool held = replaced && existing_ && replaced->hold(path_);
    if (auto renamed = temporary_->rename_over(path_); !renamed) {
      if (held) replaced->release_last();
      give_up({renamed.error(), existing_ && refuses_new_entries(renamed.error())});
      return *outcome_;
    }
    return done;
  }

 private:
  void finish(AppStatus outcome) { outcome_ = std::move(outcome); }

  // The temporary goes first (unless named and written), so a full disk has its room back.
  void give_up(ReplaceFailure failure) {
    temporary_.reset();
    if (!failure.write_in_place_instead) return finish(fail(os_error(failure.error)));
    finish(write_in_place(path_, content_, options_, os_error(failure.error).message_text()));
  }

  const std::string& path_;
  std::string_view content_;
  const SaveOptions& options_;
  std::optional<struct stat> existing_;
  std::optional<Temporary> temporary_;
  std::optional<AppStatus> outcome_;
};

// The old contents the process holds, over every ReplacedContents: descriptors are the
// process's, and so is their limit.
std::atomic<std::size_t> held_contents{0};

// What may be held at once: a quarter of the descriptor limit (256 of a common 1,024), read
// each time, since the limit can be changed while the program runs.
std::size_t max_held_contents() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 256;
  return static_cast<std::size_t>(limit.rlim_cur / 4);
}

}  // namespace

ReplacedContents::~ReplacedContents() {
  for (int fd : descriptors_) ::close(fd);
  held_contents -= descriptors_.size();
}

void ReplacedContents::take(ReplacedContents&& other) {
  descriptors_.insert(descriptors_.end(), other.descriptors_.begin(), other.descriptors_.end());
  other.descriptors_.clear();
}

bool ReplacedContents::hold(const std::string& path) {
  if (held_contents.fetch_add(1) >= max_held_contents()) {
    --held_contents;
    return false;
  }
  // A descriptor that only stands for the file keeps it from being freed, reading nothing.
  const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    --held_contents;
    return false;
  }
  descriptors_.push_back(fd);
  return true;
}

void ReplacedContents::release_last() {
  ::close(descriptors_.back());
  descriptors_.pop_back();
  --held_contents;
}

AppStatus save_file(const std::string& path, std::string_view content, const SaveOptions& options) {
  SaveSteps save(path, content, options);
  save.write();
  save.flush();
  return save.place();
}

// Flushing the batch's temporaries one after another while all their write-backs are under way
// lets each fsync find its pages written or on the way, and the file system's journal take the
// batch in few commits: on ext4 here, 2,000 files of 10 KB on eight threads took 0.34-0.50 s to
// write and flush with an fsync after each write, 0.10-0.14 s with every write-back begun
// first. Each file keeps its own fsync, the only flush whose success speaks for that file on
// every file system. syncfs, tried in its place, gained nothing outside the noise in the link
// repair's benchmark, and it flushes the whole file system (other programs' writes too), reports
// a write-back error without naming the file, and promises nothing on a network or user-space
// file system.
std::vector<AppStatus> save_files(std::span<const FileSave> saves, ReplacedContents* replaced) {
  std::vector<AppStatus> outcomes;
  outcomes.reserve(saves.size());
  for (std::size_t begin = 0; begin < saves.size(); begin += kSavesPerBatch) {
    const std::size_t end = std::min(begin + kSavesPerBatch, saves.size());
    std::vector<SaveSteps> batch;
    batch.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) batch.emplace_back(saves[i].path, saves[i].content, saves[i].options);
    for (SaveSteps& save : batch) save.write();
    for (SaveSteps& save : batch) save.flush();
    for (SaveSteps& save : batch) outcomes.push_back(save.place(replaced));
  }
  return outcomes;
}

bool is_save_temporary_name(std::string_view name) {
  if (name.size() != kTemporaryPrefix.size() + kTemporaryDigits + kTemporarySuffix.size()) return false;
  if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) return false;
  const std::string_view digits = name.substr(kTemporaryPrefix.size(), kTemporaryDigits);
  return std::all_of(digits.begin(), digits.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace tessoly
