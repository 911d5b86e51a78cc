#pragma once
// The Markdown-to-Word writer behind export_docx.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "core/result.hpp"

namespace tessoly {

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
// Fails with AppError::message "Invalid image data: {}" or "DOCX generation failed: {}".
Result<std::string, AppError> markdown_to_docx(std::string_view markdown, const std::vector<ExportImage>& images);

}  // namespace tessoly
