#include <array>
#include <variant>

#include "converter/image_pass.hpp"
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
constexpr std::string_view PACKAGE_FOLDER = "ppt/";

using xml::Event;
using xml::EventKind;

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

struct SlideEntry {
  std::string path;
  std::size_t number;
};

// Levels of the outline; PowerPoint has nine.
constexpr std::uint8_t DEEPEST_SLIDE_LEVEL = 8;
// Placeholders whose paragraphs the usual masters bullet: the body and the content placeholder
// (a placeholder of no type).
constexpr std::string_view BULLETED_PLACEHOLDERS[] = {"body", "obj", "other"};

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

bool attribute_is_on(const Event& event, std::string_view local) {
  const std::optional<std::string_view> value = xml::attribute_by_local_name(event.node, local);
  return value && (*value == "1" || *value == "true");
}

std::string paragraph_plain_text(const SlideParagraph& paragraph) {
  std::string text;
  for (const SlideRun& run : paragraph.runs) text += run.text;
  return text;
}

// Text of a shape's body: paragraphs of runs with their level, bullet, emphasis and links,
// empty-element line breaks as line feeds, and the shape's placeholder type.
class ShapeText {
 public:
  void handle(const Event& event) {
    const std::string_view name = event.local_name();
    switch (event.kind) {
      case EventKind::Start:
      case EventKind::Empty:
        on_open(name, event);
        break;
      case EventKind::End:
        if (name == "txBody") in_text_body_ = false;
        if (name == "p" && in_paragraph_) finish_paragraph();
        if (name == "pPr") in_paragraph_properties_ = false;
        if (name == "rPr") in_run_properties_ = false;
        if (name == "r") in_run_ = in_text_ = false;
        if (name == "t") in_text_ = false;
        break;
      case EventKind::Text:
        if (in_text_ && in_run_ && !paragraph_.runs.empty()) paragraph_.runs.back().text += xml::text_content(event);
        break;
    }
  }

  // The paragraphs' text joined by line feeds, trimmed.
  std::string text() const {
    std::string joined;
    for (std::size_t index = 0; index < paragraphs_.size(); ++index) {
      if (index > 0) joined += '\n';
      joined += paragraph_plain_text(paragraphs_[index]);
    }
    return std::string(text::trim_whitespace(joined));
  }

  std::vector<SlideParagraph>& paragraphs() { return paragraphs_; }
  const std::optional<std::string>& placeholder_type() const { return placeholder_type_; }

 private:
  void on_open(std::string_view name, const Event& event) {
    const bool start = event.kind == EventKind::Start;
    if (name == "ph") return read_placeholder(event);
    if (name == "txBody" && start) in_text_body_ = true;
    if (!in_text_body_) return;
    if (name == "p" && start) {
      paragraph_ = SlideParagraph{};
      in_paragraph_ = true;
    }
    if (!in_paragraph_) return;
    if (name == "pPr") {
      in_paragraph_properties_ = start;
      const std::optional<std::string_view> level = xml::attribute_by_local_name(event.node, "lvl");
      const std::optional<std::uint8_t> number = level ? text::parse_small_number(*level) : std::nullopt;
      if (number) paragraph_.level = std::min(*number, DEEPEST_SLIDE_LEVEL);
    } else if (in_paragraph_properties_ && !in_run_) {
      if (name == "buNone") paragraph_.bullet = Bullet::None;
      if (name == "buChar" || name == "buBlip") paragraph_.bullet = Bullet::Symbol;
      if (name == "buAutoNum") paragraph_.bullet = Bullet::Number;
    } else if (name == "r" && start) {
      paragraph_.runs.emplace_back();
      in_run_ = true;
    } else if (name == "rPr" && in_run_) {
      in_run_properties_ = start;
      paragraph_.runs.back().bold = attribute_is_on(event, "b");
      paragraph_.runs.back().italic = attribute_is_on(event, "i");
    } else if (name == "hlinkClick" && in_run_properties_) {
      if (std::optional<std::string_view> id = xml::relationship_attribute(event.node, "r:id", ":id")) {
        paragraph_.runs.back().link_id = resolved_attribute(*id);
      }
    } else if (name == "t" && start && in_run_) {
      in_text_ = true;
    } else if (name == "br" && !start) {
      paragraph_.runs.push_back({"\n"});
    }
  }

  void finish_paragraph() {
    in_paragraph_ = in_run_ = in_text_ = in_paragraph_properties_ = in_run_properties_ = false;
    if (!paragraph_plain_text(paragraph_).empty()) paragraphs_.push_back(std::move(paragraph_));
    paragraph_ = SlideParagraph{};
  }

