#pragma once

// Markdown of a parsed document. Nothing here fails.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "veltrane/cleanup.hpp"
#include "veltrane/document.hpp"
#include "veltrane/options.hpp"

namespace veltrane {

// The defaults are the values of the import.
struct RenderOptions {
  std::string image_prefix;  // before every image source
  PageSelection pages;
  // Absent: the rendered text is only trimmed.
  std::optional<CleanupOptions> cleanup = CleanupOptions{};
  char bullet = '-';
  bool hard_breaks = false;     // a line break as two spaces and a newline, else one space
  bool escape_markdown = true;  // a backslash before what Markdown would read as syntax
  bool html_tables = false;     // tables with a spanning cell as HTML
  std::uint8_t max_heading_level = 6;
};

std::string render_markdown(const PdfDocument& document, const RenderOptions& options);
void render_inlines(const RenderOptions& options, std::string& out, const std::vector<InlineElement>& inlines);
std::string plain_text_of_inlines(const std::vector<InlineElement>& inlines);
std::string to_roman(std::uint32_t n);
void render_html_table_row(std::string& out, const std::vector<TableCell>& cells, bool is_header);

}  // namespace veltrane
