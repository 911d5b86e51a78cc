#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "veltrane/backend.hpp"

namespace veltrane {

// One piece of text as one text-showing operator drew it, in PDF points with y upwards.
struct TextSpan {
  std::string text;       // decoded, untrimmed, never blank
  std::string font_name;  // BaseFont, the resource name, or empty before any Tf
  float x = 0;
  float y = 0;
  float width = 0;        // the advance of the shown string
  float font_size = 0;
  bool bold = false;
  bool italic = false;
  bool monospace = false;  // the font is fixed-pitch
};

// The spans of one page in content-stream order, forms drawn by the page included.
Result<std::vector<TextSpan>> extract_page_spans(const PdfBackend& backend, std::uint32_t page_number);

// A span with bold and italic guessed from the font name; width 0.
TextSpan make_text_span(std::string text, float x, float y, float font_size, std::string font_name);

// Appends one space unless the text is empty, ends in a space or no-break space, or ends in
// Chinese or Japanese script.
void push_word_space(std::string& text);

}  // namespace veltrane
