#pragma once

// The HTML parser's work grows with the square of the nesting depth and its clean-up recurses,
// so a page nested deeper than MAX_HTML_DEPTH is refused before it is parsed.

#include <cstddef>
#include <string_view>

namespace tovrel::html {

// Browsers stop nesting at 512; twice that leaves room for every real page.
inline constexpr std::size_t MAX_HTML_DEPTH = 1024;

// A tag-level count of open elements, leaving out void elements, elements whose end tags may be
// omitted, and the raw text of script, style, textarea, title and their like.
bool nested_deeper_than_limit(std::string_view html);

}  // namespace tovrel::html
