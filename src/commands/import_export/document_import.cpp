/*
 * Imports a picked document as a new Markdown file with its pictures in a folder beside it. The
 * conversion runs entirely in memory; only then are the pictures written, then the Markdown, and
 * both are kept after all writes have succeeded. The destructors of NewFile and NewPictureFolder
 * remove what was not kept, which is how a failed write is undone.
 */
#include "commands/import_export/document_import.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "commands/import_export/import_names.hpp"
#include "services/file_system/file_io.hpp"
#include "services/file_system/path_text.hpp"

namespace tessoly {

AppResult<NewFile> NewFile::create(const std::string& path, mode_t mode, RecentlyWritten& own_writes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  // No NewFile exists on failure, so no destructor can delete an entry that already had this name.
  if (fd < 0) return fail(last_os_error());
  return NewFile(path, fd, own_writes);
}

// The source is left with descriptor -1 and marked kept, so its destructor neither closes nor
// deletes the file that now belongs to the new object. Storing files in a vector depends on this.
NewFile::NewFile(NewFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      own_writes_(other.own_writes_),
      kept_(std::exchange(other.kept_, true)) {}

NewFile::~NewFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!kept_) ::unlink(path_.c_str());
}

AppStatus NewFile::write(std::string_view bytes) {
  // Writing nothing changes nothing the watcher sees, and a record no change uses up would
  // swallow the report of a later one.
  if (bytes.empty()) return done;
  own_writes_->record(path_);
  if (!write_all(fd_, bytes)) return fail(last_os_error());
  return done;
}

AppStatus NewFile::keep() {
  // The descriptor is given up before closing, so it is never closed twice. If the close fails,
  // kept_ is still false and the destructor deletes the file.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return fail(last_os_error());
  kept_ = true;
  return done;
}

namespace {

// A new folder of pictures, removed with them unless kept.
class NewPictureFolder {
 public:
  NewPictureFolder(std::string path, RecentlyWritten& own_writes) : path_(std::move(path)), own_writes_(&own_writes) {}
  NewPictureFolder(NewPictureFolder&& other) noexcept
      : path_(std::move(other.path_)),
        own_writes_(other.own_writes_),
        files_(std::move(other.files_)),
        created_(std::exchange(other.created_, false)) {}
  NewPictureFolder& operator=(NewPictureFolder&&) = delete;
  ~NewPictureFolder() {
    if (kept_ || !created_) return;
    // rmdir removes only an empty folder, so the files have to go first.
    files_.clear();  // each removes itself
    ::rmdir(path_.c_str());
  }

  // Each picture under its name; a name met again, or no plain file name, is passed over.
  AppStatus write(const std::vector<ImportedPicture>& pictures) {
    // No pictures, no folder: created_ stays false and the destructor leaves the path alone.
    if (pictures.empty()) return done;
    if (::mkdir(path_.c_str(), 0777) != 0) return fail(last_os_error());
    // Set only after mkdir succeeded, so a folder that was there before is not removed.
    created_ = true;
    std::set<std::string> written;
    for (const ImportedPicture& picture : pictures) {
      const auto name = picture_file_name(picture.name);
      // Of two pictures whose names both come out as a.png, the first is written.
      if (!name || !written.insert(*name).second) continue;
      auto file = NewFile::create(join_path(path_, *name), 0666, *own_writes_);
      if (!file) return fail(std::move(file).error());
      if (auto status = file->write(picture.bytes); !status) return status;
      // Held open here until keep, so a later failure removes it too. A picture whose own write
      // fails is still the local file and is deleted on return.
      files_.push_back(std::move(*file));
    }
    return done;
  }

  AppStatus keep() {
    for (NewFile& file : files_) {
      if (auto kept = file.keep(); !kept) return kept;
    }
    kept_ = true;
    return done;
  }

 private:
  std::string path_;
  RecentlyWritten* own_writes_;
  std::vector<NewFile> files_;
  bool created_ = false;
  bool kept_ = false;
};

}  // namespace

AppResult<nlohmann::ordered_json> import_document(App& app, const DocumentImport& kind) {
  const auto folder = app.state.current_folder.get();
  if (!folder) return fail(AppError::no_folder_open());
  const auto picked = app.dialogs.pick_open_file(kind.filter);
  if (!picked) return nlohmann::ordered_json(nullptr);

  auto file = open_regular_file(*picked);
  if (!file) return fail(std::move(file).error());
  if (kind.max_input_bytes && file->size() > *kind.max_input_bytes) return fail(kind.refuse_size(file->size()));
  auto bytes = kind.max_input_bytes ? file->read_at_most(*kind.max_input_bytes + 1) : file->read_all();
  if (!bytes) return fail(std::move(bytes).error());
  // Both names are settled before the conversion, because the Markdown's picture references
  // contain the folder's name.
  const std::string target = unique_import_path(*folder, import_file_name(*picked));
  const std::string picture_folder = unique_picture_folder(target);
  auto imported = kind.to_markdown(*bytes, final_name(picture_folder).value_or(""));
  if (!imported) return fail(std::move(imported).error());

  NewPictureFolder pictures(picture_folder, *app.state.recently_written);
  if (auto written = pictures.write(imported->pictures); !written) return fail(std::move(written).error());
  auto created = NewFile::create(target, 0666, *app.state.recently_written);
  if (!created) return fail(std::move(created).error());
  if (auto written = created->write(imported->markdown); !written) return fail(std::move(written).error());
  if (auto kept = pictures.keep(); !kept) return fail(std::move(kept).error());
  if (auto kept = created->keep(); !kept) return fail(std::move(kept).error());
  return nlohmann::ordered_json(target);
}

}  // namespace tessoly
