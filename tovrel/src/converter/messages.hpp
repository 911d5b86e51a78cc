#pragma once

// Every text this library shows to a user: error display texts, warning messages and the
// describer's prompt live here and nowhere else.

#include <cstdint>
#include <string>
#include <string_view>

namespace tovrel::messages {

std::string unsupported_format(std::string_view extension);
std::string unsupported_format_with_reason(std::string_view extension, std::string_view reason);
std::string input_too_large(std::uint64_t size, std::uint64_t limit);
inline constexpr std::string_view ZIP_FAILED = "failed to read ZIP archive";
inline constexpr std::string_view XML_FAILED = "failed to parse XML";
inline constexpr std::string_view SPREADSHEET_FAILED = "failed to read spreadsheet";
inline constexpr std::string_view IO_FAILED = "I/O error";
inline constexpr std::string_view INVALID_UTF8 = "invalid UTF-8 content";
std::string malformed_document(std::string_view message);
std::string image_description_failed(std::string_view message);

inline constexpr std::string_view PDF_REFUSAL_REASON =
    "PDF is intentionally unsupported — Gemini, ChatGPT, and Claude handle PDF natively";
inline constexpr std::string_view MISSING_DOCUMENT_PART = "missing word/document.xml";
std::string strict_mode_warning(std::string_view code_name, std::string_view message,
                                const std::string* location);

std::string replacement_characters_inserted(std::string_view encoding_name);
std::string decoded_from(std::string_view encoding_name);
inline constexpr std::string_view DECODED_FROM_WINDOWS_1252_FALLBACK =
    "decoded from windows-1252 encoding (fallback)";

std::string total_image_bytes_exceeded(std::uint64_t limit);
std::string image_description_failed_for(std::string_view file_name, std::string_view error_text);
std::string image_size_exceeds_limit(std::uint64_t size, std::uint64_t limit);
std::string hyperlink_relationship_not_found(std::string_view id);
std::string image_relationship_not_found(std::string_view id);
std::string table_cells_exceeded(std::uint64_t limit);

// Reasons kept inside Io and Zip errors for diagnosis (not displayed).
inline constexpr std::string_view ENTRY_LONGER_THAN_DECLARED =
    "entry holds more bytes than its declared size";
inline constexpr std::string_view ENTRY_NOT_UTF8 = "entry is not valid UTF-8";
inline constexpr std::string_view EMPTY_INPUT_NOT_ARCHIVE = "empty input is not an archive";

}  // namespace tovrel::messages
