#pragma once
// Strict standard Base64 (RFC 4648, "+" and "/"): padding present and canonical, unused bits
// zero, no line breaks or blanks. Anything else is refused with a description of the fault.

#include <string>
#include <string_view>

#include "ferlune/result.hpp"

namespace ferlune {

Result<std::string, std::string> decode_base64_strict(std::string_view text);

// Standard Base64 with padding, as decode_base64_strict reads it.
std::string encode_base64(std::string_view bytes);

}  // namespace ferlune
