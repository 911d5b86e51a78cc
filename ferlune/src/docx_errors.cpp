#include "docx_errors.hpp"

#include <fmt/format.h>

namespace tessoly {

AppError invalid_image_data(std::string_view reason) {
  return AppError::message(fmt::format("Invalid image data: {}", reason));
}

AppError docx_generation_failed(std::string_view reason) {
  return AppError::message(fmt::format("DOCX generation failed: {}", reason));
}

}  // namespace tessoly
