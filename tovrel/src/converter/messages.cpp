#include "converter/messages.hpp"

namespace tovrel::messages {

namespace {

std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (std::string_view piece : pieces) text += piece;
  return text;
}

}  // namespace

std::string unsupported_format(std::string_view extension) {
  return joined({"unsupported format: ", extension});
}

std::string unsupported_format_with_reason(std::string_view extension, std::string_view reason) {
  return joined({extension, ": ", reason});
}

std::string input_too_large(std::uint64_t size, std::uint64_t limit) {
  return joined({"input too large: ", std::to_string(size), " bytes exceeds limit of ",
                 std::to_string(limit), " bytes"});
}

std::string malformed_document(std::string_view message) {
  return joined({"malformed document: ", message});
}

std::string image_description_failed(std::string_view message) {
  return joined({"image description failed: ", message});
}

std::string strict_mode_warning(std::string_view code_name, std::string_view message,
                                const std::string* location) {
  std::string text = joined({"strict mode: encountered warning [", code_name, "] ", message});
  if (location != nullptr) text += joined({" (", *location, ")"});
  return text;
}

std::string replacement_characters_inserted(std::string_view encoding_name) {
  return joined({"replacement characters inserted during ", encoding_name, " decoding"});
}

std::string decoded_from(std::string_view encoding_name) {
  return joined({"decoded from ", encoding_name, " encoding"});
}

std::string total_image_bytes_exceeded(std::uint64_t limit) {
  return joined({"total image bytes exceeded limit (", std::to_string(limit), ")"});
}

std::string image_description_failed_for(std::string_view file_name, std::string_view error_text) {
  return joined({"image description failed for '", file_name, "': ", error_text});
}

std::string image_size_exceeds_limit(std::uint64_t size, std::uint64_t limit) {
  return joined({"image size (", std::to_string(size), " bytes) exceeds limit (",
                 std::to_string(limit), ")"});
}

std::string hyperlink_relationship_not_found(std::string_view id) {
  return joined({"hyperlink relationship '", id, "' not found in rels"});
}

std::string image_relationship_not_found(std::string_view id) {
  return joined({"image relationship '", id, "' not found in rels"});
}

std::string table_cells_exceeded(std::uint64_t limit) {
  return joined({"table cells exceeded limit (", std::to_string(limit), ")"});
}

}  // namespace tovrel::messages
