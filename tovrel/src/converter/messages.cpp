/*
 * Builds the texts of errors and warnings in one place, so that converters pass only the varying
 * parts. The functions keep no state and mostly join fixed wording with their arguments. Some
 * results are meant to be passed on to others, as an offset text is to the invalid UTF-8 message.
 */
#include "converter/messages.hpp"

namespace tovrel::messages {

namespace {

// The pieces are views, so what they point to must last until the call returns. Temporaries such
// as std::to_string(size) do, since they live to the end of the calling expression.
std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (std::string_view piece : pieces) text += piece;
  return text;
}

}  // namespace

std::string unsupported_format(std::string_view extension) {
  return joined({"unsupported format: ", extension});
}

// Here the extension leads and the fixed "unsupported format" wording is absent, so the reason
// must make sense by itself.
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

// A null location leaves out the brackets. With code name "X", message "m" and location "cell 3"
// the text is "strict mode: encountered warning [X] m (cell 3)".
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

// Names the picture, unlike image_description_failed, so that several failures in one document can
// be told apart.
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

std::string table_empty_cells_exceeded(std::uint64_t limit) {
  return joined({"table empty cells exceeded limit (", std::to_string(limit), ")"});
}

// The line is where the field opens, not where the input ends, since the opening quote is what a
// reader has to find.
std::string csv_unterminated_quote(std::size_t line) {
  return joined({"unterminated quoted field starting at line ", std::to_string(line),
                 ": the rest of the file is read as that field"});
}

std::string invalid_xml(std::string_view reader_error) {
  return joined({"invalid XML: ", reader_error});
}

std::string xml_output_not_utf8(std::string_view validation_error) {
  return joined({"XML output is not valid UTF-8: ", validation_error});
}

// The end tag found comes first and the element still open second: ("b", "i") gives "end tag </b>
// does not close <i>".
std::string xml_end_tag_mismatch(std::string_view end_name, std::string_view open_name) {
  return joined({"end tag </", end_name, "> does not close <", open_name, ">"});
}

std::string xml_end_tag_without_open_element(std::string_view end_name) {
  return joined({"end tag </", end_name, "> without an open element"});
}

std::string xml_element_not_closed(std::string_view name) {
  return joined({"element <", name, "> is not closed"});
}

// The limit is an argument here, whereas json_too_deep has its number in the wording.
std::string xml_too_deep(std::size_t depth) {
  return joined({"elements nested deeper than ", std::to_string(depth)});
}

// Expects the bare reader error: parse_document strips the library's bracketed exception name
// beforehand.
std::string invalid_json(std::string_view reader_error) {
  return joined({"invalid JSON: ", reader_error});
}

// The 127 repeats json_text::MAX_NESTING as plain text, so a change to that limit must be made
// here too.
std::string json_too_deep(std::string_view line_and_column) {
  return joined({"nesting deeper than 127 levels at ", line_and_column});
}

std::string json_serialize_failed(std::string_view writer_error) {
  return joined({"failed to serialize JSON: ", writer_error});
}

std::string invalid_utf8(std::string_view validation_error) {
  return joined({"invalid UTF-8: ", validation_error});
}

// Only the inner half of a message. The notebook converter wraps it with invalid_utf8, which for
// offset 5 gives "invalid UTF-8: invalid byte sequence at offset 5".
std::string utf8_invalid_at(std::size_t offset) {
  return joined({"invalid byte sequence at offset ", std::to_string(offset)});
}

// The quotes keep an empty type visible, which is what a notebook cell without a string type
// produces.
std::string unknown_cell_type(std::string_view type) {
  return joined({"unknown cell type: \"", type, "\""});
}

// The number is printed as given. The notebook converter counts from zero, so its first cell is
// "cell 0".
std::string cell_location(std::size_t number) { return joined({"cell ", std::to_string(number)}); }

std::string cell_contains_error(std::string_view error_text) {
  return joined({"cell contains error: ", error_text});
}

std::string failed_to_read_sheet(std::string_view sheet, std::string_view reader_error) {
  return joined({"failed to read sheet '", sheet, "': ", reader_error});
}

// The count is of cells in general; sheet_cut_at_empty_cells words the cut by empty cells, so the
// two limits stay distinct in warnings.
std::string sheet_cut_at(std::string_view sheet, std::uint64_t cells) {
  return joined({"sheet '", sheet, "' cut at ", std::to_string(cells), " cells"});
}

std::string sheet_cut_at_empty_cells(std::string_view sheet, std::uint64_t empty_cells) {
  return joined({"sheet '", sheet, "' cut at ", std::to_string(empty_cells), " empty cells"});
}

std::string slide_file_not_found(std::string_view path) {
  return joined({"slide file not found: ", path});
}

std::string xml_parse_error_in_slide(std::string_view reader_error) {
  return joined({"XML parse error in slide: ", reader_error});
}

}  // namespace tovrel::messages
