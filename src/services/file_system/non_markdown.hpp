#pragma once
// The refusal of delete_folder: a folder that holds anything but Markdown files (below
// dot-named entries, which go with it) is not deleted.

#include <optional>
#include <string>
#include <vector>

#include "core/app_error.hpp"

namespace tessoly {

// Appends, depth first in listing order, every entry below `folder` that is neither a folder
// nor a Markdown file. Dot-named entries are skipped with all they hold; links to folders are
// followed, each folder at most once, so a link cycle ends.
void find_non_markdown_files(const std::string& folder, std::vector<std::string>& found);

// The list above, or none when it stays empty.
std::optional<std::vector<std::string>> non_markdown_files(const std::string& folder);

AppError non_markdown_error(const std::vector<std::string>& paths);

}  // namespace tessoly
