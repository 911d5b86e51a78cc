#pragma once

// The character classes both XML readers scan tags with.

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

}  // namespace tovrel::xml
