#pragma once
// The ZIP container of a Word document, built in memory.

#include <string>

#include "docx_document.hpp"
#include "core/app_error.hpp"
#include "core/result.hpp"

namespace tessoly {

// The package's bytes: every part of `document` in a ZIP archive with fixed entry times, so
// that the same document always gives the same bytes. Fails with "DOCX generation failed: {}".
Result<std::string, AppError> write_docx_package(const DocxDocument& document);

}  // namespace tessoly
