#pragma once

#include <optional>
#include <string>

#include "tovrel/conversion.hpp"

namespace tovrel {

struct DecodedText {
  std::string text;                          // UTF-8
  std::optional<ConversionWarning> warning;  // never has a location
};

// Decodes text of undeclared encoding: UTF-8 silently, otherwise by its byte-order mark, otherwise
// as windows-1252, each time with a warning saying what was done. Never fails.
DecodedText decode_text(ByteView bytes);

class PlainTextConverter final : public Converter {
 public:
  std::span<const std::string_view> supported_extensions() const override;
  // Passes the decoded text through unchanged; never fails.
  Result<ConversionResult> convert(ByteView data, const ConversionOptions& options) const override;
};

}  // namespace tovrel