  void read_placeholder(const Event& event) {
    const std::optional<std::string_view> type = xml::attribute_by_local_name(event.node, "type");
    placeholder_type_ = type ? resolved_attribute(*type) : std::string("other");
  }

  bool in_text_body_ = false, in_paragraph_ = false, in_paragraph_properties_ = false, in_run_ = false,
       in_run_properties_ = false, in_text_ = false;
  SlideParagraph paragraph_;
  std::vector<SlideParagraph> paragraphs_;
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

bool is_bulleted_placeholder(const std::optional<std::string>& type) {
  if (!type) return false;
  for (std::string_view bulleted : BULLETED_PLACEHOLDERS) {
    if (*type == bulleted) return true;
  }
  return false;
}

void finish_object(OpenObject& object, std::vector<SlideElement>& elements) {
  switch (object.kind) {
    case OpenObject::Kind::Shape: {
      std::string text = object.shape.text();
      if (text.empty()) return;
      const std::optional<std::string>& type = object.shape.placeholder_type();
      if (type && (*type == "title" || *type == "ctrTitle")) {
        elements.emplace_back(TitleText{std::move(text)});
      } else {
        elements.emplace_back(BodyText{std::move(object.shape.paragraphs()), is_bulleted_placeholder(type)});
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
  PictureNames picture_names;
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

// A picture placed on a slide: its file name and the key of its bytes, its package path.
struct PlacedPicture {
  std::string file_name;
  std::string path;
};

// Relationship id → the slide's picture, reading each package part's bytes once, when they are
// wanted: a logo on every slide is one picture.
Result<std::map<std::string, PlacedPicture>> load_pictures(const OoxmlPackage& package, const SlideEntry& slide,
                                                           const std::vector<SlideElement>& elements,
                                                           const RelationshipMap& relationships,
                                                           const ConversionOptions& options, DeckState& deck) {
  std::map<std::string, PlacedPicture> placed;
  const bool wants_bytes = options.extract_images || options.image_describer != nullptr;
  for (const SlideElement& element : elements) {
    const SlidePicture* picture = std::get_if<SlidePicture>(&element);
    if (picture == nullptr) continue;
    const auto relationship = relationships.find(picture->relationship_id);
    if (relationship == relationships.end()) continue;
    std::string path = resolve_part_path(slide.path, relationship->second.target);
    const std::string file_name = deck.picture_names.name_for(path);
    placed[picture->relationship_id] = {file_name, path};
    if (!wants_bytes || deck.image_data.contains(path) || deck.picture_bytes >= options.max_total_image_bytes) continue;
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
    deck.image_data.insert_or_assign(std::move(path), std::move(**bytes));
  }
  return placed;
}

// A title as heading text: escaped inline, closing hashes kept as text.
std::string escape_heading_text(std::string_view title) {
  std::string text = escape_markdown_inline(title);
  const std::size_t closing = text.find_last_not_of('#') + 1;
  if (closing < text.size() && (closing == 0 || text[closing - 1] == ' ')) text.insert(closing, 1, '\\');
  return text;
}

// A title's paragraphs and line breaks would split the heading line.
std::string single_line(std::string text) {
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  return text;
}

// The paragraph's runs as Markdown: text escaped, consecutive runs of one hyperlink as one link.
std::string paragraph_markdown(const SlideParagraph& paragraph, const RelationshipMap& relationships) {
  std::vector<TextRun> runs;
  const std::vector<SlideRun>& slide_runs = paragraph.runs;
  for (std::size_t index = 0; index < slide_runs.size();) {
    const SlideRun& run = slide_runs[index];
    const auto link = run.link_id.empty() ? relationships.end() : relationships.find(run.link_id);
    if (link == relationships.end()) {
      runs.push_back({run.text, run.bold, run.italic});
      ++index;
      continue;
    }
    std::vector<TextRun> link_runs;
    for (; index < slide_runs.size() && slide_runs[index].link_id == run.link_id; ++index) {
      link_runs.push_back({slide_runs[index].text, slide_runs[index].bold, slide_runs[index].italic});
    }
    const std::string text = render_runs(link_runs);
    runs.push_back({"[" + text + "](" + escape_link_destination(link->second.target) + ")", false, false, true});
  }
  return std::string(text::trim_whitespace(render_runs(runs)));
}

// Writes a text's paragraphs: list items one per line, nested by their level under the items
// before them, other paragraphs as blocks of their own.
class SlideTextWriter {
 public:
  explicit SlideTextWriter(const RelationshipMap& relationships) : relationships_(relationships) {}

  void write(const BodyText& body, std::string& markdown, std::string& plain) {
    bool previous_was_item = false;
    for (const SlideParagraph& paragraph : body.paragraphs) {
      const bool item = paragraph.bullet == Bullet::Symbol || paragraph.bullet == Bullet::Number ||
                        (paragraph.bullet == Bullet::FromPlaceholder && body.bulleted_placeholder);
      std::string text = paragraph_markdown(paragraph, relationships_);
      if (text.empty()) continue;
      if (!markdown_.empty()) markdown_ += item && previous_was_item ? "\n" : "\n\n";
      if (!plain_.empty()) plain_ += '\n';
      if (item) {
        write_item(paragraph, text);
      } else {
        open_items_.clear();
        counters_.clear();
        markdown_ += escape_markdown_line_starts(write_hard_breaks(text));
      }
      plain_ += std::string(item ? 2 * paragraph.level : 0, ' ') +
                std::string(text::trim_whitespace(paragraph_plain_text(paragraph)));
      previous_was_item = item;
    }
    markdown += markdown_;
    plain += plain_;
  }

 private:
  struct OpenItem {
    std::uint8_t level;
    std::size_t content_indent;
  };

  void write_item(const SlideParagraph& paragraph, const std::string& text) {
    while (!open_items_.empty() && open_items_.back().level >= paragraph.level) open_items_.pop_back();
    const std::size_t indent = open_items_.empty() ? 0 : open_items_.back().content_indent;
    counters_.erase(counters_.upper_bound(paragraph.level), counters_.end());
    std::string marker = "- ";
    if (paragraph.bullet == Bullet::Number) {
      marker = std::to_string(++counters_[paragraph.level]) + ". ";
    } else {
      counters_.erase(paragraph.level);
    }
    open_items_.push_back({paragraph.level, indent + marker.size()});
    const std::string continuation = "\n" + std::string(indent + marker.size(), ' ');
    std::string lines = escape_markdown_line_starts(write_hard_breaks(text));
    for (std::size_t pos = lines.find('\n'); pos != std::string::npos; pos = lines.find('\n', pos + continuation.size())) {
      lines.replace(pos, 1, continuation);
    }
    markdown_ += std::string(indent, ' ') + marker + lines;
  }

  const RelationshipMap& relationships_;
  std::string markdown_;
  std::string plain_;
  std::vector<OpenItem> open_items_;
  std::map<std::uint8_t, std::uint32_t> counters_;
};

void write_slide(const SlideEntry& slide, const std::vector<SlideElement>& elements,
                 const std::map<std::string, PlacedPicture>& pictures, const std::optional<std::string>& notes,
                 const RelationshipMap& relationships, DeckState& deck) {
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
    markdown += "## Slide " + number + ": " + escape_heading_text(*title) + "\n\n";
    plain += *title + "\n\n";
  } else {
    markdown += "## Slide " + number + "\n\n";
    plain += "\n";
  }
  for (const SlideElement& element : elements) {
    if (const BodyText* body = std::get_if<BodyText>(&element)) {
      SlideTextWriter(relationships).write(*body, markdown, plain);
      markdown += "\n\n";
      plain += "\n\n";
    } else if (const SlideTable* table = std::get_if<SlideTable>(&element)) {
      markdown += render_table(table->header, table->rows) + "\n";
      plain += render_plain_table(table->header, table->rows) + "\n";
    } else if (const SlidePicture* picture = std::get_if<SlidePicture>(&element)) {
      const auto placed = pictures.find(picture->relationship_id);
      if (placed == pictures.end()) continue;
      const std::string placeholder = image_placeholder(deck.picture_counter++);
      deck.records.push_back({placeholder, picture->alt_text, placed->second.file_name, placed->second.path});
      markdown += image_placeholder_reference(placeholder, placed->second.file_name) + "\n\n";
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
  Result<std::map<std::string, PlacedPicture>> pictures =
      load_pictures(package, slide, walk.elements, *relationships, options, deck);
  if (!pictures) return pictures.error();
  write_slide(slide, walk.elements, *pictures, *notes, *relationships, deck);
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

// Targets are relative to the presentation part, and may be absolute or climb with "..". Some
// writers give the package path instead ("ppt/slides/slide1.xml"), which no deck's folder holds
// again below ppt/.
std::string slide_part_name(std::string_view target) {
  if (target.starts_with(PACKAGE_FOLDER)) return normalize_part_path(target);
  return resolve_part_path(PRESENTATION_PART, target);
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
    slides.push_back({slide_part_name(relationship->second.target), number});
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
                  result.warnings, options.image_target_prefix);
  return result;
}

}  // namespace tovrel
