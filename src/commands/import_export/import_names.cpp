/*
 * Derives Markdown names from picked paths and looks for names not yet taken in a folder by adding
 * numbers. The two import name functions share picked_name, which turns the path's last part into
 * valid text. The searches test for existence but reserve nothing, so a returned path can be taken
 * before it is created.
 */
#include "commands/import_export/import_names.hpp"

#include <unicode/unistr.h>

#include <optional>

#include <fmt/format.h>

#include "services/file_system/file_io.hpp"
#include "services/file_system/path_text.hpp"

namespace tessoly {
namespace {

// Picked paths are bytes; the page gets text, with U+FFFD for what is not UTF-8.
std::string as_text(std::string_view bytes) {
  std::string text;
  icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size()))).toUTF8String(text);
  return text;
}

std::optional<std::string> picked_name(std::string_view picked_path) {
  auto name = final_name(picked_path);
  if (!name) return std::nullopt;
  return as_text(*name);
}

}  // namespace

std::string import_file_name(std::string_view picked_path) {
  auto name = picked_name(picked_path);
  if (!name) return std::string(kImportedFallbackName);
  const auto dot = name->rfind('.');
  // A leading dot belongs to the name, so .docx gives .docx.md.
  const std::string stem = dot == std::string::npos || dot == 0 ? *name : name->substr(0, dot);
  return stem + std::string(kMarkdownSuffix);
}

std::string markdown_import_name(std::string_view picked_path) {
  auto name = picked_name(picked_path);
  if (!name) return std::string(kImportedFallbackName);
  // The match is case-sensitive: NOTES.MD goes on to the lines below and becomes NOTES.md.
  if (name->ends_with(kMarkdownSuffix)) return *name;
  const auto dot = name->rfind('.');
  const std::string stem = dot == std::string::npos ? *name : name->substr(0, dot);
  return stem + std::string(kMarkdownSuffix);
}

std::string unique_import_path(std::string_view folder, std::string_view name) {
  std::string candidate = join_path(folder, name);
  if (!entry_exists(candidate)) return candidate;
  const auto dot = name.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  // With notes.md taken the next try is notes-1.md; a name without a dot gets md as its extension.
  const std::string_view extension = dot == std::string_view::npos ? "md" : name.substr(dot + 1);
  for (int n = 1; n <= kNumberedNameAttempts; ++n) {
    candidate = join_path(folder, fmt::format("{}-{}.{}", stem, n, extension));
    if (!entry_exists(candidate)) return candidate;
  }
  return join_path(folder, fmt::format("{}{}.{}", stem, kLastResortSuffix, extension));
}

std::string unique_picture_folder(std::string_view markdown_path) {
  const std::string folder = parent_text(markdown_path).value_or("");
  std::string stem = final_name(markdown_path).value_or(std::string(kImportedFallbackName));
  // The size test keeps a file named just .md from leaving an empty stem. Report.md gives Report,
  // then Report-1.
  if (stem.ends_with(kMarkdownSuffix) && stem.size() > kMarkdownSuffix.size()) stem.resize(stem.size() - kMarkdownSuffix.size());
  std::string candidate = join_path(folder, stem);
  if (!entry_exists(candidate)) return candidate;
  for (int n = 1; n <= kNumberedNameAttempts; ++n) {
    candidate = join_path(folder, fmt::format("{}-{}", stem, n));
    if (!entry_exists(candidate)) return candidate;
  }
  return join_path(folder, stem + std::string(kPictureFolderLastResortSuffix));
}

std::optional<std::string> picture_file_name(std::string_view name) {
  // A slash or a dot name would lead out of the picture folder, and a NUL would end the path early
  // in a system call.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos || contains_nul(name)) {
    return std::nullopt;
  }
  return std::string(name);
}

}  // namespace tessoly
