#pragma once

// The character classes and scans both XML readers read tags with.

#include <cstddef>
#include <string_view>

namespace tovrel::xml {

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Anything that may stand in an element or attribute name; names are not validated further.
inline bool is_name_char(char c) {
  return !is_space(c) && c != '<' && c != '>' && c != '/' && c != '=' && c != '"' && c != '\'' &&
         c != '?' && c != '!';
}

inline std::size_t skip_spaces(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_space(text[pos])) ++pos;
  return pos;
}

inline std::size_t skip_name(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_name_char(text[pos])) ++pos;
  return pos;
}

// The position of the first ">" at or after `pos` outside quoted strings (which may hold one)
// and, with `inside_brackets` (a declaration's internal subset), outside brackets; or npos.
inline std::size_t markup_end(std::string_view text, std::size_t pos, bool inside_brackets = false) {
  char quote = 0;
  int bracket_depth = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (inside_brackets && c == '[') {
      ++bracket_depth;
    } else if (inside_brackets && c == ']') {
      --bracket_depth;
    } else if (c == '>' && bracket_depth <= 0) {
      return pos;
    }
  }
  return std::string_view::npos;
}

// The position of the ">" that ends the declaration opening at `start` ("<!"), or npos.
inline std::size_t declaration_end(std::string_view text, std::size_t start) {
  return markup_end(text, start + 2, true);
}

}  // namespace tovrel::xml
