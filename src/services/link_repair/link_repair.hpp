#pragma once
// Mends the relative links that other files hold to a file that was renamed or moved, and the
// moved file's own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/file_system/file_save.hpp"
#include "state/recently_written.hpp"

namespace tessoly {

// The relative path from folder `base` to `target` (both absolute), "/"-separated: a file in
// `base` gives its bare name, one a folder up "../" and its name. None when a ".." in `base`
// makes it undefined.
std::optional<std::string> relative_path(std::string_view base, std::string_view target);

// In each of `files` that lies inside `folder`, rewrites every inline link "[text](target)"
// whose target leads to `old_path` so that it leads to `new_path` from that file's folder,
// keeping its "#fragment". A target matches written plain or percent-encoded; the new one is
// percent-encoded where a destination cannot hold a character, or kept between "<" and ">"
// when the old link was. Links in fenced code and inline code are left alone, as are web
// links and anchors. When the file went to another folder, its own relative links and
// pictures (now at `new_path`) are rewritten from there to lead where they led. Files outside
// the workspace, unreadable or not UTF-8 are skipped, and a failed write is not counted. Each
// write is recorded in `own_writes` (under the path given) for the folder watcher. Given
// `replaced`, the rewritten files' old contents are left held in it, to be let go after the
// answer (see ReplacedContents); else each goes as its file is replaced.
// Answers how many files were rewritten.
std::uint64_t repair_links(const std::string& folder, const std::string& old_path, const std::string& new_path,
                           const std::vector<std::string>& files, RecentlyWritten* own_writes = nullptr,
                           ReplacedContents* replaced = nullptr);

// The text of `file` (inside `folder`) with its links rewritten as repair_links rewrites them;
// none when no link in it leads to `old_path`. Reads and writes no file.
std::optional<std::string> rewrite_links_in_text(const std::string& folder, const std::string& old_path,
                                                 const std::string& new_path, const std::string& file,
                                                 std::string_view text);

}  // namespace tessoly
