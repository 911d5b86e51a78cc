#pragma once

#include <string_view>
#include <vector>

#include "veltrane/backend.hpp"

namespace veltrane {

// Arrays nested deeper than this are dropped with their contents; the operation stays.
inline constexpr std::size_t MAX_ARRAY_NESTING = 32;

// Tokenizes a content stream into operations. Inline images are skipped. Throws the reader's
// exceptions, which the backend turns into Parse.
std::vector<ContentOperation> tokenize_content(std::string_view content);

}  // namespace veltrane
