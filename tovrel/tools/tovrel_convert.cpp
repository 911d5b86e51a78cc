// Converts one file with the editor's import options: Markdown (or the plain text, or the title)
// on standard output, each warning on standard error, status 1 with the error text when the
// conversion fails, 2 for a wrong command line.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "tovrel/tovrel.hpp"

namespace {

constexpr int EXIT_CONVERSION_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr std::string_view USAGE =
    "usage: tovrel-convert FILE [--strict] [--plain] [--title] [--extract-images DIR]\n";

enum class Output { Markdown, PlainText, Title };

struct Arguments {
  std::string path;
  Output output = Output::Markdown;
  std::optional<std::filesystem::path> image_directory;
  tovrel::ConversionOptions options;
};

std::optional<Arguments> parse_arguments(int argc, char** argv) {
  Arguments arguments;
  for (int index = 1; index < argc; ++index) {
    const std::string_view argument = argv[index];
    if (argument == "--strict") {
      arguments.options.strict = true;
    } else if (argument == "--plain") {
      arguments.output = Output::PlainText;
    } else if (argument == "--title") {
      arguments.output = Output::Title;
    } else if (argument == "--extract-images") {
      if (++index >= argc) return std::nullopt;
      arguments.image_directory = argv[index];
      arguments.options.extract_images = true;
    } else if (arguments.path.empty() && !argument.starts_with("--")) {
      arguments.path = argument;
    } else {
      return std::nullopt;
    }
  }
  if (arguments.path.empty()) return std::nullopt;
  return arguments;
}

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

// Image names come from the document, so only their last component is used, and never one that
// would name the directory itself or its parent.
bool write_images(const tovrel::ConversionResult& result, const std::filesystem::path& directory) {
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  for (const auto& [name, bytes] : result.images) {
    const std::size_t slash = name.find_last_of("/\\");
    const std::string file_name = slash == std::string::npos ? name : name.substr(slash + 1);
    if (file_name.empty() || file_name == "." || file_name == "..") continue;
    const std::filesystem::path target = directory / file_name;
    std::ofstream file(target, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
      std::cerr << "cannot write " << target.string() << "\n";
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Arguments> arguments = parse_arguments(argc, argv);
  if (!arguments) {
    std::cerr << USAGE;
    return EXIT_USAGE;
  }
  std::ifstream file(arguments->path, std::ios::binary);
  const std::string data{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (!file && !file.eof()) {
    std::cerr << "cannot read " << arguments->path << "\n";
    return EXIT_CONVERSION_FAILED;
  }
  const tovrel::Result<tovrel::ConversionResult> converted = tovrel::convert_bytes(
      tovrel::byte_view(data), extension_of(arguments->path), arguments->options);
  if (!converted) {
    std::cerr << converted.error().display_text() << "\n";
    return EXIT_CONVERSION_FAILED;
  }
  for (const tovrel::ConversionWarning& warning : converted->warnings) print_warning(warning);
  if (arguments->image_directory && !write_images(*converted, *arguments->image_directory)) {
    return EXIT_CONVERSION_FAILED;
  }
  switch (arguments->output) {
    case Output::Markdown:
      std::cout << converted->markdown;
      break;
    case Output::PlainText:
      std::cout << converted->plain_text;
      break;
    case Output::Title:
      if (converted->title) std::cout << *converted->title << "\n";
      break;
  }
  return 0;
}
