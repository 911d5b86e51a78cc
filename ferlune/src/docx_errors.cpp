/*
 * Copies the given reason into an error of one of two kinds, and builds the text to show by
 * putting that kind's fixed prefix before the reason, as in "Invalid image data: {}".
 */
#include "docx_errors.hpp"

#include <fmt/format.h>

namespace ferlune {

DocxError invalid_image_data(std::string_view reason) { return DocxError::invalid_image_data(std::string(reason)); }

DocxError docx_generation_failed(std::string_view reason) { return DocxError::generation_failed(std::string(reason)); }

// The page shows these texts as they are.
std::string DocxError::display_text() const {
  switch (kind_) {
    case DocxErrorKind::InvalidImageData:
      return fmt::format("Invalid image data: {}", reason_);
    case DocxErrorKind::GenerationFailed:
      return fmt::format("DOCX generation failed: {}", reason_);
  }
  return reason_;
}

}  // namespace ferlune
