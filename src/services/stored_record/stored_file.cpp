#include "services/stored_record/stored_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include "core/app_error.hpp"
#include "services/file_system/file_save.hpp"
#include "services/stored_record/indented_json.hpp"
#include "services/stored_record/strict_json.hpp"

namespace tessoly::stored_record {
namespace {

constexpr mode_t kOwnerOnlyFileMode = 0600;
constexpr mode_t kOwnerOnlyFolderMode = 0700;
constexpr std::size_t kReadChunkSize = 64 * 1024;

std::string system_error_text(std::error_code code) { return AppError::io(code).message_text(); }

std::string last_system_error_text() { return system_error_text(std::error_code(errno, std::system_category())); }

// Through a link, the file it leads to: a rename over the link would put a file of our own in
// its place, and the link's target would keep the old record.
std::filesystem::path followed_link(const std::filesystem::path& target) {
  std::error_code error;
  if (!std::filesystem::is_symlink(target, error)) return target;
  auto real = std::filesystem::canonical(target, error);
  return error ? target : real;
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
  const auto destination = followed_link(target);
  SaveOptions options;
  options.temporary_path = temporary_path_for(destination).string();
  if (access == FileAccess::OwnerOnly) {
    options.new_file_mode = kOwnerOnlyFileMode;
    // A temporary left by an earlier failed save, or a record of an older version, keeps
    // other rights unless told.
    options.exact_mode = kOwnerOnlyFileMode;
  }
  if (auto saved = save_file(destination.string(), *text, options); !saved) return fail(saved.error().message_text());
  return done;
}

}  // namespace tessoly::stored_record
