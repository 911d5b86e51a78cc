#pragma once
// Names of imported files: the Markdown name for a picked document and a free path for it in
// the workspace folder.

#include <string>
#include <string_view>

namespace tessoly {

// Used when the picked path has no file name (a root, a path ending in "..").
inline constexpr std::string_view kImportedFallbackName = "imported.md";
inline constexpr std::string_view kMarkdownSuffix = ".md";
// The last resort once -1 to -99 are taken; never checked, the exclusive create refuses it.
inline constexpr std::string_view kLastResortSuffix = "-import";
inline constexpr int kNumberedNameAttempts = 99;

// A converted document's name: its stem (the text before the last ".", the whole name when
// the only "." leads it) followed by ".md". Report.final.docx gives Report.final.md.
std::string import_file_name(std::string_view picked_path);

// A copied Markdown or text file's name: a name ending in ".md" stays, any other extension
// becomes ".md", a name without "." gets it appended. notes.txt gives notes.md.
std::string markdown_import_name(std::string_view picked_path);

// `folder`/`name` when nothing exists there, else the first free stem-N.ext for N up to 99,
// else stem-import.ext unchecked.
std::string unique_import_path(std::string_view folder, std::string_view name);

}  // namespace tessoly
