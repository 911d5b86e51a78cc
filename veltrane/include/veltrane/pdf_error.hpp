#pragma once

#include <cstdint>
#include <string>

namespace veltrane {

enum class PdfErrorKind : std::uint32_t {
  Io,
  UnknownFormat,
  UnsupportedVersion,
  Parse,
  Encrypted,
  InvalidPassword,
  Corrupted,
  MissingObject,
  FontDecoding,
  ImageExtraction,
  Rendering,
  TextExtraction,
  PageOutOfRange,
  InvalidPageRange,
  ResourceNotFound,
  Encoding,
  Other,
};

// The error of every fallible operation of the library: a kind and the kind's data.
class PdfError {
 public:
  // Every kind whose data is one text (Io keeps the I/O error's own text).
  static PdfError with_text(PdfErrorKind kind, std::string text);
  // The kinds without data (UnknownFormat, Encrypted, InvalidPassword).
  static PdfError plain(PdfErrorKind kind);
  static PdfError page_out_of_range(std::uint32_t page, std::uint32_t page_count);
  static PdfError parse(std::string text) { return with_text(PdfErrorKind::Parse, std::move(text)); }

  PdfErrorKind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  std::uint32_t page() const { return page_; }
  std::uint32_t page_count() const { return page_count_; }

  // The text shown to the user.
  std::string display_text() const;

 private:
  PdfError(PdfErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  PdfErrorKind kind_;
  std::string text_;
  std::uint32_t page_ = 0;
  std::uint32_t page_count_ = 0;
};

}  // namespace veltrane
