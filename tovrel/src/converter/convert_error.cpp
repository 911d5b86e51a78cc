/*
 * Builds the conversion errors and turns them into messages for the user. Each factory sets the
 * kind and just the fields that kind needs, and display_text switches on the kind to choose the
 * message and the fields it reads, so the two must change together. The names of warning codes and
 * the extension test shared by the converters are here as well.
 */
#include "tovrel/convert_error.hpp"

#include "converter/messages.hpp"
#include "tovrel/conversion.hpp"

namespace tovrel {

ConvertError ConvertError::unsupported_format(std::string extension) {
  return {ConvertErrorKind::UnsupportedFormat, std::move(extension)};
}

ConvertError ConvertError::unsupported_format_with_reason(std::string extension,
                                                          std::string reason) {
  ConvertError error{ConvertErrorKind::UnsupportedFormatWithReason, std::move(extension)};
  error.reason_ = std::move(reason);
  return error;
}

// The text stays empty; the message is made from the two numbers alone.
ConvertError ConvertError::input_too_large(std::uint64_t size, std::uint64_t limit) {
  ConvertError error{ConvertErrorKind::InputTooLarge, {}};
  error.size_ = size;
  error.limit_ = limit;
  return error;
}

// For this and the xml, spreadsheet, io and invalid_utf8 errors the cause does not appear in
// display_text, which gives one fixed sentence for each kind.
ConvertError ConvertError::zip(std::string cause) { return {ConvertErrorKind::Zip, std::move(cause)}; }
ConvertError ConvertError::xml(std::string cause) { return {ConvertErrorKind::Xml, std::move(cause)}; }
ConvertError ConvertError::spreadsheet(std::string cause) {
  return {ConvertErrorKind::Spreadsheet, std::move(cause)};
}
ConvertError ConvertError::io(std::string cause) { return {ConvertErrorKind::Io, std::move(cause)}; }
ConvertError ConvertError::invalid_utf8(std::string cause) {
  return {ConvertErrorKind::InvalidUtf8, std::move(cause)};
}
ConvertError ConvertError::malformed_document(std::string message) {
  return {ConvertErrorKind::MalformedDocument, std::move(message)};
}
ConvertError ConvertError::image_description(std::string message) {
  return {ConvertErrorKind::ImageDescription, std::move(message)};
}

std::string ConvertError::display_text() const {
  // There is no default case, so compilers that check switches over enumerations can point out a
  // new kind without a message. A value outside the listed kinds gives an empty string.
  switch (kind_) {
    case ConvertErrorKind::UnsupportedFormat: return messages::unsupported_format(text_);
    case ConvertErrorKind::UnsupportedFormatWithReason:
      return messages::unsupported_format_with_reason(text_, reason_);
    case ConvertErrorKind::InputTooLarge: return messages::input_too_large(size_, limit_);
    case ConvertErrorKind::Zip: return std::string(messages::ZIP_FAILED);
    case ConvertErrorKind::Xml: return std::string(messages::XML_FAILED);
    case ConvertErrorKind::Spreadsheet: return std::string(messages::SPREADSHEET_FAILED);
    case ConvertErrorKind::Io: return std::string(messages::IO_FAILED);
    case ConvertErrorKind::InvalidUtf8: return std::string(messages::INVALID_UTF8);
    case ConvertErrorKind::MalformedDocument: return messages::malformed_document(text_);
    case ConvertErrorKind::ImageDescription: return messages::image_description_failed(text_);
  }
  return {};
}

// The views refer to string literals and stay valid for the whole run.
std::string_view warning_code_name(WarningCode code) {
  switch (code) {
    case WarningCode::SkippedElement: return "SkippedElement";
    case WarningCode::UnsupportedFeature: return "UnsupportedFeature";
    case WarningCode::ResourceLimitReached: return "ResourceLimitReached";
    case WarningCode::MalformedSegment: return "MalformedSegment";
  }
  return {};
}

// The comparison is exact, so "CSV" or ".csv" does not match "csv"; the extension has to be in the
// form normalize_extension gives.
bool Converter::can_convert(std::string_view extension) const {
  for (std::string_view supported : supported_extensions()) {
    if (supported == extension) return true;
  }
  return false;
}

}  // namespace tovrel
