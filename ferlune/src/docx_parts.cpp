/*
 * Assembles the package as a list of named byte strings: content types, relationships, body,
 * styles, settings, optional numbering and footnotes, properties and media. The parts refer to
 * each other by name and by relationship id, so a part, its content type and its relationship have
 * to appear or be left out together; the same tests for empty lists and footnotes guard them in
 * each place. One BlocksWriter serves the body and then the footnotes, which carries its id
 * counters from one part into the next.
 */
#include "docx_parts.hpp"

#include <pugixml.hpp>

#include "docx_blocks_xml.hpp"
#include "docx_numbering.hpp"
#include "docx_styles.hpp"
#include "docx_xml.hpp"

namespace ferlune {
namespace {

constexpr const char* kPackageRelationshipsNamespace = "http://schemas.openxmlformats.org/package/2006/relationships";
// A prefix: the last word of the type is added at each use, as in "image" or "styles".
constexpr const char* kOfficeRelationshipType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// A prefix as well, completed by endings such as "styles+xml".
constexpr const char* kWordContentType = "application/vnd.openxmlformats-officedocument.wordprocessingml.";

// Word's own ids for the two notes that draw the line above the footnotes.
constexpr int kSeparatorFootnote = -1;
// Real footnotes count from 1, so -1 and 0 cannot collide with them.
constexpr int kContinuationSeparatorFootnote = 0;

// Both parts that hold blocks call this, because a namespace prefix has to be declared in the XML
// part that uses it; declarations in the body do not reach the footnotes.
void declare_namespaces(pugi::xml_node root) {
  root.append_attribute("xmlns:w") = kWordNamespace;
  root.append_attribute("xmlns:r") = kRelationshipNamespace;
  root.append_attribute("xmlns:wp") = kDrawingNamespace;
  root.append_attribute("xmlns:a") = kDrawingMainNamespace;
  root.append_attribute("xmlns:pic") = kPictureNamespace;
  root.append_attribute("xmlns:m") = kMathNamespace;
}

// Appends the page size and margins that apply to the whole body. The text column they leave is
// 11906 - 2 * 1701 = 8504 twips wide, the value of kTextWidthTwips, so both must come from the
// same constants.
void write_section(pugi::xml_node body) {
  auto section = body.append_child("w:sectPr");
  auto size = section.append_child("w:pgSz");
  size.append_attribute("w:w") = kPageWidthTwips;
  size.append_attribute("w:h") = kPageHeightTwips;
  auto margins = section.append_child("w:pgMar");
  margins.append_attribute("w:top") = kMarginTopTwips;
  margins.append_attribute("w:right") = kMarginSideTwips;
  margins.append_attribute("w:bottom") = kMarginSideTwips;
  margins.append_attribute("w:left") = kMarginSideTwips;
  margins.append_attribute("w:header") = kHeaderTwips;
  margins.append_attribute("w:footer") = kFooterTwips;
  margins.append_attribute("w:gutter") = 0;
}

std::string document_part(const DocxDocument& document, BlocksWriter& blocks) {
  XmlPart part("w:document");
  declare_namespaces(part.root());
  auto body = part.root().append_child("w:body");
  blocks.write(body, document.body);
  // The section properties have to be the last child of w:body, hence after the blocks.
  write_section(body);
  return part.text();
}

// Adds a note whose one paragraph holds just the separator element `mark`. Its spacing is set
// directly, since the document defaults would otherwise add space after the line; with the "auto"
// rule 240 means single line spacing.
void add_separator_footnote(pugi::xml_node root, int id, const char* type, const char* mark) {
  auto note = child_with(root, "w:footnote", "w:type", type);
  note.append_attribute("w:id") = id;
  auto p = note.append_child("w:p");
  auto spacing = child_with(p.append_child("w:pPr"), "w:spacing", "w:after", "0");
  spacing.append_attribute("w:line") = "240";
  spacing.append_attribute("w:lineRule") = "auto";
  p.append_child("w:r").append_child(mark);
}

std::string footnotes_part(const DocxDocument& document, BlocksWriter& blocks) {
  XmlPart part("w:footnotes");
  auto root = part.root();
  declare_namespaces(root);
  add_separator_footnote(root, kSeparatorFootnote, "separator", "w:separator");
  add_separator_footnote(root, kContinuationSeparatorFootnote, "continuationSeparator", "w:continuationSeparator");
  for (std::size_t index = 0; index < document.footnotes.size(); ++index) {
    // The first footnote gets id 1, the number a FootnoteReference run carries in Run::footnote.
    auto note = child_with(root, "w:footnote", "w:id", std::to_string(index + 1).c_str());
    blocks.write(note, document.footnotes[index].blocks);
  }
  return part.text();
}

std::string content_types_part(const DocxDocument& document) {
  XmlPart part("Types");
  auto root = part.root();
  root.append_attribute("xmlns") = "http://schemas.openxmlformats.org/package/2006/content-types";
  // Both kinds of entry differ in element and key attribute alone, so one helper writes them; the
  // content type always comes second.
  const auto add_type = [&](const char* element, const char* key, const char* value, const std::string& type) {
    child_with(root, element, key, value).append_attribute("ContentType") = type.c_str();
  };
  // A Default covers every part with that extension, while an Override names one part and takes
  // precedence. The XML parts of the document need overrides because the "xml" default says no
  // more than application/xml.
  const auto add_default = [&](const char* extension, const std::string& type) { add_type("Default", "Extension", extension, type); };
  const auto add_override = [&](const char* name, const std::string& type) { add_type("Override", "PartName", name, type); };
  const std::string word(kWordContentType);
  add_default("rels", "application/vnd.openxmlformats-package.relationships+xml");
  add_default("xml", "application/xml");
  add_default("png", "image/png");
  // Part names here start with a slash, unlike the ZIP entry names in docx_package_parts.
  add_override("/word/document.xml", word + "document.main+xml");
  add_override("/word/styles.xml", word + "styles+xml");
  add_override("/word/settings.xml", word + "settings+xml");
  // Declared under the same condition as the part is written, so that no entry names an absent
  // part.
  if (!document.lists.empty()) add_override("/word/numbering.xml", word + "numbering+xml");
  if (!document.footnotes.empty()) add_override("/word/footnotes.xml", word + "footnotes+xml");
  add_override("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");
  add_override("/docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml");
  return part.text();
}

// Internal targets are relative to the folder of the part that owns the relationships:
// "styles.xml" from word/document.xml means word/styles.xml. With `external` set the target is
// taken as an address outside the package.
void add_relationship(pugi::xml_node root, std::size_t id, const std::string& type, const std::string& target,
                      bool external = false) {
  auto node = child_with(root, "Relationship", "Id", relationship_id(id).c_str());
  node.append_attribute("Type") = type.c_str();
  node.append_attribute("Target") = target.c_str();
  if (external) node.append_attribute("TargetMode") = "External";
}

std::string package_relationships_part() {
  XmlPart part("Relationships");
  auto root = part.root();
  root.append_attribute("xmlns") = kPackageRelationshipsNamespace;
  // These ids may repeat those of the document's relationships, because an id has to be unique
  // only within its own relationships part.
  add_relationship(root, 1, std::string(kOfficeRelationshipType) + "officeDocument", "word/document.xml");
  add_relationship(root, 2, "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
                   "docProps/core.xml");
  add_relationship(root, 3, std::string(kOfficeRelationshipType) + "extended-properties", "docProps/app.xml");
  return part.text();
}

// The pictures and external links, which both the body and the footnotes refer to.
void add_content_relationships(pugi::xml_node root, const DocxDocument& document) {
  const std::string office(kOfficeRelationshipType);
  for (std::size_t picture = 0; picture < document.pictures.size(); ++picture) {
    // Picture 0 gets id 5 and picture 2 gets id 7. The target lacks the "word/" of the ZIP entry
    // name, being relative to that folder.
    add_relationship(root, kFirstPictureRelationship + picture, office + "image", "media/" + picture_part_name(picture));
  }
  // Links count from 1 because 0 is kNoLink, hence the `link - 1` below.
  for (std::size_t link = 1; link <= document.links.size(); ++link) {
    const DocxLink& target = document.links[link - 1];
    // Internal links lead to bookmarks and need no relationship. A skipped link still uses up its
    // number in this loop, so the numbers keep matching Run::link.
    if (target.internal || target.target.empty()) continue;
    add_relationship(root, link_relationship(document, link), office + "hyperlink", target.target, true);
  }
}

std::string document_relationships_part(const DocxDocument& document) {
  XmlPart part("Relationships");
  auto root = part.root();
  root.append_attribute("xmlns") = kPackageRelationshipsNamespace;
  const std::string office(kOfficeRelationshipType);
  add_relationship(root, kStylesRelationship, office + "styles", "styles.xml");
  add_relationship(root, kSettingsRelationship, office + "settings", "settings.xml");
  // The ids of optional parts stay reserved when the part is absent: pictures start at 5 even
  // without lists or footnotes.
  if (!document.lists.empty()) add_relationship(root, kNumberingRelationship, office + "numbering", "numbering.xml");
  if (!document.footnotes.empty()) add_relationship(root, kFootnotesRelationship, office + "footnotes", "footnotes.xml");
  add_content_relationships(root, document);
  return part.text();
}

// A part's relationship ids are looked up in its own relationships part, so the footnotes need
// their own copy of the picture and link entries. The shared helper gives both copies the same
// ids, and a run can be written the same way in either place.
std::string footnotes_relationships_part(const DocxDocument& document) {
  XmlPart part("Relationships");
  part.root().append_attribute("xmlns") = kPackageRelationshipsNamespace;
  add_content_relationships(part.root(), document);
  return part.text();
}

std::string settings_part(const DocxDocument& document) {
  XmlPart part("w:settings");
  auto root = part.root();
  root.append_attribute("xmlns:w") = kWordNamespace;
  // 720 twips are half an inch, the same step as one list level.
  child_with(root, "w:defaultTabStop", "w:val", "720");
  // Names the two separator notes by id; they exist only in the footnotes part, which is left out
  // when there are no footnotes. The element has to stand between the tab stop and w:compat to
  // keep the order of the format.
  if (!document.footnotes.empty()) {
    auto properties = root.append_child("w:footnotePr");
    child_with(properties, "w:footnote", "w:id", std::to_string(kSeparatorFootnote).c_str());
    child_with(properties, "w:footnote", "w:id", std::to_string(kContinuationSeparatorFootnote).c_str());
  }
  // Without this setting Word opens the document in compatibility mode.
  auto compatibility = child_with(root.append_child("w:compat"), "w:compatSetting", "w:name", "compatibilityMode");
  compatibility.append_attribute("w:uri") = "http://schemas.microsoft.com/office/word";
  compatibility.append_attribute("w:val") = "15";
  return part.text();
}

// No dates: the same Markdown gives the same bytes.
std::string core_properties_part() {
  XmlPart part("cp:coreProperties");
  auto root = part.root();
  root.append_attribute("xmlns:cp") = "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
  root.append_attribute("xmlns:dc") = "http://purl.org/dc/elements/1.1/";
  root.append_attribute("xmlns:dcterms") = "http://purl.org/dc/terms/";
  root.append_attribute("xmlns:xsi") = "http://www.w3.org/2001/XMLSchema-instance";
  root.append_child("dc:creator").text().set("Tessoly");
  return part.text();
}

std::string app_properties_part() {
  XmlPart part("Properties");
  auto root = part.root();
  root.append_attribute("xmlns") = "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";
  root.append_child("Application").text().set("Tessoly");
  return part.text();
}

}  // namespace

std::vector<PackagePart> docx_package_parts(const DocxDocument& document) {
  // Shared on purpose: a second writer for the footnotes would start its drawing and bookmark ids
  // again and repeat those of the body.
  BlocksWriter blocks(document);
  std::vector<PackagePart> parts;
  parts.push_back({"[Content_Types].xml", content_types_part(document)});
  parts.push_back({"_rels/.rels", package_relationships_part()});
  parts.push_back({"word/document.xml", document_part(document, blocks)});
  parts.push_back({"word/_rels/document.xml.rels", document_relationships_part(document)});
  parts.push_back({"word/styles.xml", styles_part()});
  parts.push_back({"word/settings.xml", settings_part(document)});
  if (!document.lists.empty()) parts.push_back({"word/numbering.xml", numbering_part(document.lists)});
  if (!document.footnotes.empty()) {
    // Has to run after document_part, so that the ids continue from the body and their order stays
    // the same from run to run.
    parts.push_back({"word/footnotes.xml", footnotes_part(document, blocks)});
    parts.push_back({"word/_rels/footnotes.xml.rels", footnotes_relationships_part(document)});
  }
  parts.push_back({"docProps/core.xml", core_properties_part()});
  parts.push_back({"docProps/app.xml", app_properties_part()});
  for (std::size_t picture = 0; picture < document.pictures.size(); ++picture) {
    // PNG data is compressed already; storing it saves time and nothing else.
    parts.push_back({"word/media/" + picture_part_name(picture), document.pictures[picture].png, false});
  }
  return parts;
}

}  // namespace ferlune
