#pragma once

// The whole document parse: metadata, each selected page's blocks, outline and images.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "veltrane/backend.hpp"
#include "veltrane/document.hpp"
#include "veltrane/layout.hpp"
#include "veltrane/options.hpp"
#include "veltrane/tables.hpp"

namespace veltrane {

// The table settings of the parse.
inline constexpr TableDetectorConfig PARSE_TABLE_CONFIG{
    .min_rows = 2, .min_columns = 2, .max_columns = 6, .row_tolerance = 0.4f, .edge_occurrence_ratio = 0.3f,
    .min_column_gap = 15.0f};

Result<PdfDocument> parse_document(const DocumentBackend& backend, const ParseOptions& options);

// The page's plain text as at most one paragraph added to the blocks; with skip_failed_pages a
// failure is logged and nothing is added.
std::optional<PdfError> extract_page_plain_text(const PdfBackend& backend, bool skip_failed_pages,
                                                std::vector<Block>& blocks, std::uint32_t page_number);

// The lines' texts joined with one space.
std::string join_lines_text(const std::vector<TextLine>& lines);

}  // namespace veltrane
