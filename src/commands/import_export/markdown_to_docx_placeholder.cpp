// Stands in for the Word writer until it is built; export_docx reports the failure.

#include "commands/import_export/markdown_to_docx.hpp"

namespace tessoly {

Result<std::string, AppError> markdown_to_docx(std::string_view, const std::vector<ExportImage>&) {
  return fail(AppError::message("DOCX generation failed: writer not built"));
}

}  // namespace tessoly
