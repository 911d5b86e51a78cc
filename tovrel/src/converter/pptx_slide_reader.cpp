// Reads the XML of a presentation's parts: a slide into its elements, a notes part into its
// text, the presentation part into its slide ids. Apart from the writer because it knows only the
// parts' markup, never the Markdown made of them.

#include "converter/pptx_slides.hpp"
#include "converter/unicode_text.hpp"
#include "converter/xml_event_reader.hpp"

namespace tovrel::pptx {

namespace {

using xml::Event;
using xml::EventKind;

// Levels of the outline; PowerPoint has nine.
constexpr std::uint8_t DEEPEST_SLIDE_LEVEL = 8;
// Placeholders whose paragraphs the usual masters bullet: the body and the content placeholder
// (a placeholder of no type).
constexpr std::string_view BULLETED_PLACEHOLDERS[] = {"body", "obj", "other"};

// A value whose references cannot be resolved becomes empty. Callers cope with that: an empty
// description counts as none, and an empty relationship id finds no picture.
std::string resolved_attribute(std::string_view raw) { return xml::resolve_references(raw).value_or(std::string()); }

// XML attribute normalisation, which alternative text written with raw line breaks misses: a blank
// line inside it would end the image reference.
std::string normalize_attribute_spaces(std::string value) {
  // Works on text whose references are already resolved, so a line feed written as a character
  // reference becomes a space too. Each character is replaced singly: a carriage return and line
  // feed give two spaces.
  for (char& c : value) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return value;
}

// For elements whose meaning lies in their attributes, which count the same whether self-closed or
// with children.
bool is_start_or_empty(const Event& event) {
  return event.kind == EventKind::Start || event.kind == EventKind::Empty;
}

// Accepts the two spellings of true in XML Schema booleans; an absent attribute counts as off.
bool attribute_is_on(const Event& event, std::string_view local) {
  const std::optional<std::string_view> value = xml::attribute_by_local_name(event.node, local);
  return value && (*value == "1" || *value == "true");
}

// Text of a shape's body: paragraphs of runs with their level, bullet, emphasis and links,
// empty-element line breaks as line feeds, and the shape's placeholder type.
class ShapeText {
 public:
  // A small state machine over the events of one shape. The flags mirror the nesting text body,
  // paragraph, run, text, and characters are taken only with the inner ones set, so white space
  // between tags is dropped. Elements are matched by local name, whatever their prefix. Only "r"
  // opens a run, so the text of a field ("fld"), such as a slide number, is left out.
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
    // A shape holding nothing but white space comes out empty here, and finish_object drops it on
    // that ground.
    return std::string(text::trim_whitespace(joined));
  }

  // Not const, because finish_object moves the paragraphs out; text() has to be called before
  // that.
  std::vector<SlideParagraph>& paragraphs() { return paragraphs_; }
  const std::optional<std::string>& placeholder_type() const { return placeholder_type_; }

 private:
  void on_open(std::string_view name, const Event& event) {
    const bool start = event.kind == EventKind::Start;
    // Handled before the text body check, since the placeholder mark stands in the shape's
    // properties, outside the text body.
    if (name == "ph") return read_placeholder(event);
    // A self-closed body is ignored: no end event would follow to clear the flag.
    if (name == "txBody" && start) in_text_body_ = true;
    if (!in_text_body_) return;
    if (name == "p" && start) {
      paragraph_ = SlideParagraph{};
      in_paragraph_ = true;
    }
    if (!in_paragraph_) return;
    if (name == "pPr") {
      // False for a self-closed tag, which has no end event; a plain true would leave the flag set
      // for the rest of the paragraph.
      in_paragraph_properties_ = start;
      const std::optional<std::string_view> level = xml::attribute_by_local_name(event.node, "lvl");
      const std::optional<std::uint8_t> number = level ? text::parse_small_number(*level) : std::nullopt;
      // Levels count from 0, so the ninth is 8, and a larger number such as 12 is lowered to 8. A
      // value that does not parse leaves the paragraph's level as it was.
      if (number) paragraph_.level = std::min(*number, DEEPEST_SLIDE_LEVEL);
    } else if (in_paragraph_properties_ && !in_run_) {
      // These marks are the paragraph's own choice. Without one the bullet keeps its initial
      // value, and the placeholder's habit travels separately in BodyText.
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
      // Reached only inside run properties, so a link on the shape as a whole, which stands
      // outside the text, is not taken for a run's link. Only the id is kept; the slide's
      // relationships give its target.
      if (std::optional<std::string_view> id = xml::relationship_attribute(event.node, "r:id", ":id")) {
        paragraph_.runs.back().link_id = resolved_attribute(*id);
      }
    } else if (name == "t" && start && in_run_) {
      in_text_ = true;
    } else if (name == "br" && !start) {
      // The break is a run of its own, so it keeps its place between the runs around it and
      // carries no link or emphasis.
      paragraph_.runs.push_back({"\n"});
    }
  }

