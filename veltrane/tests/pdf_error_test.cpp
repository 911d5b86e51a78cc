/*
 * Checks two small value types by table: the text an error displays, and the pages a selection
 * contains. Errors are made through the factory functions and compared with their full message.
 * Selections are asked about pages 1 to 6 in turn, and the answers are gathered into a list.
 */
#include <gtest/gtest.h>

#include "veltrane/options.hpp"
#include "veltrane/pdf_error.hpp"

namespace veltrane {
namespace {

struct DisplayCase {
  PdfError error;
  std::string_view text;
};

// Kinds made with plain have a fixed message, while with_text puts the given text after a prefix.
// Other has no prefix and shows its text unchanged. For a page out of range, the first number is
// the page asked for and the second the page count: (7, 5) reads "Page 7" of "5 pages".
TEST(PdfError, EveryKindDisplaysItsText) {
  using K = PdfErrorKind;
  const DisplayCase cases[] = {
      {PdfError::with_text(K::Io, "No such file or directory"), "I/O error: No such file or directory"},
      {PdfError::plain(K::UnknownFormat), "Unknown file format: not a valid PDF"},
      {PdfError::with_text(K::UnsupportedVersion, "3.0"), "Unsupported PDF version: 3.0"},
      {PdfError::parse("unable to find trailer"), "PDF parsing error: unable to find trailer"},
      {PdfError::plain(K::Encrypted), "Document is encrypted"},
      {PdfError::plain(K::InvalidPassword), "Invalid password"},
      {PdfError::with_text(K::Corrupted, "xref"), "Corrupted PDF structure: xref"},
      {PdfError::with_text(K::MissingObject, "Root"), "Missing required object: Root"},
      {PdfError::with_text(K::FontDecoding, "F1"), "Font decoding error: F1"},
      {PdfError::with_text(K::ImageExtraction, "Im1"), "Image extraction error: Im1"},
      {PdfError::with_text(K::Rendering, "table"), "Rendering error: table"},
      {PdfError::with_text(K::TextExtraction, "page 2"), "Text extraction error: page 2"},
      {PdfError::page_out_of_range(7, 5), "Page 7 is out of range (document has 5 pages)"},
      {PdfError::with_text(K::InvalidPageRange, "4-2"), "Invalid page range: 4-2"},
      {PdfError::with_text(K::ResourceNotFound, "XObject"), "Resource not found: XObject"},
      {PdfError::with_text(K::Encoding, "UTF-16"), "Encoding error: UTF-16"},
      {PdfError::with_text(K::Other, "as it is {}"), "as it is {}"},
  };
  for (const DisplayCase& item : cases) EXPECT_EQ(item.error.display_text(), item.text);
}

// The braces come from the caller's text and must survive. Formatting the finished message a
// second time would take them for a placeholder.
TEST(PdfError, TextHoldingBracesIsNotTreatedAsTemplate) {
  EXPECT_EQ(PdfError::parse("{} here").display_text(), "PDF parsing error: {} here");
}

struct SelectionCase {
  // The third argument of range decides whether the end is left out: 2 to 4 gives 2, 3, 4 with
  // false and 2, 3 with true. Reversed bounds are an empty selection, not an error, and so is 3 to
  // 3 without its end.
  PageSelection selection;
  std::vector<std::uint32_t> contained;  // among pages 1 to 6
};

TEST(PageSelection, ContainsExactlyItsPages) {
  const SelectionCase cases[] = {
      {PageSelection::all(), {1, 2, 3, 4, 5, 6}},
      {PageSelection::range(2, 4, false), {2, 3, 4}},
      {PageSelection::range(2, 4, true), {2, 3}},
      {PageSelection::range(4, 2, false), {}},
      {PageSelection::range(3, 3, true), {}},
      {PageSelection::list({3, 1}), {1, 3}},
      {PageSelection::list({5, 5}), {5}},
      {PageSelection::list({}), {}},
  };
  for (const SelectionCase& item : cases) {
    std::vector<std::uint32_t> contained;
    // Asking in ascending order hides the order and the duplicates of a list, so {3, 1} is
    // expected as {1, 3} and {5, 5} as {5}.
    for (std::uint32_t page = 1; page <= 6; ++page) {
      if (item.selection.contains(page)) contained.push_back(page);
    }
    EXPECT_EQ(contained, item.contained);
  }
}

}  // namespace
}  // namespace veltrane
