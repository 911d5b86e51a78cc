#include <array>
#include <variant>

#include "converter/messages.hpp"
#include "converter/unicode_text.hpp"
#include "converter/xml_event_reader.hpp"
#include "tovrel/docx.hpp"
#include "tovrel/images.hpp"
#include "tovrel/markdown_writer.hpp"
#include "tovrel/office.hpp"

namespace tovrel {

namespace {

constexpr std::array<std::string_view, 1> PRESENTATION_EXTENSIONS = {"pptx"};
constexpr std::string_view PRESENTATION_PART = "ppt/presentation.xml";
constexpr std::string_view PRESENTATION_RELATIONSHIPS_PART = "ppt/_rels/presentation.xml.rels";
constexpr std::string_view NOTES_RELATIONSHIP_MARK = "notesSlide";

using xml::Event;
using xml::EventKind;

struct TitleText {
  std::string text;
};
struct BodyText {
  std::string text;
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

struct SlideEntry {
  std::string path;
  std::size_t number;
};

std::string resolved_attribute(std::string_view raw) { return xml::resolve_references(raw).value_or(std::string()); }

// XML attribute normalisation, which alternative text written with raw line breaks misses: a blank
// line inside it would end the image reference.
std::string normalize_attribute_spaces(std::string value) {
  for (char& c : value) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return value;
}

bool is_start_or_empty(const Event& event) {
  return event.kind == EventKind::Start || event.kind == EventKind::Empty;
}

// Text of a shape's body: paragraphs of runs, empty-element line breaks as line feeds, and the
// shape's placeholder type.
class ShapeText {
 public:
  void handle(const Event& event) {
    const std::string_view name = event.local_name();
    switch (event.kind) {
      case EventKind::Start:
        if (name == "txBody") in_text_body_ = true;
        if (name == "p" && in_text_body_) {
          buffer_.clear();
          in_paragraph_ = true;
        }
        if (name == "r" && in_paragraph_) in_run_ = true;
        if (name == "t" && in_run_) in_text_ = true;
        if (name == "ph") read_placeholder(event);
        break;
      case EventKind::Empty:
        if (name == "br" && in_paragraph_) buffer_ += '\n';
        if (name == "ph") read_placeholder(event);
        break;
      case EventKind::End:
        if (name == "txBody") in_text_body_ = false;
        if (name == "p" && in_paragraph_) {
          if (!buffer_.empty()) paragraphs_.push_back(buffer_);
          in_paragraph_ = false;
        }
        if (name == "r") in_run_ = in_text_ = false;
        if (name == "t") in_text_ = false;
        break;
      case EventKind::Text:
        if (in_text_ && in_run_) buffer_ += xml::text_content(event);
        break;
    }
  }

  // The paragraphs joined by line feeds, trimmed.
  std::string text() const {
    std::string joined;
    for (std::size_t index = 0; index < paragraphs_.size(); ++index) {
      if (index > 0) joined += '\n';
      joined += paragraphs_[index];
    }
    return std::string(text::trim_whitespace(joined));
  }

  const std::optional<std::string>& placeholder_type() const { return placeholder_type_; }

 private:
  void read_placeholder(const Event& event) {
    const std::optional<std::string_view> type = xml::attribute_by_local_name(event.node, "type");
    placeholder_type_ = type ? resolved_attribute(*type) : std::string("other");
  }

