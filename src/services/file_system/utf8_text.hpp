#pragma once
// UTF-8 checks and case folding shared by the tree, the file commands and search.

#include <string>
#include <string_view>

namespace tessoly {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

bool is_ascii(std::string_view text);

// Full Unicode lower-casing (one character may become several, "İ" becomes "i̇"); ASCII text
// takes a fast path. Ill-formed sequences are left as they are.
std::string lower_case(std::string_view text);

}  // namespace tessoly
