// The import commands: a Markdown or text file copied, a Word document converted, each into
// a new file under a free name directly in the workspace folder.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <tovrel/tovrel.hpp>

#include "commands/command_table.hpp"
#include "commands/import_export/document_import.hpp"
#include "commands/import_export/import_export_commands.hpp"
#include "commands/import_export/import_export_errors.hpp"
#include "commands/import_export/import_names.hpp"
#include "services/file_system/file_io.hpp"
#include "services/file_system/path_text.hpp"
#include "services/file_system/workspace_guard.hpp"

namespace tessoly {
namespace {

namespace errors = import_export_errors;

constexpr std::size_t kCopyChunk = 64 * 1024;

const platform::FileFilter kMarkdownFilter{"Markdown", {"md", "markdown", "mdown", "mkd", "mdx", "txt"}};
const platform::FileFilter kWordFilter{"Word Document", {"docx"}};

// Bytes, permission bits and times of `source` in a new file at `target`. Owner write is
// added: a copy of a read-only file would be a document autosave cannot write.
AppStatus copy_to_new_file(RegularFile& source, const std::string& target, RecentlyWritten& own_writes) {
  struct stat info {};
  if (fstat(source.descriptor(), &info) != 0) return fail(last_os_error());
  const mode_t mode = (info.st_mode & 0777) | S_IWUSR;
  auto created = NewFile::create(target, mode, own_writes);
  if (!created) return fail(std::move(created).error());
  // The mode given to open passes through the umask; the copy keeps the source's bits.
  if (fchmod(created->descriptor(), mode) != 0) return fail(last_os_error());
  std::string chunk(kCopyChunk, '\0');
  for (;;) {
    ssize_t got = ::read(source.descriptor(), chunk.data(), chunk.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
    if (auto written = created->write(std::string_view(chunk.data(), static_cast<std::size_t>(got))); !written) {
      return written;
    }
  }
  // The tree dates the copy like the picked file.
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  if (futimens(created->descriptor(), times) != 0) return fail(last_os_error());
  return created->keep();
}

AppResult<nlohmann::ordered_json> import_markdown(App& app, const Args&) {
  const auto folder = app.state.current_folder.get();
  if (!folder) return fail(AppError::no_folder_open());
  const auto picked = app.dialogs.pick_open_file(kMarkdownFilter);
  if (!picked) return nlohmann::ordered_json(nullptr);
  // Already in the workspace: nothing to copy, whatever its extension.
  if (is_absolute_path(*picked) && ensure_in_workspace(*picked, *folder)) return nlohmann::ordered_json(*picked);

  auto source = open_regular_file(*picked);
  if (!source) return fail(std::move(source).error());
  const std::string target = unique_import_path(*folder, markdown_import_name(*picked));
  if (auto copied = copy_to_new_file(*source, target, *app.state.recently_written); !copied) {
    return fail(std::move(copied).error());
  }
  return nlohmann::ordered_json(target);
}

// The import's settings: no describer, not strict, the size limits of the defaults; the pictures
// are extracted for the picture folder, which their references name.
AppResult<ImportedDocument> docx_to_markdown(const std::string& bytes, std::string_view picture_folder) {
  tovrel::ConversionOptions options;
  options.extract_images = true;
  options.image_target_prefix = std::string(picture_folder) + "/";
  auto converted = tovrel::convert_bytes(tovrel::byte_view(bytes), "docx", options);
  if (!converted) return fail(errors::docx_conversion_failed(converted.error().display_text()));
  ImportedDocument imported{std::move(converted->markdown), {}};
  for (auto& [name, picture] : converted->images) {
    imported.pictures.push_back({std::move(name), std::string(picture.begin(), picture.end())});
  }
  return imported;
}

const DocumentImport kWordImport{
    kWordFilter,
    tovrel::ConversionOptions{}.max_input_bytes,
    [](std::uint64_t size) { return errors::docx_too_large(size, tovrel::ConversionOptions{}.max_input_bytes); },
    docx_to_markdown,
};

AppResult<nlohmann::ordered_json> import_docx(App& app, const Args&) { return import_document(app, kWordImport); }

}  // namespace

void register_import_commands(CommandTable& table) {
  table.add("import_markdown", import_markdown);
  table.add("import_docx", import_docx);
}

}  // namespace tessoly
