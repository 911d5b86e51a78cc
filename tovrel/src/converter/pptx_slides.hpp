#pragma once

// What the presentation converter's phases share: a slide's elements as the reader finds them in
// its part, and the deck the writer adds each slide's Markdown to.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "converter/image_pass.hpp"
#include "tovrel/docx.hpp"
#include "tovrel/images.hpp"
#include "tovrel/markdown_writer.hpp"
#include "tovrel/office.hpp"

namespace tovrel::pptx {

// One run of a slide paragraph, or a line break (a run holding one line feed).
struct SlideRun {
  std::string text;
  bool bold = false;
  bool italic = false;
  std::string link_id;  // the relationship of the run's hyperlink, if it has one
};

// How a paragraph's bullet is given: by the placeholder's master (a content placeholder's
// paragraphs are bulleted), switched off, or written with the paragraph.
enum class Bullet { FromPlaceholder, None, Symbol, Number };

struct SlideParagraph {
  std::vector<SlideRun> runs;
  std::uint8_t level = 0;
  Bullet bullet = Bullet::FromPlaceholder;
};

struct TitleText {
  std::string text;
};
struct BodyText {
  std::vector<SlideParagraph> paragraphs;
  bool bulleted_placeholder = false;
};
struct SlideTable {
  TableRow header;
  std::vector<TableRow> rows;
};
struct SlidePicture {
  std::string alt_text;
  std::string relationship_id;
};
using SlideElement = std::variant<TitleText, BodyText, SlideTable, SlidePicture>;

// A slide's part and its number in the deck (slides that cannot be found keep their numbers).
struct SlideEntry {
  std::string path;
  std::size_t number;
};

// A slide's elements, and whether its XML was damaged.
struct SlideWalk {
  std::vector<SlideElement> elements;
  bool damaged = false;
};

// What the deck gathers as its slides are converted one after another.
struct DeckState {
  std::size_t picture_counter = 0;
  PictureNames picture_names;
  std::uint64_t picture_bytes = 0;
  std::optional<std::string> title;
  std::vector<ImageRecord> records;
  ImageData image_data;
  ConversionResult result;
  std::vector<std::string> slide_markdown;
  std::vector<std::string> slide_plain;
};

// A picture placed on a slide: its file name and the key of its bytes, its package path.
struct PlacedPicture {
  std::string file_name;
  std::string path;
};

std::string paragraph_plain_text(const SlideParagraph& paragraph);

// The titles, bodies of text, tables and pictures of a slide part, in the order they stand in it.
SlideWalk walk_slide(std::string_view slide_xml);

// The text of the first non-empty shape marked as the notes body; damage means no notes.
std::optional<std::string> walk_notes(std::string_view notes_xml);

// The relationship ids of the presentation's slides, in the deck's order.
std::vector<std::string> slide_ids(std::string_view presentation_xml);

// Adds the slide's Markdown and plain text to the deck: its heading, its elements, its notes.
void write_slide(const SlideEntry& slide, const std::vector<SlideElement>& elements,
                 const std::map<std::string, PlacedPicture>& pictures, const std::optional<std::string>& notes,
                 const RelationshipMap& relationships, DeckState& deck);

}  // namespace tovrel::pptx
