#pragma once
// The ZIP container of a Word document, built in memory.

#include <string>

#include "docx_document.hpp"
#include "ferlune/docx_error.hpp"
#include "ferlune/result.hpp"

namespace ferlune {

// The package's bytes: every part of `document` in a ZIP archive with fixed entry times, so
// that the same document always gives the same bytes. Fails with "DOCX generation failed: {}".
Result<std::string, DocxError> write_docx_package(const DocxDocument& document);

}  // namespace ferlune
