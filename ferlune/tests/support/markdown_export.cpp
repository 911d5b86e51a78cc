/*
 * Runs the Markdown export and reads its result back through the DOCX reader, so that a test can
 * compare a whole body with one string. The same code makes the small pictures that the export is
 * given, encoded in memory.
 */
#include "support/markdown_export.hpp"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "ferlune/base64.hpp"

namespace ferlune::testing {

Exported export_ok(std::string_view markdown, const std::vector<ExportImage>& images) {
  auto docx = markdown_to_docx(markdown, images);
  Exported out;
  // ADD_FAILURE does not stop the test, so the caller gets an empty package and goes on; body_of
  // then returns an empty string.
  if (!docx) {
    ADD_FAILURE() << "export failed: " << docx.error().display_text();
    return out;
  }
  out.entries = read_zip_entries(*docx);
  out.document = parse_part(out.entries, "word/document.xml");
  return out;
}

std::string body_of(std::string_view markdown, const std::vector<ExportImage>& images) {
  return describe_body(export_ok(markdown, images).document);
}

namespace {

// Appends because stb_image_write may hand a file over in several pieces; `context` is the string
// that collects them.
void append_bytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace

std::string picture_file(int width, int height, bool png) {
  // Three bytes a pixel, all equal, so 4 × 3 takes 36 bytes.
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height * 3), 0x80);
  std::string bytes;
  if (png) stbi_write_png_to_func(append_bytes, &bytes, width, height, 3, pixels.data(), width * 3);
  else stbi_write_bmp_to_func(append_bytes, &bytes, width, height, 3, pixels.data());
  return bytes;
}

// The file stays 4 × 3 whatever the box.
ExportImage picture(std::uint32_t width, std::uint32_t height) { return {encode_base64(picture_file(4, 3)), width, height}; }

}  // namespace ferlune::testing
