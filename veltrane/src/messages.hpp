/*
 * Fixes the wording of the library's messages as compile-time string views, so including this
 * header costs no allocation and the views stay valid for the whole run. Each {} is a placeholder
 * in the style of std::format, so a change to their number or order must be matched where the text
 * is filled in.
 */
#pragma once

// Every text this library shows to a user lives here and nowhere else.

#include <string_view>

namespace veltrane::messages {

inline constexpr std::string_view IO = "I/O error: {}";
inline constexpr std::string_view UNKNOWN_FORMAT = "Unknown file format: not a valid PDF";
inline constexpr std::string_view UNSUPPORTED_VERSION = "Unsupported PDF version: {}";
inline constexpr std::string_view PARSE = "PDF parsing error: {}";
inline constexpr std::string_view ENCRYPTED = "Document is encrypted";
inline constexpr std::string_view INVALID_PASSWORD = "Invalid password";
inline constexpr std::string_view CORRUPTED = "Corrupted PDF structure: {}";
inline constexpr std::string_view MISSING_OBJECT = "Missing required object: {}";
inline constexpr std::string_view FONT_DECODING = "Font decoding error: {}";
inline constexpr std::string_view IMAGE_EXTRACTION = "Image extraction error: {}";
inline constexpr std::string_view RENDERING = "Rendering error: {}";
inline constexpr std::string_view TEXT_EXTRACTION = "Text extraction error: {}";
// The requested page comes first and the page count second, as in "Page 9 is out of range
// (document has 5 pages)".
inline constexpr std::string_view PAGE_OUT_OF_RANGE = "Page {} is out of range (document has {} pages)";
inline constexpr std::string_view INVALID_PAGE_RANGE = "Invalid page range: {}";
inline constexpr std::string_view RESOURCE_NOT_FOUND = "Resource not found: {}";
inline constexpr std::string_view ENCODING = "Encoding error: {}";
// Adds no wording of its own, so the argument is the whole message.
inline constexpr std::string_view OTHER = "{}";

// Texts carried inside Parse errors.
inline constexpr std::string_view INVALID_CONTENT_STREAM = "Invalid content stream";
// Set into PARSE, this reads "PDF parsing error: page object not found".
inline constexpr std::string_view PAGE_NOT_FOUND = "page object not found";

}  // namespace veltrane::messages
