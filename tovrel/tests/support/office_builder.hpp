#pragma once

// Builds small workbook and presentation packages for tests from the XML of their parts.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/zip_writer.hpp"

namespace tovrel::testing {

// One Relationship element.
std::string relationship(std::string_view id, std::string_view type, std::string_view target);

// Relationship types, by their last segment ("worksheet", "image", "notesSlide", …).
std::string relationship_type(std::string_view name);

struct XlsxSheet {
  std::string name;
  std::string sheet_data;  // the content of <sheetData>
  std::string target;      // relative to the workbook part; empty: worksheets/sheet{n}.xml
  std::optional<std::string> relationships;  // the sheet's relationship part
  std::string type = "worksheet";            // the last segment of its relationship type
};

struct XlsxParts {
  std::vector<XlsxSheet> sheets;
  std::vector<std::string> shared_strings;  // each becomes <si><t>…</t></si>
  std::optional<std::string> shared_strings_xml;  // replaces the generated part
  std::optional<std::string> styles_xml;
  std::string workbook_pr;                  // attributes of <workbookPr>, e.g. date1904="1"
  std::string workbook_part = "xl/workbook.xml";
  std::string office_document_type = relationship_type("officeDocument");
  std::vector<ZipEntry> extra_entries;
};

// The package, with the sheets listed in order; sheet n (from 1) has the relationship id rIdS{n}.
std::string build_xlsx(const XlsxParts& parts);

// The part name of a built sheet.
std::string xlsx_sheet_part(const XlsxParts& parts, std::size_t index);

// <c r=…> with an optional type and style.
std::string cell(std::string_view reference, std::string_view value, std::string_view type = "",
                 std::string_view style = "");

// A slide part whose shape tree holds the given shapes.
std::string slide_xml(std::string_view shapes);
// A shape with one paragraph per text; type "" makes it no placeholder.
std::string text_shape(const std::vector<std::string>& paragraphs, std::string_view placeholder_type = "");
std::string table_frame(const std::vector<std::vector<std::string>>& rows);
std::string picture_shape(std::string_view description, std::string_view embed);
std::string notes_xml(std::string_view body_text);

struct PptxSlide {
  std::string xml;
  std::optional<std::string> relationships;
  std::string target;  // relative to ppt/presentation.xml; empty: slides/slide{n}.xml
};

struct PptxParts {
  std::vector<PptxSlide> slides;  // slide n (from 1) has the id rIdSlide{n}
  std::optional<std::string> presentation;                // replaces the generated part
  std::optional<std::string> presentation_relationships;  // replaces the generated part
  bool with_presentation = true;
  bool with_presentation_relationships = true;
  std::vector<ZipEntry> extra_entries;
};

std::string build_pptx(const PptxParts& parts);

}  // namespace tovrel::testing
