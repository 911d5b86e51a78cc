/*
 * Assembles PDF files in memory for the tests. Object bodies wait in a vector whose index is the
 * object number minus one, and finish() writes them in order, noting where each starts for the
 * cross-reference table. Numbers are reserved before bodies are set, which lets a page name its
 * parent while the parent still lacks its list of pages. make_document() returns the writer open
 * for more objects; the other two builders return finished bytes.
 */
#include "support/pdf_writer.hpp"

#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>

#include <cstdio>

namespace veltrane::testing {

// "null" is a valid object body, so a number reserved and never set still yields a well-formed
// object. The size after the append is the number: the first call returns 1.
int PdfWriter::reserve() {
  objects_.emplace_back("null");
  return static_cast<int>(objects_.size());
}

void PdfWriter::set(int number, std::string body) { objects_[number - 1] = std::move(body); }

// Length counts the data alone, not the newline before endstream. Data is written as given, so a
// Filter entry needs data already encoded, for example by flate().
void PdfWriter::set_stream(int number, std::string_view dictionary_entries, std::string_view data) {
  set(number, "<< " + std::string(dictionary_entries) + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
                  std::string(data) + "\nendstream");
}

int PdfWriter::add(std::string body) {
  const int number = reserve();
  set(number, std::move(body));
  return number;
}

int PdfWriter::add_stream(std::string_view dictionary_entries, std::string_view data) {
  const int number = reserve();
  set_stream(number, dictionary_entries, data);
  return number;
}

std::string PdfWriter::finish(int root, std::string_view trailer_entries) const {
  // The four bytes above 127 in the second line mark the file as binary for tools that might
  // otherwise treat it as text.
  std::string file = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t index = 0; index < objects_.size(); ++index) {
    offsets.push_back(file.size());
    file += std::to_string(index + 1) + " 0 obj\n" + objects_[index] + "\nendobj\n";
  }
  const std::size_t xref = file.size();
  // The count includes the free entry 0, so three objects give "0 4".
  file += "xref\n0 " + std::to_string(objects_.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    char line[32];
    // A cross-reference entry must be exactly 20 bytes: 10 digits, 5 digits, the letter and the
    // separators, including the space before the newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    file += line;
  }
  file += "trailer\n<< /Size " + std::to_string(objects_.size() + 1) + " /Root " + std::to_string(root) + " 0 R " +
          std::string(trailer_entries) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return file;
}

std::string flate(std::string_view data) {
  std::string compressed;
  Pl_String sink("compressed", nullptr, compressed);
  Pl_Flate deflate("deflate", &sink, Pl_Flate::a_deflate);
  deflate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  // Flushes the rest of the compressed data into the string; without it the stream would be cut
  // short.
  deflate.finish();
  return compressed;
}

TestDocument make_document(const std::vector<TestPage>& pages, std::string_view catalog_entries) {
  TestDocument document;
  document.catalog = document.writer.reserve();
  document.pages_object = document.writer.reserve();
  std::string kids;
  for (const TestPage& page : pages) {
    // Reserved before the content stream is added, so the first page is object 3 and its content
    // object 4.
    const int page_object = document.writer.reserve();
    std::string body = "<< /Type /Page /Parent " + std::to_string(document.pages_object) +
                       " 0 R /MediaBox [0 0 612 792] /Resources " + page.resources + " " + page.extra_entries;
    if (!page.content.empty()) {
      const int content = document.writer.add_stream("", page.content);
      body += " /Contents " + std::to_string(content) + " 0 R";
    }
    document.writer.set(page_object, body + " >>");
    document.page_objects.push_back(page_object);
    kids += std::to_string(page_object) + " 0 R ";
  }
  document.writer.set(document.pages_object, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                                                 std::to_string(pages.size()) + " >>");
  document.writer.set(document.catalog, "<< /Type /Catalog /Pages " + std::to_string(document.pages_object) +
                                            " 0 R " + std::string(catalog_entries) + " >>");
  return document;
}

std::string one_page_pdf(std::string_view content, std::string_view font_dictionary) {
  PdfWriter writer;
  const int catalog = writer.reserve();
  const int pages = writer.reserve();
  const int font = writer.add(std::string(font_dictionary));
  const int stream = writer.add_stream("", content);
  const int page = writer.add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 612 792]" +
                              " /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >> /Contents " +
                              std::to_string(stream) + " 0 R >>");
  writer.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  writer.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  return writer.finish(catalog);
}

std::string pdf_with_font(std::string_view font_dictionary, std::string_view to_unicode, std::string_view content) {
  PdfWriter writer;
  const int catalog = writer.reserve();
  const int pages = writer.reserve();
  std::string font(font_dictionary);
  if (const std::size_t slot = font.find("{ToUnicode}"); slot != std::string::npos) {
    const int map = writer.add_stream("", to_unicode);
    // 11 is the length of "{ToUnicode}". Only its first occurrence is replaced, and without one no
    // map stream is written.
    font.replace(slot, 11, std::to_string(map) + " 0 R");
  }
  const int font_object = writer.add(font);
  const int stream = writer.add_stream("", content);
  const int page = writer.add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /Resources << /Font << /F1 " +
                              std::to_string(font_object) + " 0 R >> >> /Contents " + std::to_string(stream) + " 0 R >>");
  writer.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  writer.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  return writer.finish(catalog);
}

}  // namespace veltrane::testing
