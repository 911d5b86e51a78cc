#include <array>

#include "converter/image_pass.hpp"
#include "converter/messages.hpp"
#include "converter/unicode_text.hpp"
#include "tovrel/images.hpp"

namespace tovrel {

namespace {

constexpr std::string_view OCTET_STREAM = "application/octet-stream";
// Signatures are only looked for in inputs at least this long.
constexpr std::size_t SIGNATURE_MINIMUM_BYTES = 8;
constexpr std::size_t WEBP_SIGNATURE_BYTES = 12;

struct ExtensionType {
  std::string_view extension;
  std::string_view mime_type;
};

constexpr std::array<ExtensionType, 11> MIME_TYPES_BY_EXTENSION = {{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"bmp", "image/bmp"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"svg", "image/svg+xml"},
    {"heic", "image/heic"},
    {"heif", "image/heic"},
}};

std::string_view as_chars(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::optional<std::string_view> mime_type_by_signature(std::string_view bytes) {
  if (bytes.size() < SIGNATURE_MINIMUM_BYTES) return std::nullopt;
  if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return "image/png";
  if (bytes.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return "image/gif";
  if (bytes.size() >= WEBP_SIGNATURE_BYTES && bytes.starts_with("RIFF") &&
      bytes.substr(8, 4) == "WEBP") {
    return "image/webp";
  }
  return std::nullopt;
}

std::string_view mime_type_by_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  const std::string extension =
      text::ascii_lowercase(dot == std::string_view::npos ? name : name.substr(dot + 1));
  if (extension == "avif") return "image/avif";
  for (const ExtensionType& entry : MIME_TYPES_BY_EXTENSION) {
    if (entry.extension == extension) return entry.mime_type;
  }
  return OCTET_STREAM;
}

const Bytes* find_image_bytes(const ImageData& image_data, const ImageRecord& record) {
  if (auto found = image_data.find(record.data_key); found != image_data.end()) return &found->second;
  if (auto found = image_data.find(record.file_name); found != image_data.end()) return &found->second;
  return nullptr;
}

void replace_placeholder(std::string& markdown, std::string& plain_text, const ImageRecord& record,
                         std::string_view alt_text) {
  markdown = replace_image_markdown(markdown, record.placeholder, alt_text, record.file_name);
  plain_text = replace_image_plain(plain_text, record.placeholder, alt_text);
}

}  // namespace

std::string image_placeholder(std::size_t number) { return "__img_" + std::to_string(number) + "__"; }

std::string sniff_image_mime(std::string_view name, ByteView bytes) {
  if (std::optional<std::string_view> by_signature = mime_type_by_signature(as_chars(bytes))) {
    return std::string(*by_signature);
  }
  return std::string(mime_type_by_name(name));
}

std::string replace_image_markdown(std::string_view markdown, std::string_view placeholder,
                                   std::string_view alt_text, std::string_view file_name) {
  const std::string reference = "![" + std::string(placeholder) + "](" + std::string(file_name) + ")";
  const std::size_t found = markdown.find(reference);
  if (found == std::string_view::npos) return std::string(markdown);
  std::string replaced(markdown.substr(0, found));
  replaced += "![" + std::string(alt_text) + "](" + std::string(file_name) + ")";
  replaced += markdown.substr(found + reference.size());
  return replaced;
}

std::string replace_image_plain(std::string_view plain_text, std::string_view placeholder,
                                std::string_view alt_text) {
  const std::size_t found = plain_text.find(placeholder);
  if (found == std::string_view::npos) return std::string(plain_text);
  std::string replaced(plain_text.substr(0, found));
  replaced += alt_text;
  replaced += plain_text.substr(found + placeholder.size());
  return replaced;
}

std::vector<std::string> describe_images_and_report(std::string& markdown, std::string& plain_text,
                                                    const std::vector<ImageRecord>& records,
                                                    const ImageData& image_data,
                                                    const std::shared_ptr<ImageDescriber>& describer,
                                                    std::vector<ConversionWarning>& warnings) {
  std::vector<std::string> placed;
  placed.reserve(records.size());
  for (const ImageRecord& record : records) {
    const Bytes* bytes = describer ? find_image_bytes(image_data, record) : nullptr;
    if (bytes == nullptr) {
      replace_placeholder(markdown, plain_text, record, record.alt_text);
      placed.push_back(record.alt_text);
      continue;
    }
    const std::string mime_type = sniff_image_mime(record.file_name, *bytes);
    Result<std::string> description = describer->describe(*bytes, mime_type, IMAGE_DESCRIPTION_PROMPT);
    if (description) {
      replace_placeholder(markdown, plain_text, record, *description);
      placed.push_back(std::move(description).value());
      continue;
    }
    replace_placeholder(markdown, plain_text, record, record.alt_text);
    placed.push_back(record.alt_text);
    warnings.push_back({WarningCode::SkippedElement,
                        messages::image_description_failed_for(record.file_name,
                                                               description.error().display_text()),
                        record.file_name});
  }
  return placed;
}

void describe_images(std::string& markdown, std::string& plain_text,
                     const std::vector<ImageRecord>& records, const ImageData& image_data,
                     const std::shared_ptr<ImageDescriber>& describer,
                     std::vector<ConversionWarning>& warnings) {
  describe_images_and_report(markdown, plain_text, records, image_data, describer, warnings);
}

}  // namespace tovrel
