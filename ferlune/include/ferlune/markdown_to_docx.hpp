#pragma once
// Markdown to a Word document: the library's one entry point.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ferlune/docx_error.hpp"
#include "ferlune/result.hpp"

namespace ferlune {

// One picture the page drew from a diagram (or read from the workspace): `data` is the
// Base64 of its bytes, `width` and `height` the box it had on the page, in CSS pixels.
struct ExportImage {
  std::string data;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const ExportImage&) const = default;
};

// The bytes of a complete DOCX package for `markdown`; a picture reference whose URL is
// "export-image-N" becomes picture N of `images`. Pure: reads and writes nothing.
// Fails with DocxErrorKind::InvalidImageData or DocxErrorKind::GenerationFailed.
Result<std::string, DocxError> markdown_to_docx(std::string_view markdown, const std::vector<ExportImage>& images);

}  // namespace ferlune
