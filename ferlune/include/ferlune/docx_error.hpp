#pragma once
// Why a Word document could not be written.

#include <string>

namespace ferlune {

enum class DocxErrorKind {
  InvalidImageData,  // a referenced picture whose Base64 or image bytes do not read
  GenerationFailed,  // the package could not be assembled
};

class DocxError {
 public:
  static DocxError invalid_image_data(std::string reason) { return DocxError(DocxErrorKind::InvalidImageData, std::move(reason)); }
  static DocxError generation_failed(std::string reason) { return DocxError(DocxErrorKind::GenerationFailed, std::move(reason)); }

  DocxErrorKind kind() const { return kind_; }
  // What went wrong in the kind's own words, without the kind's title.
  const std::string& reason() const { return reason_; }
  // The text shown to the user: "Invalid image data: {reason}" or "DOCX generation failed: {reason}".
  std::string display_text() const;

  bool operator==(const DocxError&) const = default;

 private:
  DocxError(DocxErrorKind kind, std::string reason) : kind_(kind), reason_(std::move(reason)) {}

  DocxErrorKind kind_;
  std::string reason_;
};

}  // namespace ferlune
