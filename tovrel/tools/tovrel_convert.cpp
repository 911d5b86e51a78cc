// Converts one file with the editor's import options: Markdown (or the plain text, or the title)
// on standard output, each warning on standard error, status 1 with the error text when the
// conversion fails, 2 for a wrong command line.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "tovrel/tovrel.hpp"

namespace {

constexpr int EXIT_CONVERSION_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr std::string_view USAGE =
    "usage: tovrel-convert FILE [--strict] [--plain] [--title] [--extract-images DIR]\n";

constexpr std::size_t READ_CHUNK_BYTES = 1 << 16;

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

struct Input {
  std::string bytes;
  std::optional<std::string> error;  // printed instead of converting
};

// The file's bytes, at most one more than the conversion accepts. A file whose size is already
// over the limit is refused before anything is read, with the conversion's own text: reading a
// 200 MB table only to refuse it took 10 s and 248 MB.
Input read_input(const std::string& path, std::uint64_t max_bytes) {
  Input input;
  std::error_code size_error;
  const std::uintmax_t size = std::filesystem::file_size(path, size_error);
  if (!size_error && size > max_bytes) {
    input.error = tovrel::ConvertError::input_too_large(size, max_bytes).display_text();
    return input;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    input.error = "cannot read " + path;
    return input;
  }
  if (!size_error) input.bytes.reserve(static_cast<std::size_t>(size));
  // Files of no known size (a pipe) are read up to the same bound; convert_bytes refuses them.
  std::string chunk(READ_CHUNK_BYTES, '\0');
  while (input.bytes.size() <= max_bytes) {
    const std::uint64_t wanted = std::min<std::uint64_t>(chunk.size(), max_bytes + 1 - input.bytes.size());
    file.read(chunk.data(), static_cast<std::streamsize>(wanted));
    input.bytes.append(chunk.data(), static_cast<std::size_t>(file.gcount()));
    if (!file) break;
  }
  if (file.bad()) input.error = "cannot read " + path;
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Arguments> arguments = parse_arguments(argc, argv);
  if (!arguments) {
    std::cerr << USAGE;
    return EXIT_USAGE;
  }
  const Input input = read_input(arguments->path, arguments->options.max_input_bytes);
  if (input.error) {
    std::cerr << *input.error << "\n";
    return EXIT_CONVERSION_FAILED;
  }
  const tovrel::Result<tovrel::ConversionResult> converted = tovrel::convert_bytes(
      tovrel::byte_view(input.bytes), extension_of(arguments->path), arguments->options);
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
