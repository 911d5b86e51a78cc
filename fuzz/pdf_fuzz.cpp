// Feeds the whole PDF conversion the editor's import runs: load, parse, render, clean up.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "veltrane/pdf_to_markdown.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)veltrane::pdf_to_markdown(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