  void finish_paragraph() {
    in_paragraph_ = in_run_ = in_text_ = in_paragraph_properties_ = in_run_properties_ = false;
    // Paragraphs without any characters are dropped here, but one of spaces alone is kept, as the
    // test does not trim.
    if (!paragraph_plain_text(paragraph_).empty()) paragraphs_.push_back(std::move(paragraph_));
    paragraph_ = SlideParagraph{};
  }

  void read_placeholder(const Event& event) {
    const std::optional<std::string_view> type = xml::attribute_by_local_name(event.node, "type");
    // A placeholder without a type is recorded as "other", which BULLETED_PLACEHOLDERS lists; a
    // shape that is no placeholder keeps an empty optional, and so is not bulleted.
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
  // Each level opens only inside its parent: a row in a table, a cell in a row, a paragraph in a
  // cell. Text elsewhere in the frame, such as a label outside a table, is therefore ignored.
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
          // A cell's paragraphs end up on one line: "Q1" and "Q2" give "Q1 Q2". The test keeps an
          // empty first paragraph from adding a leading space.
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
            // The first row becomes the header and the rest the body, so three rows give a header
            // and two rows. The header is moved out here, which is why the range below starts at
            // the second row.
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
          // Trimming removes the spaces that trailing paragraphs or breaks left behind. An empty
          // cell is still added, so the columns keep their positions.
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
  // Both values come from different elements inside the picture, so each is filled when its
  // element is met. Only the relationship id is required for the picture to be kept.
  std::optional<std::string> alt_text;
  std::optional<std::string> relationship_id;
};

void read_picture(std::string_view local, const Event& event, PictureSlots& slots) {
  if (local == "cNvPr") {
    if (std::optional<std::string_view> description = xml::attribute_by_local_name(event.node, "descr")) {
      std::string text = normalize_attribute_spaces(resolved_attribute(*description));
      // An empty description does not overwrite one found earlier.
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
  // Starts at 1 for the object's own start tag, which walk_slide has already consumed.
  int depth = 1;
  // Of these three, only the one matching kind receives events; the others stay empty.
  ShapeText shape;
  FrameTable frame;
  PictureSlots picture;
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
      // Taken before the paragraphs are moved out below. A title keeps only this trimmed text,
      // while a body keeps its paragraphs with their runs, levels and bullets.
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
      // A picture that names no embedded image has nothing to show and is dropped; one without a
      // description is kept with empty alternative text.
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

}  // namespace

// Joins the runs as they are, without trimming, so a paragraph holding only a line break is not
// empty.
std::string paragraph_plain_text(const SlideParagraph& paragraph) {
  std::string text;
  for (const SlideRun& run : paragraph.runs) text += run.text;
  return text;
}

// Alternate-content wrappers are not interpreted: shapes in each of their branches all count.
SlideWalk walk_slide(std::string_view slide_xml) {
  SlideWalk walk;
  std::optional<OpenObject> open;
  xml::EventReader reader(slide_xml);
  while (std::optional<Event> event = reader.next()) {
    if (!open) {
      // A self-closed object has no content, and no end event would come to close it.
      if (event->kind != EventKind::Start) continue;
      if (std::optional<OpenObject::Kind> kind = object_kind(event->local_name())) open.emplace(*kind);
      continue;
    }
    // Self-closed elements leave the depth alone, as they have no end event. For a shape holding
    // one text body the depth runs 1, 2, 1, 0, and at 0 the object is complete. Objects nested in
    // an open one only count towards its depth.
    if (event->kind == EventKind::Start) ++open->depth;
    switch (open->kind) {
      case OpenObject::Kind::Shape: open->shape.handle(*event); break;
      case OpenObject::Kind::Frame: open->frame.handle(*event); break;
      case OpenObject::Kind::Picture:
        if (is_start_or_empty(*event)) read_picture(event->local_name(), *event, open->picture);
        break;
    }
    if (event->kind == EventKind::End && --open->depth == 0) {
      // Elements are added only here, at the object's end tag, so one cut off by damage does not
      // appear half read.
      finish_object(*open, walk.elements);
      open.reset();
    }
  }
  // Asked after the loop, because the reader knows about damage only once it has run through the
  // input.
  walk.damaged = reader.damaged();
  return walk;
}

// Gives the text of the first body placeholder that has any. A notes page also holds shapes such
// as the slide's image and number, which the type test passes over.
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
      // An empty optional never equals "body", so a text box that is no placeholder is skipped, as
      // is a placeholder without a type, recorded as "other".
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
    // The whole local name is compared, so the ids of slide masters and layouts are not mistaken
    // for slides. Document order is the deck's order, and the caller numbers the slides by it.
    if (!is_start_or_empty(*event) || event->local_name() != "sldId") continue;
    for (pugi::xml_attribute attribute : event->node.attributes()) {
      const std::string_view name = attribute.name();
      // The element also has a plain "id", a number of its own that is no relationship; requiring
      // the colon leaves it out while still accepting a prefix other than "r".
      if (name == "r:id" || (name.size() >= 3 && name.ends_with(":id"))) ids.push_back(resolved_attribute(attribute.value()));
    }
  }
  return ids;
}

}  // namespace tovrel::pptx
