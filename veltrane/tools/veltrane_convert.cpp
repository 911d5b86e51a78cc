// Reads one PDF file and prints the text of its pages on standard output, one line of text per
// line; on failure the error's display text alone on standard error and status 1.

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "veltrane/veltrane.hpp"

namespace {

constexpr int EXIT_CONVERSION_FAILED = 1;
constexpr int EXIT_USAGE = 2;
// Spans whose baselines lie closer than this share a line (a fraction of the font size).
constexpr float SAME_LINE_FRACTION = 0.5f;
// A gap wider than this between two spans on a line is a word space.
constexpr float WORD_GAP_FRACTION = 0.15f;

veltrane::Result<std::string> page_text(const veltrane::DocumentBackend& backend, std::uint32_t page) {
  auto spans = veltrane::extract_page_spans(backend, page);
  if (!spans) return spans.error();
  std::string text;
  const veltrane::TextSpan* previous = nullptr;
  for (const veltrane::TextSpan& span : *spans) {
    if (previous != nullptr) {
      const float size = std::max(previous->font_size, 1.0f);
      if (std::abs(span.y - previous->y) > SAME_LINE_FRACTION * size) {
        text += '\n';
      } else if (span.x - (previous->x + previous->width) > WORD_GAP_FRACTION * size && !text.ends_with(' ') &&
                 !span.text.starts_with(' ')) {
        text += ' ';
      }
    }
    text += span.text;
    previous = &span;
  }
  if (!text.empty()) text += '\n';
  return text;
}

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
  auto backend = veltrane::DocumentBackend::load(data);
  if (!backend) {
    std::cerr << backend.error().display_text() << "\n";
    return EXIT_CONVERSION_FAILED;
  }
  std::string output;
  for (const auto& [number, id] : backend->pages()) {
    auto text = page_text(*backend, number);
    if (!text) {
      std::cerr << text.error().display_text() << "\n";
      return EXIT_CONVERSION_FAILED;
    }
    output += *text;
  }
  std::cout << output;
  return 0;
}
