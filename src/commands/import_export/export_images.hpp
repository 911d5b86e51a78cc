#pragma once
// Reading the `images` argument of export_docx: a JSON array of ExportImage records, each an
// object {data, width, height} (other keys ignored) or an array [data, width, height].

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/import_export/markdown_to_docx.hpp"
#include "core/result.hpp"

namespace tessoly {

// The pictures, or the reader's message naming what was refused.
Result<std::vector<ExportImage>, std::string> read_export_images(const nlohmann::json& value);

}  // namespace tessoly
