#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tovrel/conversion.hpp"

namespace tovrel {

// One picture met by a converter. Its Markdown holds image_placeholder_reference and
// its plain text the placeholder, each once, until describe_images replaces them.
struct ImageRecord {
  std::string placeholder;  // "__img_{n}__"
  std::string alt_text;     // the document's own alternative text, possibly empty
  std::string file_name;    // link target in the Markdown, name in ConversionResult::images
  std::string data_key;     // key of the picture's bytes in ImageData

  bool operator==(const ImageRecord&) const = default;
};

// Data key → the bytes of a picture the converter read.
using ImageData = std::map<std::string, Bytes, std::less<>>;

inline constexpr std::string_view IMAGE_DESCRIPTION_PROMPT =
    "Describe this image concisely for use as alt text.";

std::string image_placeholder(std::size_t number);

// "![placeholder](target)", the reference a converter writes at a picture's place; the target is
// escaped as in image_reference.
std::string image_placeholder_reference(std::string_view placeholder, std::string_view file_name);

// "![alt](target)" with the alt text and the target escaped, so that neither can end the
// reference early and add links of its own.
std::string image_reference(std::string_view alt_text, std::string_view file_name);

// MIME type by signature (at least 8 bytes), otherwise by the name's extension; never fails.
std::string sniff_image_mime(std::string_view name, ByteView bytes);

// Replaces every record's placeholder in both texts with its description (when a describer and
// the bytes are at hand) or its alt text, escaped in the Markdown. A failed description is a
// SkippedElement warning. One pass over each text, whatever the number of pictures.
// Each reference's target is target_prefix followed by the record's file name.
void describe_images(std::string& markdown, std::string& plain_text,
                     const std::vector<ImageRecord>& records, const ImageData& image_data,
                     const std::shared_ptr<ImageDescriber>& describer,
                     std::vector<ConversionWarning>& warnings, std::string_view target_prefix = {});

std::string replace_image_markdown(std::string_view markdown, std::string_view placeholder,
                                   std::string_view alt_text, std::string_view file_name);
std::string replace_image_plain(std::string_view plain_text, std::string_view placeholder,
                                std::string_view alt_text);

class ImageConverter final : public Converter {
 public:
  std::span<const std::string_view> supported_extensions() const override;
  // One image reference; an image over max_total_image_bytes gives a warning and empty output.
  Result<ConversionResult> convert(ByteView data, const ConversionOptions& options) const override;
};

}  // namespace tovrel
