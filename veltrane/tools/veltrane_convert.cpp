// Converts one PDF file and prints its Markdown on standard output; on failure the error's
// display text alone on standard error and status 1.

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "veltrane/veltrane.hpp"

namespace {

constexpr int EXIT_CONVERSION_FAILED = 1;
constexpr int EXIT_USAGE = 2;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: veltrane-convert FILE\n";
    return EXIT_USAGE;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::cerr << veltrane::PdfError::with_text(veltrane::PdfErrorKind::Io, std::strerror(errno)).display_text() << "\n";
    return EXIT_CONVERSION_FAILED;
  }
  const std::string data{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const veltrane::Result<std::string> markdown = veltrane::pdf_to_markdown(data);
  if (!markdown) {
    std::cerr << markdown.error().display_text() << "\n";
    return EXIT_CONVERSION_FAILED;
  }
  std::cout << *markdown;
  if (!markdown->empty()) std::cout << "\n";
  return 0;
}
