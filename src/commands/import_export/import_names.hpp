#pragma once
// Names of imported files: the Markdown name for a picked document and a free path for it in
// the workspace folder.

#include <optional>
#include <string>
#include <string_view>

namespace tessoly {

// Used when the picked path has no file name (a root, a path ending in "..").
inline constexpr std::string_view kImportedFallbackName = "imported.md";
inline constexpr std::string_view kMarkdownSuffix = ".md";
// The last resort once -1 to -99 are taken; never checked, the exclusive create refuses it.
inline constexpr std::string_view kLastResortSuffix = "-import";
inline constexpr int kNumberedNameAttempts = 99;
// The last resort of a picture folder's name once -1 to -99 are taken.
inline constexpr std::string_view kPictureFolderLastResortSuffix = "-pictures";

// A converted document's name: its stem (the text before the last ".", the whole name when
// the only "." leads it) followed by ".md". Report.final.docx gives Report.final.md.
std::string import_file_name(std::string_view picked_path);

// A copied Markdown or text file's name: a name ending in ".md" stays, any other extension
// becomes ".md", a name without "." gets it appended. notes.txt gives notes.md.
std::string markdown_import_name(std::string_view picked_path);

// `folder`/`name` when nothing exists there, else the first free stem-N.ext for N up to 99,
// else stem-import.ext unchecked.
std::string unique_import_path(std::string_view folder, std::string_view name);

// The folder for the pictures of the document imported to `markdown_path`, beside it and named
// after it: its stem when nothing has that name, else the first free stem-N for N up to 99, else
// stem-pictures unchecked (creating it then fails rather than mixing pictures into a folder).
std::string unique_picture_folder(std::string_view markdown_path);

// A picture's name as a file of the picture folder; none for a name that is no plain file name
// ("", ".", "..", or one holding "/" or NUL).
std::optional<std::string> picture_file_name(std::string_view name);

}  // namespace tessoly
