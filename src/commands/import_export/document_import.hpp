#pragma once
// The steps every import shares: no folder, no dialog; pick; read; convert; name; create the
// new file exclusively; answer its path. A document kind brings only its filter and its
// conversion to Markdown.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "core/app_error.hpp"
#include "platform/dialogs.hpp"
#include "state/recently_written.hpp"

namespace tessoly {

struct ImportedPicture {
  std::string name;  // its file name in the picture folder
  std::string bytes;
};

// A converted document: its Markdown, whose picture references lead into the picture folder,
// and those pictures.
struct ImportedDocument {
  std::string markdown;
  std::vector<ImportedPicture> pictures;
};

struct DocumentImport {
  platform::FileFilter filter;
  // A larger file is refused from its size before it is read (none: no limit); at most
  // limit + 1 bytes are read, so a file growing meanwhile reaches the conversion oversized.
  std::optional<std::uint64_t> max_input_bytes;
  std::function<AppError(std::uint64_t size)> refuse_size;
  // The conversion, given the bytes and the picture folder's name (beside the new file).
  std::function<AppResult<ImportedDocument>(const std::string& bytes, std::string_view picture_folder)> to_markdown;
};

// The whole import of one picked document; the path text of the new file, or null when the
// dialog was cancelled. Nothing is written unless the conversion succeeded; the document's
// pictures go into a new folder beside the file, named after it.
AppResult<nlohmann::ordered_json> import_document(App& app, const DocumentImport& kind);

// A file created exclusively (an existing entry, a link included, is never opened) and
// removed again unless `keep` is called, so a failed import leaves nothing behind. Each write
// is recorded in `own_writes` first, so the folder watcher does not report the new file as
// changed by another program.
class NewFile {
 public:
  static AppResult<NewFile> create(const std::string& path, mode_t mode, RecentlyWritten& own_writes);
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&&) = delete;
  ~NewFile();

  AppStatus write(std::string_view bytes);
  int descriptor() const { return fd_; }
  // Closes the file and keeps it.
  AppStatus keep();

 private:
  NewFile(std::string path, int fd, RecentlyWritten& own_writes) : path_(std::move(path)), fd_(fd), own_writes_(&own_writes) {}
  std::string path_;
  int fd_;
  RecentlyWritten* own_writes_;
  bool kept_ = false;
};

}  // namespace tessoly
