/*
 * Turns a failure into a readable message. The three factories store a kind with either a detail
 * text or a page and page count, and build no message yet. display_text later chooses the template
 * for the kind and puts the stored values into its slots, which keeps the wording out of the
 * stored error.
 */
#include "veltrane/pdf_error.hpp"

#include <string_view>

#include "messages.hpp"

namespace veltrane {
namespace {

// Replaces each "{}" of the template, in order, by the next argument.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> arguments) {
  // Only the template is searched, so braces inside an argument stay as text. With too few
  // arguments the leftover slots remain as written, and surplus arguments are dropped: "a {} b {}"
  // with the single argument x gives "a x b {}".
  std::string text;
  auto argument = arguments.begin();
  std::size_t position = 0;
  while (true) {
    const std::size_t slot = pattern.find("{}", position);
    if (slot == std::string_view::npos || argument == arguments.end()) break;
    text.append(pattern.substr(position, slot - position));
    text.append(*argument++);
    position = slot + 2;
  }
  text.append(pattern.substr(position));
  return text;
}

std::string_view pattern_of(PdfErrorKind kind) {
  switch (kind) {
    case PdfErrorKind::Io: return messages::IO;
    case PdfErrorKind::UnknownFormat: return messages::UNKNOWN_FORMAT;
    case PdfErrorKind::UnsupportedVersion: return messages::UNSUPPORTED_VERSION;
    case PdfErrorKind::Parse: return messages::PARSE;
    case PdfErrorKind::Encrypted: return messages::ENCRYPTED;
    case PdfErrorKind::InvalidPassword: return messages::INVALID_PASSWORD;
    case PdfErrorKind::Corrupted: return messages::CORRUPTED;
    case PdfErrorKind::MissingObject: return messages::MISSING_OBJECT;
    case PdfErrorKind::FontDecoding: return messages::FONT_DECODING;
    case PdfErrorKind::ImageExtraction: return messages::IMAGE_EXTRACTION;
    case PdfErrorKind::Rendering: return messages::RENDERING;
    case PdfErrorKind::TextExtraction: return messages::TEXT_EXTRACTION;
    case PdfErrorKind::PageOutOfRange: return messages::PAGE_OUT_OF_RANGE;
    case PdfErrorKind::InvalidPageRange: return messages::INVALID_PAGE_RANGE;
    case PdfErrorKind::ResourceNotFound: return messages::RESOURCE_NOT_FOUND;
    case PdfErrorKind::Encoding: return messages::ENCODING;
    case PdfErrorKind::Other: return messages::OTHER;
  }
  // Reached by a value outside the listed kinds, which then reads as Other.
  return messages::OTHER;
}

}  // namespace

PdfError PdfError::with_text(PdfErrorKind kind, std::string text) { return {kind, std::move(text)}; }

PdfError PdfError::plain(PdfErrorKind kind) { return {kind, {}}; }

PdfError PdfError::page_out_of_range(std::uint32_t page, std::uint32_t page_count) {
  PdfError error{PdfErrorKind::PageOutOfRange, {}};
  error.page_ = page;
  error.page_count_ = page_count;
  return error;
}

std::string PdfError::display_text() const {
  // This kind keeps two numbers instead of a text: the page fills the first slot, the count the
  // second.
  if (kind_ == PdfErrorKind::PageOutOfRange) {
    return fill(pattern_of(kind_), {std::to_string(page_), std::to_string(page_count_)});
  }
  return fill(pattern_of(kind_), {text_});
}

}  // namespace veltrane
