/*
 * Builds workbook and presentation packages as zip archives held in strings. The small functions
 * return XML fragments that callers nest into sheets and slides, and the two build functions place
 * those in parts, link them by relationships and pass the entries to write_zip. A relationship
 * target and the part name it leads to come from the same default_target rule, so links and
 * entries agree. Text is inserted without escaping, so callers supply it ready for XML.
 */
#include "support/office_builder.hpp"

#include <algorithm>

#include "tovrel/ooxml_package.hpp"

namespace tovrel::testing {

namespace {

constexpr std::string_view SPREADSHEET_NAMESPACE = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Serves both as the namespace of the r prefix and as the base of relationship_type. Being
// constexpr, it is ready even if a static XlsxParts elsewhere runs its default initializers at
// start-up.
constexpr std::string_view RELATIONSHIPS_NAMESPACE =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view PACKAGE_RELATIONSHIPS_NAMESPACE =
    "http://schemas.openxmlformats.org/package/2006/relationships";

std::string relationships_part(std::string_view relationships) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"" +
         std::string(PACKAGE_RELATIONSHIPS_NAMESPACE) + "\">" + std::string(relationships) + "</Relationships>";
}

// Indexes count from 0 and file names from 1: an empty target with the pattern "slides/slide" and
// index 0 gives slides/slide1.xml. A target that is set is returned untouched.
std::string default_target(const std::string& target, std::string_view pattern, std::size_t index) {
  return target.empty() ? std::string(pattern) + std::to_string(index + 1) + ".xml" : target;
}

}  // namespace

std::string relationship(std::string_view id, std::string_view type, std::string_view target) {
  return "<Relationship Id=\"" + std::string(id) + "\" Type=\"" + std::string(type) + "\" Target=\"" +
         std::string(target) + "\"/>";
}

std::string relationship_type(std::string_view name) {
  return std::string(RELATIONSHIPS_NAMESPACE) + "/" + std::string(name);
}

// Resolves the same target that build_xlsx writes into the workbook's relationships, so a test can
// find the sheet's entry by name. The index is not checked and must be below parts.sheets.size().
std::string xlsx_sheet_part(const XlsxParts& parts, std::size_t index) {
  return resolve_part_path(parts.workbook_part, default_target(parts.sheets[index].target, "worksheets/sheet", index));
}

std::string build_xlsx(const XlsxParts& parts) {
  std::vector<ZipEntry> entries;
  // The root relationship leads to workbook_part, so moving the workbook or changing
  // office_document_type also changes what a reader finds from the package root.
  entries.push_back({"_rels/.rels", relationships_part(relationship("rId1", parts.office_document_type,
                                                                    parts.workbook_part))});
  std::string sheets;
  std::string workbook_relationships;
  for (std::size_t index = 0; index < parts.sheets.size(); ++index) {
    const XlsxSheet& sheet = parts.sheets[index];
    // This id ties the sheet element to its relationship; both are added before the shared-part
    // check below, so every sheet is listed even when it writes no part.
    const std::string id = "rIdS" + std::to_string(index + 1);
    sheets += "<sheet name=\"" + sheet.name + "\" sheetId=\"" + std::to_string(index + 1) + "\" r:id=\"" + id + "\"/>";
    workbook_relationships += relationship(id, relationship_type(sheet.type),
                                           default_target(sheet.target, "worksheets/sheet", index));
    const std::string part = xlsx_sheet_part(parts, index);
    // The first sheet to name a part supplies its content and relationships. If two sheets both
    // target worksheets/sheet1.xml, rIdS1 and rIdS2 lead to one entry, and the second sheet's
    // sheet_data is not used.
    const bool written = std::any_of(entries.begin(), entries.end(), [&](const ZipEntry& entry) { return entry.name == part; });
    if (written) continue;  // several sheets may name one part
    entries.push_back({part, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" +
                                 std::string(SPREADSHEET_NAMESPACE) + "\"><sheetData>" + sheet.sheet_data +
                                 "</sheetData></worksheet>"});
    if (sheet.relationships) entries.push_back({rels_path_for(part), relationships_part(*sheet.relationships)});
  }
  // Given XML wins and shared_strings is then ignored. With neither set, an sst element without
  // items is still written. Otherwise the items keep the vector's order, which is what cells of
  // type "s" count on: value 0 means the first string.
  std::string strings = parts.shared_strings_xml.value_or("");
  if (!parts.shared_strings_xml) {
    strings = "<sst xmlns=\"" + std::string(SPREADSHEET_NAMESPACE) + "\">";
    for (const std::string& text : parts.shared_strings) strings += "<si><t>" + text + "</t></si>";
    strings += "</sst>";
  }
  entries.push_back({"xl/sharedStrings.xml", strings});
  // The target is relative to the workbook part while the entry above has a fixed path, so the two
  // meet when the workbook lies in xl/.
  workbook_relationships += relationship("rIdStrings", relationship_type("sharedStrings"), "sharedStrings.xml");
  if (parts.styles_xml) {
    entries.push_back({"xl/styles.xml", *parts.styles_xml});
    workbook_relationships += relationship("rIdStyles", relationship_type("styles"), "styles.xml");
  }
  // Written after the loop because the sheet list is complete only then; the archive therefore
  // holds the sheets before the workbook.
  entries.push_back({parts.workbook_part, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"" +
                                              std::string(SPREADSHEET_NAMESPACE) + "\" xmlns:r=\"" +
                                              std::string(RELATIONSHIPS_NAMESPACE) + "\"><workbookPr " +
                                              parts.workbook_pr + "/><sheets>" + sheets + "</sheets></workbook>"});
  // Comes after the last relationship has been added; one appended later would be missing from the
  // part.
  entries.push_back({rels_path_for(parts.workbook_part), relationships_part(workbook_relationships)});
  entries.insert(entries.end(), parts.extra_entries.begin(), parts.extra_entries.end());
  return write_zip(entries);
}

