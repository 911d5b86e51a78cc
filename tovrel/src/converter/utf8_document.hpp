#pragma once

#include "tovrel/conversion.hpp"

namespace tovrel {

// The input as UTF-8 text without a leading byte-order mark, or InvalidUtf8: for the formats
// that are read in no other encoding.
Result<std::string_view> utf8_document_text(ByteView data);

}  // namespace tovrel
