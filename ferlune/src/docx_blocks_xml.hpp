#pragma once
// Paragraphs, tables, pictures, formulas and links as WordprocessingML, for the body of the
// document and for its footnotes alike.

#include <cstddef>

#include <pugixml.hpp>

#include "docx_document.hpp"

namespace ferlune {

// Relationship ids: styles, settings, numbering and footnotes first, then one per picture, then
// one per external link. The footnotes part repeats the picture and link ids.
inline constexpr std::size_t kStylesRelationship = 1;
inline constexpr std::size_t kSettingsRelationship = 2;
inline constexpr std::size_t kNumberingRelationship = 3;
inline constexpr std::size_t kFootnotesRelationship = 4;
inline constexpr std::size_t kFirstPictureRelationship = 5;

std::string relationship_id(std::size_t number);
std::string picture_part_name(std::size_t picture);
// The relationship of external link `link` (1, 2, ...).
std::size_t link_relationship(const DocxDocument& document, std::size_t link);

// Writes blocks into one part; drawing and bookmark ids stay unique across the parts it writes.
class BlocksWriter {
 public:
  explicit BlocksWriter(const DocxDocument& document) : document_(document) {}

  void write(pugi::xml_node parent, const std::vector<Block>& blocks);

 private:
  void write_paragraph(pugi::xml_node parent, const Paragraph& paragraph);
  void write_paragraph_properties(pugi::xml_node p, const Paragraph& paragraph);
  void write_runs(pugi::xml_node p, const Paragraph& paragraph);
  void write_run(pugi::xml_node parent, const Run& run);
  void write_picture(pugi::xml_node r, const Run& run);
  void write_table(pugi::xml_node parent, const Table& table);
  const DocxLink* link_of(const Run& run) const;

  const DocxDocument& document_;
  std::size_t drawings_ = 0;
  std::size_t bookmarks_ = 0;
};

}  // namespace ferlune
