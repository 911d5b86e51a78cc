// Feeds the Markdown-to-Word writer, with one real picture for "export-image-0" references.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ferlune/markdown_to_docx.hpp"

namespace {

// A 2×2 PNG.
constexpr std::string_view kPicture =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGP4zwAE/xkgFAAb8gP91pbyKwAAAABJRU5ErkJggg==";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<ferlune::ExportImage> images{{std::string(kPicture), 2, 2}};
  (void)ferlune::markdown_to_docx(std::string_view(reinterpret_cast<const char*>(data), size), images);
  return 0;
}