  bool in_text_body_ = false, in_paragraph_ = false, in_run_ = false, in_text_ = false;
  std::string buffer_;
  std::vector<std::string> paragraphs_;
  std::optional<std::string> placeholder_type_;
};

// A table inside a graphic frame; anything else in a frame gives nothing.
class FrameTable {
 public:
  void handle(const Event& event) {
    const std::string_view name = event.local_name();
    switch (event.kind) {
      case EventKind::Start:
        if (name == "tbl") {
          rows_.clear();
          in_table_ = true;
        } else if (name == "tr" && in_table_) {
          row_.clear();
          in_row_ = true;
        } else if (name == "tc" && in_row_) {
          cell_.clear();
          in_cell_ = true;
        } else if (name == "p" && in_cell_) {
          if (!cell_.empty()) cell_ += ' ';
          in_paragraph_ = true;
        } else if (name == "r" && in_paragraph_) {
          in_run_ = true;
        } else if (name == "t" && in_run_) {
          in_text_ = true;
        }
        break;
      case EventKind::Empty:
        if (name == "br" && in_paragraph_) cell_ += ' ';
        break;
      case EventKind::End:
        if (name == "tbl" && in_table_) {
          if (!rows_.empty()) {
            SlideTable table{std::move(rows_.front()), {}};
            table.rows.assign(std::make_move_iterator(rows_.begin() + 1), std::make_move_iterator(rows_.end()));
            table_ = std::move(table);
          }
          rows_.clear();
          in_table_ = false;
        } else if (name == "tr" && in_row_) {
          rows_.push_back(std::move(row_));
          row_.clear();
          in_row_ = false;
        } else if (name == "tc" && in_cell_) {
          row_.emplace_back(text::trim_whitespace(cell_));
          cell_.clear();
          in_cell_ = in_paragraph_ = in_run_ = in_text_ = false;
        } else if (name == "p") {
          in_paragraph_ = false;
        } else if (name == "r") {
          in_run_ = in_text_ = false;
        } else if (name == "t") {
          in_text_ = false;
        }
        break;
      case EventKind::Text:
        if (in_text_ && in_run_) cell_ += xml::text_content(event);
        break;
    }
  }

  std::optional<SlideTable>& table() { return table_; }

 private:
  bool in_table_ = false, in_row_ = false, in_cell_ = false, in_paragraph_ = false, in_run_ = false,
       in_text_ = false;
  std::string cell_;
  TableRow row_;
  std::vector<TableRow> rows_;
  std::optional<SlideTable> table_;
};

struct PictureSlots {
  std::optional<std::string> alt_text;
  std::optional<std::string> relationship_id;
};

void read_picture(std::string_view local, const Event& event, PictureSlots& slots) {
  if (local == "cNvPr") {
    if (std::optional<std::string_view> description = xml::attribute_by_local_name(event.node, "descr")) {
      std::string text = normalize_attribute_spaces(resolved_attribute(*description));
      if (!text.empty()) slots.alt_text = std::move(text);
    }
  } else if (local == "blip") {
    if (std::optional<std::string_view> id = xml::relationship_attribute(event.node, "r:embed", ":embed")) {
      slots.relationship_id = resolved_attribute(*id);
    }
  }
}

// Depth of the one open object; a start tag raises it, an end tag lowers it.
struct OpenObject {
  enum class Kind { Shape, Frame, Picture };
  explicit OpenObject(Kind object_kind) : kind(object_kind) {}

