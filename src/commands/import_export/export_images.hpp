#pragma once
// Reading the `images` argument of export_docx: the pictures the page drew.

#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_error.hpp"
#include "core/result.hpp"
#include "ferlune/markdown_to_docx.hpp"

namespace tessoly {

// `value` as a list of pictures: a JSON array (empty allowed) whose elements are objects with
// the keys data, width and height (others ignored) or arrays of exactly those three values.
// data is a JSON text; width and height are whole numbers from 0 to 4,294,967,295. Anything
// else is the argument error of `images` for export_docx.
Result<std::vector<ferlune::ExportImage>, AppError> parse_export_images(const nlohmann::json& value);

}  // namespace tessoly