// Empty arguments drop their attributes, so a cell without a reference can be built. For example,
// reference B2, value 0 and type "s" give a cell that points to the first shared string.
std::string cell(std::string_view reference, std::string_view value, std::string_view type, std::string_view style) {
  std::string xml = "<c";
  if (!reference.empty()) xml += " r=\"" + std::string(reference) + "\"";
  if (!type.empty()) xml += " t=\"" + std::string(type) + "\"";
  if (!style.empty()) xml += " s=\"" + std::string(style) + "\"";
  xml += ">";
  // Inline strings carry their text inside the cell; other types, including none, put the value in
  // a v element, even when it is empty.
  if (type == "inlineStr") {
    xml += "<is><t>" + std::string(value) + "</t></is>";
  } else {
    xml += "<v>" + std::string(value) + "</v>";
  }
  return xml + "</c>";
}

std::string slide_xml(std::string_view shapes) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p:sld "
         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
         "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:cSld><p:spTree>"
         "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/></p:nvGrpSpPr>" +
         std::string(shapes) + "</p:spTree></p:cSld></p:sld>";
}

// Each text becomes its own paragraph with a single run; an empty vector leaves a text body
// without paragraphs.
std::string text_shape(const std::vector<std::string>& paragraphs, std::string_view placeholder_type) {
  std::string xml = "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Shape\"/><p:cNvSpPr/><p:nvPr>";
  if (!placeholder_type.empty()) xml += "<p:ph type=\"" + std::string(placeholder_type) + "\"/>";
  xml += "</p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/>";
  for (const std::string& paragraph : paragraphs) xml += "<a:p><a:r><a:t>" + paragraph + "</a:t></a:r></a:p>";
  return xml + "</p:txBody></p:sp>";
}

// Rows may differ in length, since the grid is left empty and no cells are added to even them out.
std::string table_frame(const std::vector<std::vector<std::string>>& rows) {
  std::string xml = "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"3\" name=\"Table\"/></p:nvGraphicFramePr>"
                    "<a:graphic><a:graphicData><a:tbl><a:tblGrid/>";
  for (const std::vector<std::string>& row : rows) {
    xml += "<a:tr>";
    for (const std::string& text : row) xml += "<a:tc><a:txBody><a:p><a:r><a:t>" + text + "</a:t></a:r></a:p></a:txBody></a:tc>";
    xml += "</a:tr>";
  }
  return xml + "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
}

// The embed value is a relationship id, so the slide holding the picture needs a relationship with
// that id for the image to be found.
std::string picture_shape(std::string_view description, std::string_view embed) {
  return "<p:pic><p:nvPicPr><p:cNvPr id=\"4\" name=\"Picture\" descr=\"" + std::string(description) +
         "\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"" + std::string(embed) +
         "\"/></p:blipFill><p:spPr/></p:pic>";
}

// A slide-number placeholder with the text 1 stands before the body, so a reader must choose by
// placeholder type: taking the first shape would yield 1 and not the notes.
std::string notes_xml(std::string_view body_text) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p:notes "
         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
         "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:cSld><p:spTree>" +
         text_shape({"1"}, "sldNum") + text_shape({std::string(body_text)}, "body") +
         "</p:spTree></p:cSld></p:notes>";
}

// Unlike build_xlsx, this writes no root relationship part of its own.
std::string build_pptx(const PptxParts& parts) {
  std::vector<ZipEntry> entries;
  std::string ids;
  std::string relationships;
  for (std::size_t index = 0; index < parts.slides.size(); ++index) {
    const PptxSlide& slide = parts.slides[index];
    const std::string id = "rIdSlide" + std::to_string(index + 1);
    // Slide ids start at 256, the lowest value the format allows, so the third slide gets 258.
    ids += "<p:sldId id=\"" + std::to_string(256 + index) + "\" r:id=\"" + id + "\"/>";
    const std::string target = default_target(slide.target, "slides/slide", index);
    relationships += relationship(id, relationship_type("slide"), target);
    // Resolved against the fixed presentation path, whether or not that part is written below.
    const std::string part = resolve_part_path("ppt/presentation.xml", target);
    entries.push_back({part, slide.xml});
    if (slide.relationships) entries.push_back({rels_path_for(part), relationships_part(*slide.relationships)});
  }
  // The flag outranks the optional: when false, the part is left out even if its XML is set, and
  // the slides stay in the package. The relationship part below follows the same rule
  // independently, so either can be missing alone.
  if (parts.with_presentation) {
    entries.push_back({"ppt/presentation.xml",
                       parts.presentation.value_or(
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p:presentation "
                           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                           "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:sldIdLst>" +
                           ids + "</p:sldIdLst></p:presentation>")});
  }
  if (parts.with_presentation_relationships) {
    entries.push_back({"ppt/_rels/presentation.xml.rels",
                       relationships_part(parts.presentation_relationships.value_or(relationships))});
  }
  entries.insert(entries.end(), parts.extra_entries.begin(), parts.extra_entries.end());
  return write_zip(entries);
}

}  // namespace tovrel::testing
