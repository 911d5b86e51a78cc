/*
 * Keeps wording apart from the code that raises errors and warnings. Fixed text is an inline
 * constexpr string_view with static storage, one object for the whole program, so it can be stored
 * or passed on freely; text that carries a value comes from a function returning an owned
 * std::string. A string_view does not convert to std::string implicitly, so a caller handing a
 * constant to an error wraps it, as in std::string(messages::ENTRY_NOT_UTF8). The two kinds also
 * combine: the slide warning passes XML_NOT_WELL_FORMED into xml_parse_error_in_slide.
 */
#pragma once

// Every text this library shows to a user: error display texts, warning messages and the
// describer's prompt live here and nowhere else.

#include <cstdint>
#include <string>
#include <string_view>

namespace tovrel::messages {

std::string unsupported_format(std::string_view extension);
std::string unsupported_format_with_reason(std::string_view extension, std::string_view reason);
// The size comes first, then the limit. Both are plain 64-bit integers, so swapped arguments
// compile without a complaint and only the displayed text is wrong.
std::string input_too_large(std::uint64_t size, std::uint64_t limit);
inline constexpr std::string_view ZIP_FAILED = "failed to read ZIP archive";
inline constexpr std::string_view XML_FAILED = "failed to parse XML";
inline constexpr std::string_view SPREADSHEET_FAILED = "failed to read spreadsheet";
inline constexpr std::string_view IO_FAILED = "I/O error";
inline constexpr std::string_view INVALID_UTF8 = "invalid UTF-8 content";
std::string malformed_document(std::string_view message);
std::string image_description_failed(std::string_view message);

// The dash is a multi-byte UTF-8 character, so this header has to be saved and compiled as UTF-8
// for the text to come out intact.
inline constexpr std::string_view PDF_REFUSAL_REASON =
    "PDF is intentionally unsupported — Gemini, ChatGPT, and Claude handle PDF natively";
inline constexpr std::string_view MISSING_DOCUMENT_PART = "missing word/document.xml";
// The location is a pointer so that a warning without one can pass null, which a reference could
// not express; it has to be tested before it is read.
std::string strict_mode_warning(std::string_view code_name, std::string_view message,
                                const std::string* location);

std::string replacement_characters_inserted(std::string_view encoding_name);
std::string decoded_from(std::string_view encoding_name);
inline constexpr std::string_view DECODED_FROM_WINDOWS_1252_FALLBACK =
    "decoded from windows-1252 encoding (fallback)";

// Takes the limit alone, not the total reached. The presentation converter passes
// max_total_image_bytes here and puts the picture's part path in the warning's location instead.
std::string total_image_bytes_exceeded(std::uint64_t limit);
std::string image_description_failed_for(std::string_view file_name, std::string_view error_text);
// Same argument order as input_too_large: the measured size, then the limit it is held against.
std::string image_size_exceeds_limit(std::uint64_t size, std::uint64_t limit);
std::string hyperlink_relationship_not_found(std::string_view id);
std::string image_relationship_not_found(std::string_view id);
std::string table_cells_exceeded(std::uint64_t limit);
std::string table_empty_cells_exceeded(std::uint64_t limit);

// The HTML, CSV, XML, JSON and notebook converters, with the texts of their own readers.
std::string csv_unterminated_quote(std::size_t line);
inline constexpr std::string_view EMPTY_XML_INPUT = "empty XML input";
std::string invalid_xml(std::string_view reader_error);
std::string xml_output_not_utf8(std::string_view validation_error);
inline constexpr std::string_view XML_UNTERMINATED_COMMENT = "unterminated comment";
inline constexpr std::string_view XML_UNTERMINATED_CDATA = "unterminated CDATA section";
inline constexpr std::string_view XML_UNTERMINATED_PROCESSING_INSTRUCTION =
    "unterminated processing instruction";
inline constexpr std::string_view XML_UNTERMINATED_DECLARATION = "unterminated declaration";
inline constexpr std::string_view XML_MALFORMED_START_TAG = "malformed start tag";
inline constexpr std::string_view XML_MALFORMED_END_TAG = "malformed end tag";
inline constexpr std::string_view XML_UNEXPECTED_DECLARATION = "unexpected declaration";
// The end tag's name comes first and the open element's second, the reverse of their order in the
// document; both are string_views, so the compiler does not catch a swap.
std::string xml_end_tag_mismatch(std::string_view end_name, std::string_view open_name);
std::string xml_end_tag_without_open_element(std::string_view end_name);
std::string xml_element_not_closed(std::string_view name);
std::string xml_too_deep(std::size_t depth);
std::string invalid_json(std::string_view reader_error);
std::string json_too_deep(std::string_view line_and_column);
// The position can be part of the constant because a byte-order mark is one only at the very start
// of the input.
inline constexpr std::string_view JSON_BYTE_ORDER_MARK =
    "unexpected byte-order mark at line 1, column 1";
std::string json_serialize_failed(std::string_view writer_error);
std::string invalid_utf8(std::string_view validation_error);
std::string utf8_invalid_at(std::size_t offset);
inline constexpr std::string_view NOTEBOOK_ROOT_NOT_OBJECT = "notebook root is not a JSON object";
inline constexpr std::string_view NOTEBOOK_MISSING_CELLS = "notebook missing \"cells\" array";
std::string unknown_cell_type(std::string_view type);
std::string cell_location(std::size_t number);

// Reasons kept inside Io and Zip errors for diagnosis (not displayed).
inline constexpr std::string_view ENTRY_LONGER_THAN_DECLARED =
    "entry holds more bytes than its declared size";
// Used by read_zip_text after the entry has been read whole, so it speaks of the content and not
// of the entry's name.
inline constexpr std::string_view ENTRY_NOT_UTF8 = "entry is not valid UTF-8";
// Given by OoxmlPackage::open before libzip is called, so there is no library error text to keep
// for this case.
inline constexpr std::string_view EMPTY_INPUT_NOT_ARCHIVE = "empty input is not an archive";

// Workbooks.
std::string cell_contains_error(std::string_view error_text);
std::string failed_to_read_sheet(std::string_view sheet, std::string_view reader_error);
std::string sheet_cut_at(std::string_view sheet, std::uint64_t cells);
// Has the same parameter types as sheet_cut_at, so calling the wrong one of the two compiles; this
// one is given a count of empty cells.
std::string sheet_cut_at_empty_cells(std::string_view sheet, std::uint64_t empty_cells);

// Presentations.
inline constexpr std::string_view MISSING_PRESENTATION_PART = "missing ppt/presentation.xml";
// The presentation converter passes the resolved part path, not the relationship's raw target, and
// repeats it as the warning's location.
std::string slide_file_not_found(std::string_view path);
std::string xml_parse_error_in_slide(std::string_view reader_error);
// Stands where a reader's error text would go: walk_slide reports damage as a flag only, with no
// cause to quote.
inline constexpr std::string_view XML_NOT_WELL_FORMED = "the part is not well-formed XML";

// The workbook readers' own failures, shown inside a sheet warning or kept inside a Spreadsheet
// error.
namespace workbook {
// These stay fixed texts without a sheet name or position. Where one is shown for a sheet, the
// surrounding warning supplies the name, as failed_to_read_sheet does with its first argument.
inline constexpr std::string_view UNKNOWN_FORMAT = "neither an XLSX package nor an XLS file";
inline constexpr std::string_view NO_WORKBOOK_PART = "the package has no workbook part";
inline constexpr std::string_view BINARY_WORKBOOK = "binary (XLSB) workbooks are not supported";
inline constexpr std::string_view WORKBOOK_NOT_XML = "the workbook part is not well-formed XML";
inline constexpr std::string_view SHEET_PART_MISSING = "the sheet part is missing";
inline constexpr std::string_view SHEET_NOT_XML = "the sheet part is not well-formed XML";
inline constexpr std::string_view SHARED_STRINGS_NOT_XML = "the shared strings part is not well-formed XML";
inline constexpr std::string_view BAD_CELL_REFERENCE = "a cell reference lies outside the sheet";
inline constexpr std::string_view SHARED_STRING_OUT_OF_RANGE = "a shared string index is out of range";
inline constexpr std::string_view NO_WORKBOOK_STREAM = "the file has no Workbook stream (encrypted, or older than Excel 5)";
inline constexpr std::string_view NOT_OLE2 = "the OLE2 container cannot be read";
inline constexpr std::string_view OLD_BIFF = "workbooks older than Excel 5 are not supported";
inline constexpr std::string_view NOT_BIFF = "the Workbook stream does not begin with a BIFF5 or BIFF8 record";
inline constexpr std::string_view PROTECTED = "the workbook is password-protected";
inline constexpr std::string_view RECORD_PAST_STREAM = "a record runs past the end of the stream";
inline constexpr std::string_view RECORD_TOO_SHORT = "a record is shorter than its contents";
inline constexpr std::string_view STRING_TABLE_CUT = "the shared string table is cut short";
inline constexpr std::string_view SHEET_OFFSET_OUTSIDE = "the sheet's position lies outside the stream";
inline constexpr std::string_view SHEET_NOT_WORKSHEET = "the sheet does not begin with a worksheet record";
inline constexpr std::string_view SHEET_WITHOUT_END = "the sheet has no end record";
}  // namespace workbook

}  // namespace tovrel::messages
