#pragma once

// The HTML parser's work grows with the square of the nesting depth and its clean-up recurses,
// so what a page nests deeper than MAX_HTML_DEPTH is flattened before it is parsed: the tags that
// would open those elements are left out, their text stays.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovrel::html {

// Browsers stop nesting at 512; twice that leaves room for every real page.
inline constexpr std::size_t MAX_HTML_DEPTH = 1024;

// The page without the start tags (and their end tags) of elements that a tag-level count of open
// elements puts deeper than MAX_HTML_DEPTH; none when there are none. The count leaves out void
// elements, elements whose end tags may be omitted, and the raw text of script, style, textarea,
// title and their like.
std::optional<std::string> flattened_beyond_limit(std::string_view html);

}  // namespace tovrel::html
