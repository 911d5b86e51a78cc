#pragma once

// Writes small PDF files for the tests: numbered objects, streams, a cross-reference table and
// a trailer, with the byte offsets right.

#include <string>
#include <string_view>
#include <vector>

namespace veltrane::testing {

class PdfWriter {
 public:
  // Reserves the next object number; fill it with set() or set_stream().
  int reserve();
  void set(int number, std::string body);
  void set_stream(int number, std::string_view dictionary_entries, std::string_view data);

  int add(std::string body);
  int add_stream(std::string_view dictionary_entries, std::string_view data);

  // The whole file; the trailer gets Size, Root and the extra entries.
  std::string finish(int root, std::string_view trailer_entries = "") const;

 private:
  std::vector<std::string> objects_;
};

// zlib-compressed bytes, for FlateDecode streams.
std::string flate(std::string_view data);

struct TestPage {
  std::string content;                 // empty: the page gets no Contents entry
  std::string resources = "<< >>";
  std::string extra_entries;           // more entries of the page dictionary
};

// A page tree being written: objects 1 (catalog) and 2 (pages), then each page followed by its
// content stream, if it has one. The caller may add objects before finishing.
struct TestDocument {
  PdfWriter writer;
  int pages_object = 0;
  int catalog = 0;
  std::vector<int> page_objects;
};

TestDocument make_document(const std::vector<TestPage>& pages, std::string_view catalog_entries = "");

// A one-page document showing the content with the font dictionary as F1.
std::string one_page_pdf(std::string_view content, std::string_view font_dictionary = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");

}  // namespace veltrane::testing

#include "veltrane/backend.hpp"

namespace veltrane::testing {

// Loads the bytes, failing the test when they do not load (in load_document.cpp, for tests only).
DocumentBackend load_document(std::string_view bytes);

// A one-page document whose font F1 is the dictionary; "{ToUnicode}" in it becomes a reference
// to a stream holding the map text.
std::string pdf_with_font(std::string_view font_dictionary, std::string_view to_unicode = "",
                          std::string_view content = "BT /F1 12 Tf (x) Tj ET");

}  // namespace veltrane::testing
