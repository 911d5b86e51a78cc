// Converts one file with the editor's import options: Markdown on standard output, each warning on
// standard error, status 1 with the error text when the conversion fails.

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "tovrel/tovrel.hpp"

namespace {

constexpr int EXIT_CONVERSION_FAILED = 1;
constexpr int EXIT_USAGE = 2;

std::string extension_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view file_name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = file_name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(file_name.substr(dot + 1));
}

void print_warning(const tovrel::ConversionWarning& warning) {
  std::cerr << "warning [" << tovrel::warning_code_name(warning.code) << "] " << warning.message;
  if (warning.location) std::cerr << " (" << *warning.location << ")";
  std::cerr << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  tovrel::ConversionOptions options;
  for (int index = 1; index < argc; ++index) {
    const std::string_view argument = argv[index];
    if (argument == "--strict") {
      options.strict = true;
    } else if (path.empty()) {
      path = argument;
    } else {
      path.clear();
      break;
    }
  }
  if (path.empty()) {
    std::cerr << "usage: tovrel-convert FILE [--strict]\n";
    return EXIT_USAGE;
  }
  std::ifstream file(path, std::ios::binary);
  const std::string data{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (!file && !file.eof()) {
    std::cerr << "cannot read " << path << "\n";
    return EXIT_CONVERSION_FAILED;
  }
  const tovrel::Result<tovrel::ConversionResult> converted =
      tovrel::convert_bytes(tovrel::byte_view(data), extension_of(path), options);
  if (!converted) {
    std::cerr << converted.error().display_text() << "\n";
    return EXIT_CONVERSION_FAILED;
  }
  for (const tovrel::ConversionWarning& warning : converted->warnings) print_warning(warning);
  std::cout << converted->markdown;
  return 0;
}
