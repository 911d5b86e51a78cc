#pragma once
// The writer's failures, made where they happen; their texts are in docx_errors.cpp alone.

#include <string_view>

#include "ferlune/docx_error.hpp"

namespace ferlune {

// A referenced picture whose Base64 or image bytes do not read.
DocxError invalid_image_data(std::string_view reason);
// The package could not be assembled.
DocxError docx_generation_failed(std::string_view reason);

}  // namespace ferlune
