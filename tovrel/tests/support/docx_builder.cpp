/*
 * Assembles a Word package in memory: two helpers wrap XML fragments in their root elements, and
 * the package function turns a DocxParts into zip entries for write_zip. Fragments are inserted as
 * they stand, so callers escape text themselves.
 */
#include "support/docx_builder.hpp"

namespace tovrel::testing {

std::string document_xml(std::string_view body) {
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
         R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
         R"( xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")"
         R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
         R"( xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006")"
         R"( xmlns:v="urn:schemas-microsoft-com:vml"><w:body>)" +
         std::string(body) + "</w:body></w:document>";
}

std::string relationships_xml(std::string_view relationships) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>)"
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
         std::string(relationships) + "</Relationships>";
}

std::string build_docx(const DocxParts& parts) {
  std::vector<ZipEntry> entries;
  entries.push_back({"[Content_Types].xml",
                     R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)"});
  // Names Deflate explicitly, while the other parts built here take ZipEntry's default method.
  entries.push_back({"word/document.xml", parts.document, ZipMethod::Deflate});
  // An unset optional leaves the part out of the package; a set but empty string still writes an
  // empty part.
  if (parts.styles) entries.push_back({"word/styles.xml", *parts.styles});
  if (parts.relationships) entries.push_back({"word/_rels/document.xml.rels", *parts.relationships});
  if (parts.numbering) entries.push_back({"word/numbering.xml", *parts.numbering});
  // Appended without comparing names, so an extra entry called word/styles.xml joins the one above
  // and does not replace it.
  entries.insert(entries.end(), parts.extra_entries.begin(), parts.extra_entries.end());
  return write_zip(entries);
}

}  // namespace tovrel::testing
