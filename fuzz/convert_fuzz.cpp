// Feeds the converter's front door; the first byte picks the extension from kExtensions.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tovrel/tovrel.hpp"

namespace {

// One or more per registered converter, plus a source file and the refused PDF. Seeds in
// corpus/convert begin with their extension's index here, and scripts/fuzz.sh reads this list
// to put the index before the test documents it seeds with: keep the order and the one list.
constexpr std::array<std::string_view, 22> kExtensions = {
    "docx", "pptx", "xlsx", "xls", "ipynb", "json", "xml", "csv",  "html", "htm", "png",
    "jpg",  "gif",  "webp", "bmp", "tiff",  "svg",  "txt", "md",   "yaml", "py",  "pdf"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  tovrel::ConversionOptions options;
  options.extract_images = true;
  (void)tovrel::convert_bytes(tovrel::ByteView(data + 1, size - 1), kExtensions[data[0] % kExtensions.size()],
                              options);
  return 0;
}
