#pragma once
// Strict standard Base64 (RFC 4648, "+" and "/"): padding present and canonical, unused bits
// zero, no line breaks or blanks. Anything else is refused with a description of the fault.

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tessoly {

Result<std::string, std::string> decode_base64_strict(std::string_view text);

}  // namespace tessoly
