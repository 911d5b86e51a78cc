#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tovrel/conversion.hpp"
#include "tovrel/images.hpp"
#include "tovrel/ooxml_package.hpp"

namespace tovrel {

// Style id (as written) → heading level 1 to 9, only styles recognised as headings.
using StyleHeadings = std::map<std::string, std::uint8_t, std::less<>>;

// (numbering id, list level) → ordered (numbered) rather than bulleted.
using NumberingMap = std::map<std::pair<std::string, std::uint8_t>, bool>;

// What a style gives the paragraphs or runs that use it, with what it inherits through basedOn
// already in it.
struct StyleDefinition {
  std::optional<std::uint8_t> heading_level;  // 1 to 9: a heading style, or an outline level
  // A list style ("List Bullet"): its numbering id and level; numbering id 0 switches it off.
  std::optional<std::string> numbering_id;
  std::optional<std::uint8_t> numbering_level;
  std::optional<bool> bold;
  std::optional<bool> italic;
  bool code = false;  // a code style: monospace text ("Source Code", "Verbatim Char")

  bool operator==(const StyleDefinition&) const = default;
};

struct DocumentStyles {
  std::map<std::string, StyleDefinition, std::less<>> paragraph;  // by style id
  std::map<std::string, StyleDefinition, std::less<>> character;  // by style id
};

// Paragraph and character styles from the styles part, inheritance followed. Never fails.
// numbering_xml gives the level of a list style whose numbering names it (w:lvl/w:pStyle).
DocumentStyles read_document_styles(std::string_view styles_xml, std::string_view numbering_xml = {});

// A StyleHeadings table as paragraph styles that are headings and nothing else.
DocumentStyles styles_of_headings(const StyleHeadings& headings);

class DocxConverter final : public Converter {
 public:
  std::span<const std::string_view> supported_extensions() const override;
  Result<ConversionResult> convert(ByteView data, const ConversionOptions& options) const override;
};

// Headings from the styles part, by style id ("heading3") or style name ("heading 3"). Never
// fails: damage ends the reading with what was read.
StyleHeadings read_styles(std::string_view styles_xml);

// Which list levels are numbered, from the numbering part. Never fails.
NumberingMap read_numbering(std::string_view numbering_xml);

struct BodyWalkResult {
  std::string markdown;
  std::string plain_text;
  std::optional<std::string> title;  // plain text of the first level-1 heading
  std::vector<ConversionWarning> warnings;
  // Each picture's data key is its package path (empty when its relationship is no image's), and
  // its file name that picture's own among the document's.
  std::vector<ImageRecord> images;
};

// One pass over the main part. Pictures become placeholders numbered from image_counter, which
// is advanced once per picture placed. Never fails: damage ends the walk with what was finished.
BodyWalkResult walk_document_body(std::string_view document_xml, const StyleHeadings& headings,
                                  const RelationshipMap& relationships,
                                  const NumberingMap& numbering, std::size_t& image_counter);
BodyWalkResult walk_document_body(std::string_view document_xml, const DocumentStyles& styles,
                                  const RelationshipMap& relationships,
                                  const NumberingMap& numbering, std::size_t& image_counter);

// The main part, whose relationships name the body's pictures, links and notes parts.
inline constexpr std::string_view DOCX_MAIN_PART = "word/document.xml";
// A relationship whose type holds this reads its target as a picture.
inline constexpr std::string_view IMAGE_RELATIONSHIP_MARK = "image";

class BodyWalker;

// The walk of a whole document: its main part, then the footnotes and endnotes parts, whose notes
// the Markdown gives as footnotes ("[^1]" at the reference, the note's text at the end, in the
// order of the references). Links to bookmarks lead to the heading that holds the bookmark, or to
// an anchor written where the bookmark is.
class DocumentWalk {
 public:
  DocumentWalk(const DocumentStyles& styles, const NumberingMap& numbering, std::size_t& image_counter);
  ~DocumentWalk();
  DocumentWalk(const DocumentWalk&) = delete;
  DocumentWalk& operator=(const DocumentWalk&) = delete;

