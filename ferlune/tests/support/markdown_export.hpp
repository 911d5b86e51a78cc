#pragma once
// Exporting Markdown in the writer's tests: the package read back with docx_reader, its body in
// short form, and the small pictures the picture tests hand over. The export tests live in
// ferlune::testing beside these helpers.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "ferlune/markdown_to_docx.hpp"
#include "support/docx_reader.hpp"

namespace ferlune::testing {

struct Exported {
  std::map<std::string, std::string> entries;
  pugi::xml_document document;
};

// The export of `markdown`: its entries and its document part; ADD_FAILURE when it fails.
Exported export_ok(std::string_view markdown, const std::vector<ExportImage>& images = {});

// The body of the export of `markdown`, as describe_body gives it.
std::string body_of(std::string_view markdown, const std::vector<ExportImage>& images = {});

// A small grey picture file: PNG, or BMP to show the re-encoding.
std::string picture_file(int width, int height, bool png = true);

// A 4 × 3 PNG in a box of `width` × `height` CSS pixels.
ExportImage picture(std::uint32_t width, std::uint32_t height);

// A Markdown text and the body it becomes, for tables of cases.
struct BodyCase {
  const char* name;
  std::string markdown;
  std::string expected;
};

}  // namespace ferlune::testing
