// The file commands: read, write, create, delete, rename and move files inside the
// workspace, save pasted images and repair links after a rename or move.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>

#include <fmt/format.h>
#include <stb_image.h>

#include "commands/command_table.hpp"
#include "commands/families.hpp"
#include "ferlune/base64.hpp"
#include "services/file_system/content_hash.hpp"
#include "services/file_system/entry_names.hpp"
#include "services/file_system/file_io.hpp"
#include "services/file_system/file_save.hpp"
#include "services/file_system/file_tree.hpp"
#include "services/file_system/line_endings.hpp"
#include "services/file_system/path_text.hpp"
#include "services/file_system/utf8_text.hpp"
#include "services/file_system/workspace_errors.hpp"
#include "services/file_system/workspace_guard.hpp"
#include "services/link_repair/link_repair.hpp"

namespace tessoly {
namespace {

namespace errors = workspace_errors;

// Larger files are refused: the editor holds the whole text in memory. A write is held to the
// same limit, so the editor can always open again what it saved.
constexpr std::uint64_t kMaxReadBytes = 52'428'800;
constexpr std::uint64_t kMaxReadMegabytes = kMaxReadBytes / (1024 * 1024);
// Above this a file is read with a warning that editing may be slow.
constexpr std::uint64_t kLargeFileBytes = 5'242'880;
// Measured on the Base64 text, before decoding, so an oversized paste is never decoded.
constexpr std::size_t kMaxImageBase64Bytes = 10'485'760;

AppError os_error(int code) { return AppError::io(std::error_code(code, std::system_category())); }

AppStatus check_target(const std::string& target, const std::string& folder) {
  if (contains_nul(target)) return fail(errors::invalid_path());
  if (!is_absolute_path(target)) return fail(AppError::path_not_absolute());
  if (!ensure_in_workspace(target, folder)) return fail(AppError::path_outside_workspace());
  return done;
}

// Renames without ever replacing another entry. The one exception is a change of letter case
// only, which on a case-insensitive file system names the very same file.
AppStatus rename_without_replacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return done;
  const int error = errno;
  if (error != EEXIST && error != EINVAL && error != ENOSYS) return fail(os_error(error));
  struct stat source {}, target {};
  const bool target_exists = lstat(to.c_str(), &target) == 0;
  if (target_exists) {
    const bool same_file = lstat(from.c_str(), &source) == 0 && source.st_dev == target.st_dev &&
                           source.st_ino == target.st_ino;
    const bool case_only = lower_case(final_name(from).value_or("")) == lower_case(final_name(to).value_or(""));
    if (!same_file || !case_only) return fail(os_error(EEXIST));
  } else if (error == EEXIST) {
    return fail(os_error(EEXIST));
  }
  // The file system cannot refuse a replacement itself (EINVAL), or this is a case change.
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(os_error(errno));
  return done;
}

// A rename, or across file systems a copy and a removal of the source.
AppStatus move_entry(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return done;
  if (errno != EXDEV) return fail(os_error(errno));
  std::error_code error;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  if (error) return fail(AppError::io(error));
  if (::unlink(from.c_str()) != 0) return fail(os_error(errno));
  return done;
}

// The name a created or renamed entry gets is the text after the last "/" (a name may lead
// into a folder below), and it is judged without ".md": "  .md" is as blank as "  ", and
// "." would make the hidden "..md".
AppStatus check_file_name(std::string_view name) {
  std::string_view own_name = name.substr(name.rfind('/') + 1);
  if (own_name.ends_with(".md")) own_name.remove_suffix(3);
  if (auto fault = name_fault(own_name)) return fail(errors::file_name_error(*fault));
  return done;
}

// What the file holds now, as far as read_file could have read it (a larger file one byte
// further, enough to differ from anything the page read or wrote); none when there is no file
// to read there.
std::optional<std::string> current_bytes(const std::string& target) {
  auto file = open_regular_file(target);
  if (!file) return std::nullopt;
  auto bytes = file->read_at_most(kMaxReadBytes + 1);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// The page's text with the line breaks of the file it replaces: the editor gives every text
// LF breaks. A new file, or one without any break, takes the text as it is.
std::string with_breaks_of(const std::optional<std::string>& current, std::string text) {
  const auto ending = current ? dominant_line_ending(*current) : std::nullopt;
  if (!ending) return text;
  return with_line_endings(text, *ending);
}

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

// The PNG signature and a header the decoder reads (its size and channels).
bool is_readable_png(std::string_view bytes) {
  if (!bytes.starts_with(kPngSignature) || bytes.size() > static_cast<std::size_t>(INT_MAX)) return false;
  int width = 0, height = 0, channels = 0;
  return stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &width,
                               &height, &channels) != 0;
}

std::string image_file_name() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return fmt::format("image-{}.png", std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

AppResult<nlohmann::ordered_json> read_file(App& app, const Args& args) {
  auto file_path = args.text("filePath");
  if (!file_path) return fail_with(std::move(file_path));

  if (auto valid = validate_workspace_path(*file_path, app.state.current_folder.get()); !valid) {
    return fail(std::move(valid).error());
  }
  const std::string name = final_name(*file_path).value_or("");
  if (!is_listed_file_name(name, app.state.show_plain_text.get())) return fail(AppError::not_markdown());
  auto file = open_regular_file(*file_path);
  if (!file) return fail_with(std::move(file));
  const std::uint64_t size = file->size();
  if (size > kMaxReadBytes) return fail(errors::file_too_large(size, kMaxReadMegabytes));
  auto content = file->read_all();
  if (!content) return fail_with(std::move(content));
  if (!is_valid_utf8(*content)) return fail(errors::not_utf8());
  nlohmann::ordered_json warning = size > kLargeFileBytes ? nlohmann::ordered_json(errors::large_file_warning(size)) : nullptr;
  std::string hash = content_hash(*content);
  return nlohmann::ordered_json{{"content", std::move(*content)}, {"warning", std::move(warning)}, {"hash", std::move(hash)}};
}

AppResult<nlohmann::ordered_json> write_file(App& app, const Args& args) {
  auto file_path = args.text("filePath");
  if (!file_path) return fail_with(std::move(file_path));
  auto content = args.text("content");
  if (!content) return fail_with(std::move(content));
  auto expected = args.optional_text("expected");
  if (!expected) return fail_with(std::move(expected));

  if (auto valid = validate_workspace_path(*file_path, app.state.current_folder.get()); !valid) {
    return fail(std::move(valid).error());
  }
  if (content->size() > kMaxReadBytes) return fail(errors::file_too_large_to_save(content->size(), kMaxReadMegabytes));
  // Through a link the write lands on the file it points to (checked to be inside).
  const std::string target = resolve_path_target(*file_path).value_or(*file_path);
  const auto current = current_bytes(target);
  // Another program's write since the page last read or wrote the file is never overwritten
  // unseen: the page asks the user instead.
  if (*expected && (!current || content_hash(*current) != **expected)) return fail(errors::changed_on_disk());
  const std::string bytes = with_breaks_of(current, std::move(*content));
  if (bytes.size() > kMaxReadBytes) return fail(errors::file_too_large_to_save(bytes.size(), kMaxReadMegabytes));
  SaveOptions options;
  options.own_writes = app.state.recently_written.get();
  options.watched_path = *file_path;
  if (auto written = save_file(target, bytes, options); !written) return fail(std::move(written).error());
  // What the page names as `expected` in its next write.
  return nlohmann::ordered_json{{"hash", content_hash(bytes)}};
}

AppResult<nlohmann::ordered_json> create_file(App& app, const Args& args) {
  auto dir_path = args.text("dirPath");
  if (!dir_path) return fail_with(std::move(dir_path));
  auto name = args.text("name");
  if (!name) return fail_with(std::move(name));

  const auto folder = app.state.current_folder.get();
  if (auto valid = validate_workspace_path(*dir_path, folder); !valid) return fail(std::move(valid).error());
  if (auto valid = check_file_name(*name); !valid) return fail(std::move(valid).error());
  const std::string file_name = name->ends_with(".md") ? *name : *name + ".md";
  const std::string target = join_path(*dir_path, file_name);
  if (auto valid = check_target(target, *folder); !valid) return fail(std::move(valid).error());
  // Never truncates: an existing file (or link) of that name is an error.
  if (auto created = create_file_exclusively(target); !created) return fail(std::move(created).error());
  return nlohmann::ordered_json(target);
}

AppResult<nlohmann::ordered_json> delete_file(App& app, const Args& args) {
  auto file_path = args.text("filePath");
  if (!file_path) return fail_with(std::move(file_path));

  if (auto valid = validate_workspace_path(*file_path, app.state.current_folder.get()); !valid) {
    return fail(std::move(valid).error());
  }
  // unlink removes files and links only; a folder is refused with the system's error.
  if (::unlink(file_path->c_str()) != 0) return fail(os_error(errno));
  return nlohmann::ordered_json(nullptr);
}

AppResult<nlohmann::ordered_json> rename_file(App& app, const Args& args) {
  auto old_path = args.text("oldPath");
  if (!old_path) return fail_with(std::move(old_path));
  auto new_name = args.text("newName");
  if (!new_name) return fail_with(std::move(new_name));

  const auto folder = app.state.current_folder.get();
  if (auto valid = validate_workspace_path(*old_path, folder); !valid) return fail(std::move(valid).error());
  auto parent = parent_text(*old_path);
  if (!parent) return fail(errors::invalid_path());
  if (auto valid = check_file_name(*new_name); !valid) return fail(std::move(valid).error());
  const std::string target = join_path(*parent, *new_name);
  if (auto valid = check_target(target, *folder); !valid) return fail(std::move(valid).error());
  if (auto renamed = rename_without_replacing(*old_path, target); !renamed) return fail(std::move(renamed).error());
  return nlohmann::ordered_json(target);
}

AppResult<nlohmann::ordered_json> move_file(App& app, const Args& args) {
  auto source_path = args.text("sourcePath");
  if (!source_path) return fail_with(std::move(source_path));
  auto destination_dir = args.text("destinationDir");
  if (!destination_dir) return fail_with(std::move(destination_dir));
  auto overwrite = args.flag("overwrite");
  if (!overwrite) return fail_with(std::move(overwrite));

  const auto folder = app.state.current_folder.get();
  if (auto valid = validate_workspace_path(*source_path, folder); !valid) return fail(std::move(valid).error());
  if (auto valid = check_target(*destination_dir, *folder); !valid) return fail(std::move(valid).error());
  struct stat source {};
  if (::stat(source_path->c_str(), &source) != 0) return fail(errors::source_missing());
  if (!is_directory(*destination_dir)) return fail(errors::destination_not_directory());
  auto name = final_name(*source_path);
  if (!name) return fail(errors::invalid_source_path());
  const std::string target = join_path(*destination_dir, *name);
  if (auto valid = check_target(target, *folder); !valid) return fail(std::move(valid).error());
  if (entry_exists(target) && !*overwrite) return fail(errors::destination_entry_exists());
  if (auto moved = move_entry(*source_path, target); !moved) return fail(std::move(moved).error());
  return nlohmann::ordered_json(target);
}

AppResult<nlohmann::ordered_json> save_image(App& app, const Args& args) {
  auto dir_path = args.text("dirPath");
  if (!dir_path) return fail_with(std::move(dir_path));
  auto image_base64 = args.text("imageBase64");
  if (!image_base64) return fail_with(std::move(image_base64));

  if (auto valid = validate_workspace_path(*dir_path, app.state.current_folder.get()); !valid) {
    return fail(std::move(valid).error());
  }
  if (image_base64->size() > kMaxImageBase64Bytes) return fail(AppError::image_too_large());
  const std::string target = join_path(*dir_path, image_file_name());
  auto bytes = ferlune::decode_base64_strict(*image_base64);
  if (!bytes) return fail(AppError::message(std::move(bytes).error()));
  if (!is_readable_png(*bytes)) return fail(errors::image_not_png());
  // Written whole or not at all; a link of that name is refused, never followed.
  SaveOptions options;
  options.own_writes = app.state.recently_written.get();
  if (auto written = save_file(target, *bytes, options); !written) return fail(std::move(written).error());
  return nlohmann::ordered_json(target);
}

AppResult<nlohmann::ordered_json> repair_links_command(App& app, const Args& args) {
  auto old_path = args.text("oldPath");
  if (!old_path) return fail_with(std::move(old_path));
  auto new_path = args.text("newPath");
  if (!new_path) return fail_with(std::move(new_path));
  auto file_paths = args.text_list("filePaths");
  if (!file_paths) return fail_with(std::move(file_paths));

  const auto folder = app.state.current_folder.get();
  if (auto valid = validate_workspace_path(*old_path, folder); !valid) return fail(std::move(valid).error());
  if (auto valid = validate_workspace_path(*new_path, folder); !valid) return fail(std::move(valid).error());
  auto replaced = std::make_shared<ReplacedContents>();
  const auto rewritten = repair_links(*folder, *old_path, *new_path, *file_paths, app.state.recently_written.get(),
                                      replaced.get());
  // The old contents are let go on a task of their own, while the answer goes to the page.
  app.tasks.spawn([held = std::move(replaced)]() mutable { held.reset(); });
  return nlohmann::ordered_json(rewritten);
}

}  // namespace

void register_file_commands(CommandTable& table) {
  table.add("read_file", read_file);
  table.add("write_file", write_file);
  table.add("create_file", create_file);
  table.add("delete_file", delete_file);
  table.add("rename_file", rename_file);
  table.add("move_file", move_file);
  table.add("save_image", save_image);
  table.add("repair_links", repair_links_command);
}

}  // namespace tessoly
