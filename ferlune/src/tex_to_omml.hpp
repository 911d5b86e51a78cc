#pragma once
// TeX formulas as Office Math, the equation markup word processors lay out themselves.

#include <optional>
#include <string>
#include <string_view>

namespace ferlune {

// The content of an "m:oMath" element for the TeX formula `tex`: letters, numbers, symbols and
// the common commands (fractions, roots, scripts, big operators, accents, delimiters, fonts,
// text and spaces). None when the formula uses anything else (environments, alignment, an
// unknown command, unbalanced braces): the caller keeps its source instead.
std::optional<std::string> tex_to_omml(std::string_view tex);

}  // namespace ferlune
