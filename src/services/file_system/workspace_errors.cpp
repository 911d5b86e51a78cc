/*
 * Builds the refusals of the workspace commands as AppError values, plus one warning that is a
 * plain string. The functions keep no state and check no condition themselves: the caller decides
 * that something failed and passes in only what the text needs. Size refusals are made with
 * AppError::other, the two about a file's kind or encoding with AppError::io, and the rest with
 * AppError::message. file_name_error and folder_name_error turn a NameFault into the matching text
 * through the single-purpose functions above them.
 */
#include "services/file_system/workspace_errors.hpp"

#include <fmt/format.h>

#include "services/file_system/path_text.hpp"

namespace tessoly::workspace_errors {
namespace {

// A double, so the division keeps its fraction: 1572864 bytes give 1.5, where integer division
// would give 1.
constexpr double kBytesPerMb = 1024.0 * 1024.0;
// How many offending names the refusal of delete_folder spells out.
constexpr std::size_t kListedNonMarkdownNames = 5;

}  // namespace

// `bytes` is converted for display but `limit_mb` is printed as passed, so the two arguments
// differ in unit. One decimal is kept: 10485761 bytes against a limit of 10 reads "10.0 MB" beside
// "10 MB".
AppError file_too_large(std::uint64_t bytes, std::uint64_t limit_mb) {
  return AppError::other(fmt::format("File is too large ({:.1f} MB). Maximum supported size is {} MB.",
                                     static_cast<double>(bytes) / kBytesPerMb, limit_mb));
}

AppError file_too_large_to_save(std::uint64_t bytes, std::uint64_t limit_mb) {
  return AppError::other(fmt::format("File is too large to save ({:.1f} MB). Maximum supported size is {} MB.",
                                     static_cast<double>(bytes) / kBytesPerMb, limit_mb));
}

AppError changed_on_disk() {
  return AppError::message("The file has changed on disk since it was last read or saved");
}

std::string large_file_warning(std::uint64_t bytes) {
  return fmt::format("Large file ({:.1f} MB) \u2014 editing may be slower than usual",
                     static_cast<double>(bytes) / kBytesPerMb);
}

AppError not_utf8() { return AppError::io("File is not valid UTF-8 text"); }
AppError not_regular_file() { return AppError::io("Not a regular file"); }

AppError file_name_empty() { return AppError::message("File name cannot be empty"); }
AppError file_name_only_dots() { return AppError::message("File name cannot be only dots and spaces"); }
AppError file_name_starts_with_dot() { return AppError::message("File name cannot start with a dot"); }
AppError file_name_invalid_characters() { return AppError::message("File name contains invalid characters"); }

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when NameFault grows.
AppError file_name_error(NameFault fault) {
  switch (fault) {
    case NameFault::Empty: return file_name_empty();
    case NameFault::OnlyDotsAndBlanks: return file_name_only_dots();
    case NameFault::StartsWithDot: return file_name_starts_with_dot();
    case NameFault::ControlCharacter: return file_name_invalid_characters();
  }
  // Reached only by a value outside the cases above; without it the function would end without
  // returning, which is undefined behaviour.
  return file_name_invalid_characters();
}

AppError folder_name_empty() { return AppError::message("Folder name cannot be empty"); }
AppError folder_name_only_dots() { return AppError::message("Folder name cannot be only dots and spaces"); }
AppError folder_name_starts_with_dot() { return AppError::message("Folder name cannot start with a dot"); }
AppError folder_name_invalid_characters() { return AppError::message("Folder name contains invalid characters"); }

// Kept in step with file_name_error: a new NameFault needs a case in both.
AppError folder_name_error(NameFault fault) {
  switch (fault) {
    case NameFault::Empty: return folder_name_empty();
    case NameFault::OnlyDotsAndBlanks: return folder_name_only_dots();
    case NameFault::StartsWithDot: return folder_name_starts_with_dot();
    case NameFault::ControlCharacter: return folder_name_invalid_characters();
  }
  return folder_name_invalid_characters();
}

AppError folder_entry_exists() { return AppError::message("A file or folder with that name already exists"); }

AppError workspace_is_file_system_root() {
  return AppError::message("The file system root cannot be opened as a folder");
}

AppError invalid_path() { return AppError::message("Invalid path"); }

AppError image_not_png() { return AppError::message("The pasted picture is not a readable PNG image"); }

AppError source_missing() { return AppError::message("Source file does not exist"); }
AppError destination_not_directory() { return AppError::message("Destination is not a directory"); }
AppError invalid_source_path() { return AppError::message("Invalid source path"); }
AppError destination_entry_exists() {
  return AppError::message("A file with that name already exists in the destination");
}

AppError not_a_directory() { return AppError::message("Path is not a directory"); }
AppError cannot_delete_root() { return AppError::message("Cannot delete the root folder"); }

// An empty `paths` would leave nothing after the colon.
AppError non_markdown_files(const std::vector<std::string>& paths) {
  std::string names;
  for (std::size_t i = 0; i < paths.size() && i < kListedNonMarkdownNames; ++i) {
    if (i > 0) names += ", ";
    // A path without a final name is listed whole.
    names += final_name(paths[i]).value_or(paths[i]);
  }
  std::string more;
  // The test also keeps the unsigned subtraction from wrapping: 7 paths give " and 2 more", while
  // exactly 5 add nothing.
  if (paths.size() > kListedNonMarkdownNames) {
    more = fmt::format(" and {} more", paths.size() - kListedNonMarkdownNames);
  }
  return AppError::message(fmt::format("Folder contains non-markdown files: {}{}", names, more));
}

}  // namespace tessoly::workspace_errors
