/*
 * Counts the line breaks of a text by kind and rewrites them all as one kind. Both loops take a CR
 * directly followed by an LF as one break, so the kind counted in a file can later be put back
 * without doubling its lines.
 */
#include "services/file_system/line_endings.hpp"

#include <cstring>

namespace tessoly {
namespace {

std::string_view break_text(LineEnding ending) {
  switch (ending) {
    case LineEnding::CrLf:
      return "\r\n";
    case LineEnding::Cr:
      return "\r";
    case LineEnding::Lf:
      break;
  }
  return "\n";
}

}  // namespace

std::optional<LineEnding> dominant_line_ending(std::string_view text) {
  std::size_t lf = 0, crlf = 0, cr = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++lf;
    } else if (text[i] == '\r') {
      const bool pair = i + 1 < text.size() && text[i + 1] == '\n';
      ++(pair ? crlf : cr);
      if (pair) ++i;
    }
  }
  if (lf == 0 && crlf == 0 && cr == 0) return std::nullopt;
  // Counts of 2 LF, 2 CRLF and 1 CR give LF here; 1, 2 and 2 fail this test and give CRLF below.
  if (lf >= crlf && lf >= cr) return LineEnding::Lf;
  return crlf >= cr ? LineEnding::CrLf : LineEnding::Cr;
}

std::string with_line_endings(std::string_view text, LineEnding ending) {
  // The common case, an LF file saved from the editor, is a plain copy.
  if (ending == LineEnding::Lf && std::memchr(text.data(), '\r', text.size()) == nullptr) return std::string(text);
  const std::string_view line_break = break_text(ending);
  std::string converted;
  converted.reserve(text.size() + text.size() / 32);
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    converted.append(text, start, i - start);
    converted.append(line_break);
    // Passes over the LF of a pair: "a\r\nb" as LF becomes "a\nb", not "a\n\nb".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  converted.append(text, start, std::string_view::npos);
  return converted;
}

}  // namespace tessoly
