#pragma once
// Turning one `ExportImage` into the PNG bytes of a picture part.

#include <cstdint>
#include <string>

#include "ferlune/docx_error.hpp"
#include "ferlune/markdown_to_docx.hpp"
#include "ferlune/result.hpp"

namespace ferlune {

// Above this many pixels a picture is refused before it is decoded: a small file can claim a
// bitmap of gigabytes in its header. 40 megapixels hold the page's largest diagram (drawn at
// twice its box) many times over.
inline constexpr std::uint64_t kMaxPicturePixels = 40'000'000;

// The picture's bytes as PNG: PNG input as it came (once it is shown to decode), any other
// format the image decoder reads re-encoded. Fails with "Invalid image data: {}".
Result<std::string, DocxError> export_picture_png(const ExportImage& image);

}  // namespace ferlune