  Kind kind;
  int depth = 1;
  ShapeText shape;
  FrameTable frame;
  PictureSlots picture;
};

struct SlideWalk {
  std::vector<SlideElement> elements;
  bool damaged = false;
};

void finish_object(OpenObject& object, std::vector<SlideElement>& elements) {
  switch (object.kind) {
    case OpenObject::Kind::Shape: {
      std::string text = object.shape.text();
      if (text.empty()) return;
      const std::optional<std::string>& type = object.shape.placeholder_type();
      if (type && (*type == "title" || *type == "ctrTitle")) {
        elements.emplace_back(TitleText{std::move(text)});
      } else {
        elements.emplace_back(BodyText{std::move(text)});
      }
      return;
    }
    case OpenObject::Kind::Frame:
      if (object.frame.table()) elements.emplace_back(std::move(*object.frame.table()));
      return;
    case OpenObject::Kind::Picture:
      if (object.picture.relationship_id) {
        elements.emplace_back(SlidePicture{object.picture.alt_text.value_or(""), *object.picture.relationship_id});
      }
      return;
  }
}

std::optional<OpenObject::Kind> object_kind(std::string_view local) {
  if (local == "sp") return OpenObject::Kind::Shape;
  if (local == "pic") return OpenObject::Kind::Picture;
  if (local == "graphicFrame") return OpenObject::Kind::Frame;
  return std::nullopt;  // a group ("grpSp") opens nothing: its members stand on the slide
}

// Alternate-content wrappers are not interpreted: shapes in each of their branches all count.
SlideWalk walk_slide(std::string_view slide_xml) {
  SlideWalk walk;
  std::optional<OpenObject> open;
  xml::EventReader reader(slide_xml);
  while (std::optional<Event> event = reader.next()) {
    if (!open) {
      if (event->kind != EventKind::Start) continue;
      if (std::optional<OpenObject::Kind> kind = object_kind(event->local_name())) open.emplace(*kind);
      continue;
    }
    if (event->kind == EventKind::Start) ++open->depth;
    switch (open->kind) {
      case OpenObject::Kind::Shape: open->shape.handle(*event); break;
      case OpenObject::Kind::Frame: open->frame.handle(*event); break;
      case OpenObject::Kind::Picture:
        if (is_start_or_empty(*event)) read_picture(event->local_name(), *event, open->picture);
        break;
    }
    if (event->kind == EventKind::End && --open->depth == 0) {
      finish_object(*open, walk.elements);
      open.reset();
    }
  }
  walk.damaged = reader.damaged();
  return walk;
}

// The text of the first non-empty shape marked as the notes body; damage means no notes.
std::optional<std::string> walk_notes(std::string_view notes_xml) {
  std::optional<ShapeText> shape;
  int depth = 0;
  xml::EventReader reader(notes_xml);
  while (std::optional<Event> event = reader.next()) {
    if (!shape) {
      if (event->kind == EventKind::Start && event->local_name() == "sp") {
        shape.emplace();
        depth = 1;
      }
      continue;
    }
    if (event->kind == EventKind::Start) ++depth;
    shape->handle(*event);
    if (event->kind == EventKind::End && --depth == 0) {
      if (shape->placeholder_type() == "body") {
        std::string text = shape->text();
        if (!text.empty()) return text;
      }
      shape.reset();
    }
  }
  return std::nullopt;
}

std::vector<std::string> slide_ids(std::string_view presentation_xml) {
  std::vector<std::string> ids;
  xml::EventReader reader(presentation_xml);
  while (std::optional<Event> event = reader.next()) {
    if (!is_start_or_empty(*event) || event->local_name() != "sldId") continue;
    for (pugi::xml_attribute attribute : event->node.attributes()) {
      const std::string_view name = attribute.name();
      if (name == "r:id" || (name.size() >= 3 && name.ends_with(":id"))) ids.push_back(resolved_attribute(attribute.value()));
    }
  }
  return ids;
}

struct DeckState {
  std::size_t picture_counter = 0;
  std::uint64_t picture_bytes = 0;
  std::optional<std::string> title;
  std::vector<ImageRecord> records;
  ImageData image_data;
  ConversionResult result;
  std::vector<std::string> slide_markdown;
  std::vector<std::string> slide_plain;
};

Result<RelationshipMap> read_relationships(const OoxmlPackage& package, std::string_view part) {
  Result<std::optional<std::string>> xml_text = read_zip_text(package, part);
  if (!xml_text) return xml_text.error();
  return *xml_text ? parse_relationships(**xml_text) : RelationshipMap{};
}

Result<std::optional<std::string>> read_notes(const OoxmlPackage& package, std::string_view slide_path,
                                              const RelationshipMap& relationships) {
  // The map visits Ids in order, so of several notes relationships the lowest Id is taken.
  for (const auto& [id, relationship] : relationships) {
    if (relationship.type.find(NOTES_RELATIONSHIP_MARK) == std::string::npos) continue;
    Result<std::optional<std::string>> notes = read_zip_text(package, resolve_part_path(slide_path, relationship.target));
    if (!notes) return notes.error();
    if (!*notes) return std::optional<std::string>();
    return walk_notes(**notes);
  }
  return std::optional<std::string>();
}

// Relationship id → file name for the slide's pictures, reading bytes when they are wanted.
Result<std::map<std::string, std::string>> load_pictures(const OoxmlPackage& package, const SlideEntry& slide,
                                                         const std::vector<SlideElement>& elements,
                                                         const RelationshipMap& relationships,
                                                         const ConversionOptions& options, DeckState& deck) {
  std::map<std::string, std::string> file_names;
  const bool wants_bytes = options.extract_images || options.image_describer != nullptr;
  for (const SlideElement& element : elements) {
    const SlidePicture* picture = std::get_if<SlidePicture>(&element);
    if (picture == nullptr) continue;
    const auto relationship = relationships.find(picture->relationship_id);
    if (relationship == relationships.end()) continue;
    const std::string path = resolve_part_path(slide.path, relationship->second.target);
    const std::string file_name = part_file_name(path);
    file_names[picture->relationship_id] = file_name;
    if (!wants_bytes || deck.picture_bytes >= options.max_total_image_bytes) continue;
    Result<std::optional<Bytes>> bytes = read_zip_bytes(package, path);
    if (!bytes) {
      if (bytes.error().kind() == ConvertErrorKind::InputTooLarge) return bytes.error();
      continue;
    }
    if (!*bytes) continue;
    deck.picture_bytes += (*bytes)->size();
    if (deck.picture_bytes > options.max_total_image_bytes) {
      deck.result.warnings.push_back({WarningCode::ResourceLimitReached,
                                      messages::total_image_bytes_exceeded(options.max_total_image_bytes), path});
      continue;
    }
    if (options.extract_images) deck.result.images.emplace_back(file_name, **bytes);
    deck.image_data.insert_or_assign(slide.path + "::" + picture->relationship_id, std::move(**bytes));
  }
  return file_names;
}

// A title's paragraphs and line breaks would split the heading line.
std::string single_line(std::string text) {
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  return text;
}

void write_slide(const SlideEntry& slide, const std::vector<SlideElement>& elements,
                 const std::map<std::string, std::string>& file_names, const std::optional<std::string>& notes,
                 DeckState& deck) {
  std::string markdown;
  std::string plain;
  std::optional<std::string> title;
  for (const SlideElement& element : elements) {
    if (const TitleText* first = std::get_if<TitleText>(&element)) {
      title = single_line(first->text);
      break;
    }
  }
  if (title && !deck.title) deck.title = title;
  const std::string number = std::to_string(slide.number);
  if (title) {
    markdown += "## Slide " + number + ": " + *title + "\n\n";
    plain += *title + "\n\n";
  } else {
    markdown += "## Slide " + number + "\n\n";
    plain += "\n";
  }
  for (const SlideElement& element : elements) {
    if (const BodyText* body = std::get_if<BodyText>(&element)) {
      markdown += body->text + "\n\n";
      plain += body->text + "\n\n";
    } else if (const SlideTable* table = std::get_if<SlideTable>(&element)) {
      markdown += render_table(table->header, table->rows) + "\n";
      plain += render_plain_table(table->header, table->rows) + "\n";
    } else if (const SlidePicture* picture = std::get_if<SlidePicture>(&element)) {
      const auto file_name = file_names.find(picture->relationship_id);
      if (file_name == file_names.end()) continue;
      const std::string placeholder = image_placeholder(deck.picture_counter++);
      deck.records.push_back(
          {placeholder, picture->alt_text, file_name->second, slide.path + "::" + picture->relationship_id});
      markdown += "![" + placeholder + "](" + file_name->second + ")\n\n";
      plain += placeholder + "\n\n";
    }
  }
  if (notes) {
    std::string_view rest = *notes;
    bool first_line = true;
    while (true) {
      const std::size_t line_feed = rest.find('\n');
      std::string_view line = rest.substr(0, line_feed);
      if (line.ends_with('\r')) line.remove_suffix(1);
      markdown += first_line ? "> Note: " : "\n> ";
      markdown += line;
      first_line = false;
      if (line_feed == std::string_view::npos) break;
      rest.remove_prefix(line_feed + 1);
    }
    markdown += "\n\n";
    plain += *notes + "\n\n";
  }
  deck.slide_markdown.emplace_back(text::trim_trailing_whitespace(markdown));
  deck.slide_plain.emplace_back(text::trim_trailing_whitespace(plain));
}

std::optional<ConvertError> convert_slide(const OoxmlPackage& package, const SlideEntry& slide,
                                          const ConversionOptions& options, DeckState& deck) {
  Result<std::optional<std::string>> slide_xml = read_zip_text(package, slide.path);
  if (!slide_xml) return slide_xml.error();
  if (!*slide_xml) {
    deck.result.warnings.push_back(
        {WarningCode::SkippedElement, messages::slide_file_not_found(slide.path), slide.path});
    return std::nullopt;
  }
  const SlideWalk walk = walk_slide(**slide_xml);
  slide_xml->reset();
  if (walk.damaged) {
    deck.result.warnings.push_back(
        {WarningCode::MalformedSegment, messages::xml_parse_error_in_slide(messages::XML_NOT_WELL_FORMED), std::nullopt});
  }
  Result<RelationshipMap> relationships = read_relationships(package, rels_path_for(slide.path));
  if (!relationships) return relationships.error();
  Result<std::optional<std::string>> notes = read_notes(package, slide.path, *relationships);
  if (!notes) return notes.error();
  Result<std::map<std::string, std::string>> file_names =
      load_pictures(package, slide, walk.elements, *relationships, options, deck);
  if (!file_names) return file_names.error();
  write_slide(slide, walk.elements, *file_names, *notes, deck);
  return std::nullopt;
}

std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string text;
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    if (index > 0) text += separator;
    text += pieces[index];
  }
  if (!text.empty()) text += '\n';
  return text;
}

// The slides' Markdown and plain text with their picture placeholders still in place.
Result<DeckState> convert_slides(ByteView data, const ConversionOptions& options) {
  Result<OoxmlPackage> package = OoxmlPackage::open(data);
  if (!package) return package.error();
  if (std::optional<ConvertError> too_large = check_archive_size(*package, options.max_uncompressed_bytes)) {
    return *too_large;
  }
  Result<RelationshipMap> relationships = read_relationships(*package, PRESENTATION_RELATIONSHIPS_PART);
  if (!relationships) return relationships.error();
  Result<std::optional<std::string>> presentation = read_zip_text(*package, PRESENTATION_PART);
  if (!presentation) return presentation.error();
  if (!*presentation) return ConvertError::malformed_document(std::string(messages::MISSING_PRESENTATION_PART));

  std::vector<SlideEntry> slides;
  std::size_t number = 0;
  for (const std::string& id : slide_ids(**presentation)) {
    ++number;
    const auto relationship = relationships->find(id);
    if (relationship == relationships->end()) continue;
    // Targets are relative to the presentation part, and may be absolute or climb with "..".
    slides.push_back({resolve_part_path(PRESENTATION_PART, relationship->second.target), number});
  }
  presentation->reset();

  DeckState deck;
  for (const SlideEntry& slide : slides) {
    if (std::optional<ConvertError> error = convert_slide(*package, slide, options, deck)) return *error;
  }
  deck.result.markdown = joined(deck.slide_markdown, "\n\n---\n\n");
  deck.result.plain_text = joined(deck.slide_plain, "\n\n");
  deck.result.title = std::move(deck.title);
  return deck;
}

}  // namespace

std::span<const std::string_view> PptxConverter::supported_extensions() const { return PRESENTATION_EXTENSIONS; }

Result<ConversionResult> PptxConverter::convert(ByteView data, const ConversionOptions& options) const {
  Result<DeckState> deck = convert_slides(data, options);
  if (!deck) return deck.error();
  ConversionResult result = std::move(deck->result);
  describe_images(result.markdown, result.plain_text, deck->records, deck->image_data, options.image_describer,
                  result.warnings);
  return result;
}

}  // namespace tovrel
