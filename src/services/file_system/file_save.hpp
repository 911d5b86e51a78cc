#pragma once
// The one way the back end puts new content into a file. A save writes a temporary beside the
// file and renames it over the file, so a killed or failed save leaves the old content or the
// new one, never a cut-off file; the temporary first takes on what the file is (owner, group,
// mode, extended attributes and so ACLs). Where the rename would lose something all the same
// (the file has other names, or its owner cannot be given to the temporary) or cannot be made
// (the folder refuses new entries), the new content is written into the file itself.

#include <sys/types.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "state/recently_written.hpp"

namespace tessoly {

struct SaveOptions {
  // Permission bits of a file the save creates, less the umask.
  mode_t new_file_mode = 0666;
  // Set: the saved file has exactly these bits, whatever it had before (a record of secrets).
  std::optional<mode_t> exact_mode;
  // The temporary's path; empty for a fresh hidden name beside the file (is_save_temporary_name).
  // A named temporary is taken over whatever it holds, and one whose content was written stays
  // where it is when the rename fails, the whole new content readable in it.
  std::string temporary_path;
  // Told of the file right before the save touches it, so the folder watcher knows the write
  // for the application's own: under `watched_path` when the watcher knows the file by another
  // name (the link the page opened, or the workspace's path as opened), else under its path.
  RecentlyWritten* own_writes = nullptr;
  std::string watched_path;
};

// Puts `content` into the file at `path`, creating it when nothing of that name exists. Links
// are not followed (resolve them first): a link, FIFO, socket or device of that name is
// refused, and so is a file the user may not write. Fails with the system's error, the file
// then as it was, except after a failed write into the file itself (the error says so only by
// the system's text; the failure is never reported as success).
AppStatus save_file(const std::string& path, std::string_view content, const SaveOptions& options = {});

// One file's new content for save_files.
struct FileSave {
  std::string path;
  std::string content;
  SaveOptions options;
};

// The files save_files takes in one batch. Each temporary holds a descriptor from its write to
// its flush, and the process's descriptor limit (often 1,024) is shared with the window's, with
// a batch on every core at once; 32 already have their waits for the disk overlap.
inline constexpr std::size_t kSavesPerBatch = 32;

// The old contents of files save_files replaced, still held. Where the file system frees a
// file's blocks at once and has the device discard them (ext4 mounted with "discard", as here),
// the rename that drops a file's last reference waits for the discard: 1-3 ms a file, most of
// a link repair's time. Held, the rename returns at once and the wait comes when this goes,
// which a caller of many saves lets happen after its answer. Moved, never copied.
class ReplacedContents {
 public:
  ReplacedContents() = default;
  ReplacedContents(ReplacedContents&& other) noexcept : descriptors_(std::move(other.descriptors_)) {}
  ReplacedContents& operator=(ReplacedContents&&) = delete;
  // Lets each old content go, one after another.
  ~ReplacedContents();

  std::size_t size() const { return descriptors_.size(); }
  // Takes over what `other` holds.
  void take(ReplacedContents&& other);
  // Holds what stands at `path` (not followed) until this goes. False, holding nothing, when it
  // cannot be opened or the process already holds as many as it may (a share of its descriptor
  // limit, which the window's own descriptors and the saves' temporaries need too).
  bool hold(const std::string& path);
  // Lets go at once of the last one held: its file was not replaced after all.
  void release_last();

 private:
  std::vector<int> descriptors_;
};

// Saves each file as save_file does, with save_file's guarantees for each, and answers each
// one's outcome in order. The files' waits for the disk overlap: in batches, every temporary is
// written first, then each is flushed, then each is renamed over its file. Given `replaced`,
// the old content of each file a rename replaced is left held in it, as far as it may hold.
std::vector<AppStatus> save_files(std::span<const FileSave> saves, ReplacedContents* replaced = nullptr);

// Whether `name` is that of a hidden temporary save_file makes: ".tessoly-", sixteen
// lower-case hexadecimal digits, ".tmp".
bool is_save_temporary_name(std::string_view name);

}  // namespace tessoly
