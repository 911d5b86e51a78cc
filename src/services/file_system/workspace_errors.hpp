#pragma once
// Every text the workspace commands answer besides the fixed AppError ones. The page shows
// them unchanged and reacts to some of their words, so they are part of its interface.

#include <cstdint>
#include <string>
#include <vector>

#include "core/app_error.hpp"
#include "services/file_system/entry_names.hpp"

namespace tessoly::workspace_errors {

AppError file_too_large(std::uint64_t bytes, std::uint64_t limit_mb);
// A write larger than a read accepts: the editor could not open the file again.
AppError file_too_large_to_save(std::uint64_t bytes, std::uint64_t limit_mb);
// A conditional write found the file on disk other than the page last read or wrote it; the
// page asks the user about the change on these words.
AppError changed_on_disk();
std::string large_file_warning(std::uint64_t bytes);
AppError not_utf8();
AppError not_regular_file();

AppError file_name_empty();
AppError file_name_only_dots();
AppError file_name_starts_with_dot();
AppError file_name_invalid_characters();
AppError file_name_error(NameFault fault);

AppError folder_name_empty();
AppError folder_name_only_dots();
AppError folder_name_starts_with_dot();
AppError folder_name_invalid_characters();
AppError folder_name_error(NameFault fault);
AppError folder_entry_exists();

// A workspace must be a folder (not_a_directory otherwise), and not the whole file system.
AppError workspace_is_file_system_root();

AppError invalid_path();

// A pasted picture whose bytes are not the PNG its name says.
AppError image_not_png();

AppError source_missing();
AppError destination_not_directory();
AppError invalid_source_path();
AppError destination_entry_exists();

AppError not_a_directory();
AppError cannot_delete_root();
// "Folder contains non-markdown files: " with up to five names and " and {} more".
AppError non_markdown_files(const std::vector<std::string>& paths);

}  // namespace tessoly::workspace_errors
