/*
 * Turns one picture's bytes into a one-line document that refers to it. The bytes are sniffed for
 * a file name, checked against the size limit, then written as a placeholder reference that the
 * description step receives together with the texts.
 */
#include <array>

#include "converter/messages.hpp"
#include "tovrel/images.hpp"

namespace tovrel {

namespace {

constexpr std::array<std::string_view, 13> IMAGE_EXTENSIONS = {
    "png", "jpg", "jpeg", "gif", "webp", "bmp", "tiff", "tif", "svg", "heic", "heif", "avif", "image"};

// The converter never sees a file name, so only the signatures can name the picture.
constexpr std::string_view UNNAMED_IMAGE = "image";

// Matching is exact, and a type outside these four gets the bare name: "image/bmp" gives "image",
// with no extension.
std::string file_name_for(std::string_view mime_type) {
  if (mime_type == "image/png") return "image.png";
  if (mime_type == "image/jpeg") return "image.jpg";
  if (mime_type == "image/gif") return "image.gif";
  if (mime_type == "image/webp") return "image.webp";
  return std::string(UNNAMED_IMAGE);
}

}  // namespace

std::span<const std::string_view> ImageConverter::supported_extensions() const {
  // The span views a constant that lives as long as the program, so it cannot dangle.
  return IMAGE_EXTENSIONS;
}

Result<ConversionResult> ImageConverter::convert(ByteView data,
                                                 const ConversionOptions& options) const {
  const std::string file_name = file_name_for(sniff_image_mime(UNNAMED_IMAGE, data));
  ConversionResult result;
  // A picture of exactly the limit passes; one byte more returns empty texts and no image, only
  // the warning.
  if (data.size() > options.max_total_image_bytes) {
    result.warnings.push_back({WarningCode::ResourceLimitReached,
                               messages::image_size_exceeds_limit(data.size(),
                                                                  options.max_total_image_bytes),
                               file_name});
    return result;
  }
  // The placeholder doubles as the data key, so the bytes stored below are filed under the same
  // string the texts contain.
  const ImageRecord record{image_placeholder(0), "", file_name, image_placeholder(0)};
  ImageData image_data;
  // Only a describer reads the bytes back; without one a copy would only cost memory.
  if (options.image_describer) image_data.emplace(record.data_key, Bytes(data.begin(), data.end()));
  result.markdown = image_placeholder_reference(record.placeholder, file_name) + "\n";
  result.plain_text = record.placeholder + "\n";
  // Extraction does not depend on a describer; with both set, the bytes are copied twice.
  if (options.extract_images) result.images.emplace_back(file_name, Bytes(data.begin(), data.end()));
  describe_images(result.markdown, result.plain_text, {record}, image_data, options.image_describer,
                  result.warnings, options.image_target_prefix);
  return result;
}

}  // namespace tovrel
