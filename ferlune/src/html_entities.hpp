#pragma once
// Character references as the Markdown parser hands them over: raw, "&" to ";" included.

#include <string>
#include <string_view>

namespace ferlune {

// Appends `code_point` as UTF-8; 0, surrogates and values above U+10FFFF become U+FFFD.
void append_code_point(std::string& out, char32_t code_point);

// Appends the text `reference` ("&amp;", "&#35;", "&#x1F600;") stands for. A name that is not
// an HTML5 character reference is appended exactly as written.
void append_decoded_entity(std::string& out, std::string_view reference);

}  // namespace ferlune
