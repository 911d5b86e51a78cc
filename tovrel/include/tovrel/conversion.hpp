#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tovrel/convert_error.hpp"
#include "tovrel/result.hpp"

namespace tovrel {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView byte_view(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

enum class WarningCode {
  SkippedElement,        // something was left out
  UnsupportedFeature,    // input handled in a degraded way
  ResourceLimitReached,  // an image or the total of images over its limit
  MalformedSegment,      // a damaged piece, e.g. replacement characters inserted
};

// The display text of a warning code: its name.
std::string_view warning_code_name(WarningCode code);

struct ConversionWarning {
  WarningCode code;
  std::string message;
  std::optional<std::string> location;

  bool operator==(const ConversionWarning&) const = default;
};

// Writes alt text for a picture. Supplied by the caller; shared between conversions, so whether
// it may be called from several threads at once is the implementation's own affair.
class ImageDescriber {
 public:
  virtual ~ImageDescriber() = default;
  virtual Result<std::string> describe(ByteView image, std::string_view mime_type,
                                       std::string_view prompt) = 0;
};

// Defaults are the values the editor's Word import uses.
struct ConversionOptions {
  std::shared_ptr<ImageDescriber> image_describer;
  // Summed bytes of the pictures kept from one document, and one whole image file.
  std::uint64_t max_total_image_bytes = 52'428'800;
  std::uint64_t max_input_bytes = 104'857'600;
  // Summed declared uncompressed sizes of the entries of a ZIP-based input.
  std::uint64_t max_uncompressed_bytes = 524'288'000;
  bool extract_images = false;
  bool strict = false;
  // Put before the target of every picture a converter places from inside the document (the
  // folder the caller saves the extracted pictures in, such as "Report/"). The names in `images`
  // stay bare; pictures an HTML page refers to keep their own targets.
  std::string image_target_prefix;
};

struct ConversionResult {
  std::string markdown;
  std::string plain_text;
  std::vector<std::pair<std::string, Bytes>> images;  // (file name, bytes), only with extract_images
  std::vector<ConversionWarning> warnings;            // in the order they arose
  std::optional<std::string> title;
};

// One input format. Converters hold no state; a converter never sees the extension.
class Converter {
 public:
  virtual ~Converter() = default;
  virtual std::span<const std::string_view> supported_extensions() const = 0;
  // Exact, case-sensitive match against supported_extensions().
  bool can_convert(std::string_view extension) const;
  virtual Result<ConversionResult> convert(ByteView data, const ConversionOptions& options) const = 0;
};

}  // namespace tovrel
