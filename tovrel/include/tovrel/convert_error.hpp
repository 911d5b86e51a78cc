#pragma once

#include <cstdint>
#include <string>

namespace tovrel {

enum class ConvertErrorKind {
  UnsupportedFormat,
  UnsupportedFormatWithReason,
  InputTooLarge,
  Zip,
  Xml,
  Spreadsheet,
  Io,
  InvalidUtf8,
  MalformedDocument,
  ImageDescription,
};

// Why a conversion failed. The variants that wrap a failure of an underlying reader (ZIP, XML,
// spreadsheet, I/O, UTF-8 validation) keep that reader's own text in cause() for diagnosis, but
// display only their fixed text.
class ConvertError {
 public:
  static ConvertError unsupported_format(std::string extension);
  static ConvertError unsupported_format_with_reason(std::string extension, std::string reason);
  static ConvertError input_too_large(std::uint64_t size, std::uint64_t limit);
  static ConvertError zip(std::string cause);
  static ConvertError xml(std::string cause);
  static ConvertError spreadsheet(std::string cause);
  static ConvertError io(std::string cause);
  static ConvertError invalid_utf8(std::string cause);
  static ConvertError malformed_document(std::string message);
  static ConvertError image_description(std::string message);

  ConvertErrorKind kind() const { return kind_; }
  // The text shown to the user.
  std::string display_text() const;

  // The extension (unsupported formats), the message (malformed document, image description)
  // or the underlying reader's failure text (Zip, Xml, Spreadsheet, Io, InvalidUtf8).
  const std::string& text() const { return text_; }
  const std::string& reason() const { return reason_; }
  const std::string& cause() const { return text_; }
  std::uint64_t size() const { return size_; }
  std::uint64_t limit() const { return limit_; }

 private:
  ConvertError(ConvertErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  ConvertErrorKind kind_;
  std::string text_;
  std::string reason_;
  std::uint64_t size_ = 0;
  std::uint64_t limit_ = 0;
};

}  // namespace tovrel
