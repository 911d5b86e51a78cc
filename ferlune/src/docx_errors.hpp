#pragma once
// The Word writer's failure texts, in one place: the page shows them as they are.

#include <string_view>

#include "core/app_error.hpp"

namespace tessoly {

// A referenced picture whose Base64 or image bytes do not read.
AppError invalid_image_data(std::string_view reason);
// The package could not be assembled.
AppError docx_generation_failed(std::string_view reason);

}  // namespace tessoly
