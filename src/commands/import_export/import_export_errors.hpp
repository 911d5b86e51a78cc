#pragma once
// Every text the import and export commands answer besides the fixed AppError ones and the
// system's own error texts.

#include <cstdint>
#include <string_view>

#include "core/app_error.hpp"

namespace tessoly::import_export_errors {

// "DOCX conversion failed: " + the converter's display text.
AppError docx_conversion_failed(std::string_view display_text);
// The converter's own refusal of an oversized input, given before the file is read.
AppError docx_too_large(std::uint64_t size, std::uint64_t limit);
// "PDF parsing failed: " + the PDF library's display text.
AppError pdf_parsing_failed(std::string_view display_text);
// "Failed to open browser: " + the opener's text.
AppError browser_failed(std::string_view opener_text);

}  // namespace tessoly::import_export_errors
