#include "services/stored_record/stored_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include "core/app_error.hpp"
#include "services/stored_record/indented_json.hpp"
#include "services/stored_record/strict_json.hpp"

namespace tessoly::stored_record {
namespace {

// Files are created with every read and write right the umask allows, as other programs do.
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kOwnerOnlyFileMode = 0600;
constexpr mode_t kOwnerOnlyFolderMode = 0700;
constexpr std::size_t kReadChunkSize = 64 * 1024;

std::string system_error_text(std::error_code code) { return AppError::io(code).message_text(); }

std::string last_system_error_text() { return system_error_text(std::error_code(errno, std::system_category())); }

Status<std::string> write_all(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(descriptor, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(last_system_error_text());
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return done;
}

// Writes `text` to `path` and flushes it to the disk before answering, so the rename that
// follows can never put an empty or cut-off record in place of the old one after a crash.
Status<std::string> write_durably(const std::filesystem::path& path, std::string_view text, FileAccess access) {
  const mode_t mode = access == FileAccess::OwnerOnly ? kOwnerOnlyFileMode : kNewFileMode;
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (descriptor < 0) return fail(last_system_error_text());
  Status<std::string> written = done;
  // A temporary file left by an earlier failed save keeps its old rights unless told.
  if (access == FileAccess::OwnerOnly && ::fchmod(descriptor, kOwnerOnlyFileMode) != 0) {
    written = fail(last_system_error_text());
  }
  if (written) written = write_all(descriptor, text);
  if (written && ::fsync(descriptor) != 0) written = fail(last_system_error_text());
  // close can report a failed write-back too; only the first failure is told.
  if (::close(descriptor) != 0 && written) written = fail(last_system_error_text());
  return written;
}

// Creates `folder` and its missing parents, each with `mode` (less the umask).
Status<std::string> create_folders(const std::filesystem::path& folder, mode_t mode) {
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return done;
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    if (auto parent = create_folders(folder.parent_path(), mode); !parent) return parent;
  }
  if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) return fail(last_system_error_text());
  return done;
}

}  // namespace

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return std::nullopt;
  std::string text;
  char buffer[kReadChunkSize];
  bool failed = false;
  for (;;) {
    const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) failed = true;  // a folder, for one, opens but does not read
    if (count <= 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(descriptor);
  if (failed || !is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::filesystem::path temporary_path_for(const std::filesystem::path& target) {
  std::filesystem::path temporary = target;
  temporary.replace_extension(".json.tmp");
  return temporary;
}

Status<std::string> save_json_record(const std::filesystem::path& target, const nlohmann::ordered_json& record,
                                     FileAccess access) {
  if (target.has_parent_path()) {
    if (access == FileAccess::OwnerOnly) {
      if (auto created = create_folders(target.parent_path(), kOwnerOnlyFolderMode); !created) return created;
    } else {
      std::error_code error;
      std::filesystem::create_directories(target.parent_path(), error);
      if (error) return fail(system_error_text(error));
    }
  }
  auto text = write_indented_json(record);
  if (!text) return fail(std::move(text.error()));
  const auto temporary = temporary_path_for(target);
  if (auto written = write_durably(temporary, *text, access); !written) return written;
  std::error_code error;
  std::filesystem::rename(temporary, target, error);
  if (error) return fail(system_error_text(error));
  return done;
}

}  // namespace tessoly::stored_record
