/*
 * Puts a fixed prefix before the text a converter, the PDF library or the opener gave.
 */
#include "commands/import_export/import_export_errors.hpp"

#include <string>

#include <tovrel/convert_error.hpp>

namespace tessoly::import_export_errors {

AppError docx_conversion_failed(std::string_view display_text) {
  return AppError::message("DOCX conversion failed: " + std::string(display_text));
}

// Builds the converter's own error value without converting anything, then adds the prefix of
// docx_conversion_failed, so both refusals read alike.
AppError docx_too_large(std::uint64_t size, std::uint64_t limit) {
  return docx_conversion_failed(tovrel::ConvertError::input_too_large(size, limit).display_text());
}

AppError pdf_parsing_failed(std::string_view display_text) {
  return AppError::message("PDF parsing failed: " + std::string(display_text));
}

AppError browser_failed(std::string_view opener_text) {
  return AppError::message("Failed to open browser: " + std::string(opener_text));
}

}  // namespace tessoly::import_export_errors