  void walk_body(std::string_view document_xml, const RelationshipMap& relationships);
  // Whether the body referred to a footnote or an endnote.
  bool refers_to_notes() const;
  // A footnotes or endnotes part (its part name, for its relationships' targets), with its own
  // relationships.
  void walk_notes(std::string_view part_name, std::string_view notes_xml, const RelationshipMap& relationships);
  BodyWalkResult finish();

 private:
  std::unique_ptr<BodyWalker> walker_;
};

struct ParagraphKind {
  // Code: a line of a code block; consecutive code paragraphs make one block.
  enum class Type { Normal, Heading, ListItem, Code };
  Type type = Type::Normal;
  std::uint8_t level = 0;  // heading level, or list level
  std::string numbering_id;
  bool ordered = false;

  static ParagraphKind normal() { return {}; }
  static ParagraphKind heading(std::uint8_t level) { return {Type::Heading, level, {}, false}; }
  static ParagraphKind list_item(std::string numbering_id, bool ordered, std::uint8_t level) {
    return {Type::ListItem, level, std::move(numbering_id), ordered};
  }
  static ParagraphKind code() { return {Type::Code, 0, {}, false}; }
};

// Ordered items emitted so far per (numbering id, level). A level's counter starts again at 1
// once an item of a lower level came after its last item.
using ListCounters = std::map<std::pair<std::string, std::uint8_t>, std::uint32_t>;

// Where the list being written stands: the items a new item may nest under, and when each level
// and each counter last got an item (numbered by the list items written).
struct ListNesting {
  struct OpenItem {
    std::uint8_t level;
    std::size_t content_indent;  // the column after the item's marker and its blank
  };
  std::vector<OpenItem> open_items;
  std::map<std::uint8_t, std::uint64_t> last_item_at_level;
  std::map<std::pair<std::string, std::uint8_t>, std::uint64_t> counter_last_item;
  std::uint64_t items_written = 0;
};

struct DocumentOutputs {
  std::string markdown;
  std::string plain_text;
  std::optional<std::string> title;
  ListCounters list_counters;
  ListNesting list_nesting;
  std::vector<std::string> code_lines;  // of the code block being collected
  // Heading anchors given so far, for the numbered suffix of a repeated one; and the last one.
  std::map<std::string, std::uint32_t, std::less<>> heading_anchor_uses;
  std::string last_heading_anchor;
};

// Ends the list being written: the next list item starts a list of its own, unindented.
void end_list(DocumentOutputs& outputs);

// Writes the code block being collected, if any, as one fenced block.
void end_code_block(DocumentOutputs& outputs);

// The anchor Markdown previews give a heading line's text: lower-cased, tags and every character
// but ASCII letters, digits, "_", "-" and blanks left out, blanks as "-".
std::string heading_anchor(std::string_view heading_text);

// Appends one finished paragraph outside tables: body text, heading, list item or code line. The
// Markdown text is the rendered runs (escaped inline); this writes its line feeds as hard breaks
// (as blanks in a heading) and escapes what would open a block at its line starts. A code line is
// the plain text as it stands. A heading's anchor is left in outputs.last_heading_anchor.
void emit_paragraph(const ParagraphKind& kind, std::string_view markdown,
                    std::string_view plain_text, bool after_list, DocumentOutputs& outputs);

// Level 1 to 6 for a heading style, by its id's form or the styles part.
std::optional<std::uint8_t> heading_level_for_style(std::string_view style_id,
                                                    const StyleHeadings& headings);

// A b or i element's value: off for "false" (any case) and "0", on otherwise and without a value.
bool read_toggle_property(const std::vector<std::pair<std::string, std::string>>& attributes);

const Relationship* find_relationship(const RelationshipMap& relationships, std::string_view id);

// The last path component of a part name.
std::string part_file_name(std::string_view part_name);

}  // namespace tovrel
