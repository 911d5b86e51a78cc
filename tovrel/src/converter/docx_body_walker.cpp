// The walk of a body or notes part: each element of the stream is handed to the part of the
// walker that deals with it, and the properties of paragraphs and runs are read where they stand.
// Kept apart from those parts so that what every element does reads in one place.

#include "converter/docx_body_walker.hpp"

#include <algorithm>

#include "converter/unicode_text.hpp"

namespace tovrel {

using namespace docx_body;

namespace {

// Word's outline levels 0 to 8 are heading levels 1 to 9.
constexpr std::uint8_t DEEPEST_OUTLINE_LEVEL = 8;

// Copies the attributes into owned strings, the form read_toggle_property is given. Names are
// copied as they stand; values have invalid UTF-8 replaced.
std::vector<std::pair<std::string, std::string>> raw_attributes(
    std::span<const xml::Attribute> element) {
  std::vector<std::pair<std::string, std::string>> attributes;
  for (const xml::Attribute& attribute : element) {
    attributes.emplace_back(attribute.name, text::replace_invalid_utf8(attribute.value));
  }
  return attributes;
}

}  // namespace

namespace docx_body {

// A missing attribute and an empty one both come back as an empty string, so callers that must
// ignore either, as for bookmark names and picture descriptions, test for empty.
std::string raw_value(std::optional<std::string_view> value) {
  return value ? text::replace_invalid_utf8(*value) : std::string();
}

// Trims the end and puts back a single line feed: "a\n\n" becomes "a\n", while whitespace alone
// becomes empty, which close_note relies on to leave out a blank note. The argument is moved from,
// so the caller must assign it afresh before using it again.
std::string finished_output(std::string& output) {
  output.resize(text::trim_trailing_whitespace(output).size());
  if (!output.empty()) output += '\n';
  return std::move(output);
}

}  // namespace docx_body

// Runs once for each part, the body before the notes, because open_note collects just those notes
// the body has already given a label. Outputs, labels, collected notes, placed bookmarks and
// warnings carry over from part to part; the parsing state is cleared at the end.
void BodyWalker::walk(std::string_view part_name, std::string_view part_xml, const RelationshipMap& relationships) {
  part_name_ = part_name;
  // Kept as a pointer for finish_drawing to look pictures up in, so the map has to live until the
  // walk returns.
  relationships_ = &relationships;
  // The outputs are rarely longer than the markup they come from. Reserving that much touches no
  // memory yet, and spares the copies a growing string makes, each as large as the string.
  outputs_.markdown.reserve(outputs_.markdown.size() + part_xml.size());
  outputs_.plain_text.reserve(outputs_.plain_text.size() + part_xml.size());
  xml::StreamEventReader reader(part_xml);
  while (std::optional<xml::StreamEvent> event = reader.next()) handle(*event);
  // A part cut off inside a note leaves the body's outputs set aside.
  if (saved_outputs_) close_note();
  // A part may stop with elements still open, so whatever tracks nesting starts afresh for the
  // next one. A paragraph or table still open here is dropped, as its text reaches the outputs
  // when its end is read.
  in_body_ = false;
  paragraph_ = ParagraphState{};
  table_ = TableState{};
  drawing_ = DrawingState{};
  fields_.clear();
  simple_field_links_.clear();
  // A skip depth left above zero would make handle pass over the elements of the next part.
  skip_depth_ = vml_picture_depth_ = text_box_depth_ = 0;
  saved_paragraph_.reset();
}

// The order matters: an open code block is closed before the output is trimmed, and the notes are
// appended before links and anchors are settled, so that marks inside notes are settled too.
// Outputs, warnings and images are moved out, so call this once, after the last part.
BodyWalkResult BodyWalker::finish() {
  end_code_block(outputs_);
  BodyWalkResult result;
  result.markdown = finished_output(outputs_.markdown);
  result.plain_text = finished_output(outputs_.plain_text);
  append_notes(result);
  result.markdown = settled_links_and_anchors(result.markdown);
  result.title = std::move(outputs_.title);
  result.warnings = std::move(warnings_);
  result.images = std::move(images_);
  return result;
}

void BodyWalker::handle(const xml::StreamEvent& event) {
  if (skip_depth_ > 0) {
    // Inside an alternate-content choice only the nesting is followed: the fallback is read.
    if (event.kind == xml::EventKind::Start) ++skip_depth_;
    // Choice itself sets the depth to 1, a start inside it makes 2, that element's end 1 and
    // Choice's own end 0, after which reading resumes. Empty elements and text leave the depth
    // alone.
    if (event.kind == xml::EventKind::End) --skip_depth_;
    return;
  }
  switch (event.kind) {
    case xml::EventKind::Start: on_open(event, true); break;
    case xml::EventKind::Empty: on_open(event, false); break;
    case xml::EventKind::End: on_close(event.local_name()); break;
    case xml::EventKind::Text: on_text(event); break;
  }
}

// An empty element has no end event, so it must not open any state that on_close would have to
// close; it goes straight to on_property. The conditions on the start elements tie a name to its
// place: the rPr inside a pPr, for example, opens nothing because no run is open there.
void BodyWalker::on_open(const xml::StreamEvent& event, bool is_start) {
  const std::string_view name = event.local_name();
  ParagraphState& p = paragraph_;
  if (is_start) {
    if (name == "Choice") skip_depth_ = 1;
    else if (name == "body") in_body_ = true;
    else if (name == "footnote" || name == "endnote") open_note(name, event.attributes);
    else if (name == "p" && in_body_) start_paragraph();
    else if (name == "pPr" && p.in_paragraph) p.in_paragraph_properties = true;
    else if (name == "numPr" && p.in_paragraph_properties) p.in_numbering_properties = true;
    else if (name == "r" && p.in_paragraph) start_run();
    else if (name == "rPr" && p.in_run) p.in_run_properties = true;
    else if (name == "t" && p.in_run) p.in_text = true;
    else if (name == "instrText" && p.in_run) p.in_instruction = true;
    else if (name == "hyperlink" && p.in_paragraph) open_hyperlink_element(event.attributes);
    else if (name == "fldSimple" && p.in_paragraph) open_simple_field(event.attributes);
    else if (name == "drawing" && p.in_run) drawing_ = {true, std::nullopt, std::nullopt};
    else if (name == "tbl" && in_body_) start_table();
    else if (name == "tr") start_row();
    else if (name == "tc") start_cell();
    else if (name == "pict") open_picture();
    else if (name == "txbxContent") open_text_box();
    else on_property(event, name);
    return;
  }
  on_property(event, name);
}

// Elements that act alike as start and as empty elements.
void BodyWalker::on_property(const xml::StreamEvent& event, std::string_view name) {
  ParagraphState& p = paragraph_;
  if ((name == "br" || name == "cr") && p.in_run) {
    // Every break, a page break too, ends the line; in a cell it becomes <br>.
    append_run({"\n", false, false}, {"\n", false, false});
  } else if (name == "tab" && p.in_run) {
    // In a cell's plain text a tab would start the next column of the plain table.
    append_run({" ", false, false}, {table_.in_cell ? " " : "\t", false, false});
  } else if (name == "pStyle" && p.in_paragraph_properties) {
    set_paragraph_style(raw_value(xml::attribute_by_local_name(event.attributes, "val")));
  } else if (name == "outlineLvl" && p.in_paragraph_properties) {
    const std::optional<std::uint8_t> level =
        text::parse_small_number(raw_value(xml::attribute_by_local_name(event.attributes, "val")));
    // Value 0 gives heading level 1 and value 8 gives 9, which is then capped at the deepest
    // Markdown heading. The paragraph's own level replaces one set by pStyle, which stands first
    // in pPr.
    if (level && *level <= DEEPEST_OUTLINE_LEVEL) {
      p.heading_level = std::min<std::uint8_t>(*level + 1, DEEPEST_MARKDOWN_HEADING);
    }
  } else if (name == "ilvl" && p.in_numbering_properties) {
    // If no level can be parsed this stays empty, and paragraph_kind then takes the level from the
    // style, provided the style has numbering.
    p.list_level =
        text::parse_small_number(raw_value(xml::attribute_by_local_name(event.attributes, "val")));
  } else if (name == "numId" && p.in_numbering_properties) {
    // Kept as text because paragraph_kind compares it with "0" and looks it up in the numbering
    // map together with the level.
    p.numbering_id = raw_value(xml::attribute_by_local_name(event.attributes, "val"));
  } else if ((name == "b" || name == "i") && p.in_run_properties) {
    // An "off" is stored as well, not left empty, so that a run can cancel the bold or italic of
    // its character style.
    const bool on = read_toggle_property(raw_attributes(event.attributes));
    (name == "b" ? p.bold : p.italic) = on;
  } else if (name == "rStyle" && p.in_run_properties) {
    const std::string style = raw_value(xml::attribute_by_local_name(event.attributes, "val"));
    const auto found = styles_.character.find(style);
    // Points into the style map, so the map must not change while the run is open. An unknown
    // style counts as none.
    p.run_style = found == styles_.character.end() ? nullptr : &found->second;
  } else if (name == "fldChar" && p.in_run) {
    on_field_mark(raw_value(xml::attribute_by_local_name(event.attributes, "fldCharType")));
  } else if ((name == "footnoteReference" || name == "endnoteReference") && p.in_run) {
    // The element's name goes along because footnotes and endnotes have ids of their own: if
    // footnote 2 is referred to first and endnote 2 next, they get labels 1 and 2. A second
    // reference to the same note gets the same label again.
    refer_to_note(name, raw_value(xml::attribute_by_local_name(event.attributes, "id")));
  } else if (name == "bookmarkStart" && in_body_) {
    std::string bookmark = raw_value(xml::attribute_by_local_name(event.attributes, "name"));
    // A bookmark standing between paragraphs waits in pending_bookmarks_ until start_paragraph
    // takes it over.
    if (!bookmark.empty()) (p.in_paragraph ? p.bookmarks : pending_bookmarks_).push_back(std::move(bookmark));
  } else if (name == "docPr" && drawing_.in_drawing) {
    std::string description = raw_value(xml::attribute_by_local_name(event.attributes, "descr"));
    if (!description.empty()) drawing_.alt_text = std::move(description);
  } else if (name == "blip" && drawing_.in_drawing) {
    if (std::optional<std::string_view> id =
            xml::relationship_attribute(event.attributes, "r:embed", ":embed")) {
      // A later blip in the same drawing replaces the id, so a drawing yields at most one picture;
      // without an id finish_drawing adds nothing.
      drawing_.picture_id = text::replace_invalid_utf8(*id);
    }
  }
}

// The conditions mirror those in on_open, since an end also arrives for an element that was turned
// down. For a separator note nothing was set aside, and close_note would then read an empty
// saved_outputs_.
void BodyWalker::on_close(std::string_view name) {
  ParagraphState& p = paragraph_;
  if (name == "body") in_body_ = false;
  else if ((name == "footnote" || name == "endnote") && saved_outputs_) close_note();
  else if (name == "p" && p.in_paragraph) finish_paragraph();
  else if (name == "pPr") p.in_paragraph_properties = false;
  else if (name == "numPr") p.in_numbering_properties = false;
  else if (name == "r") end_run();
  else if (name == "rPr") p.in_run_properties = false;
  else if (name == "t") p.in_text = false;
  else if (name == "instrText") p.in_instruction = false;
  else if (name == "hyperlink") close_hyperlink_element();
  else if (name == "fldSimple") close_simple_field();
  else if (name == "drawing" && drawing_.in_drawing) finish_drawing();
  else if (name == "tbl") finish_table();
  else if (name == "tr") finish_row();
  else if (name == "tc") finish_cell();
  else if (name == "pict") close_picture();
  else if (name == "txbxContent") close_text_box();
}

// Text counts inside t or instrText of a run; anything else, such as the whitespace between
// elements, is dropped.
void BodyWalker::on_text(const xml::StreamEvent& event) {
  ParagraphState& p = paragraph_;
  if (!p.in_run) return;
  if (p.in_instruction) {
    // An instruction may be split over several runs, so the pieces are joined on the innermost
    // open field until its separator is reached.
    if (!fields_.empty() && !fields_.back().separated) fields_.back().instruction += xml::text_content(event);
    return;
  }
  if (!p.in_text) return;
  std::string content = xml::text_content(event);
  // Character references may name the control characters the walk uses as marks.
  std::erase_if(content, [](char c) { return c == LINK_MARK || c == END_MARK || c == BOOKMARK_MARK; });
  const StyleDefinition* style = p.run_style;
  // The run's own setting wins, then its character style's, then off: with a bold style, a run
  // that switches bold off gives false.
  const bool bold = p.bold.value_or(style != nullptr && style->bold.value_or(false));
  const bool italic = p.italic.value_or(style != nullptr && style->italic.value_or(false));
  const bool code = style != nullptr && style->code;
  TextRun run{content, bold, italic, false, code};
  // The Markdown run has taken its copy of the text by now, so the text can be moved into the
  // plain run.
  append_run(run, {std::move(content), bold, italic});
}

// Runs go to the open hyperlink, otherwise to the paragraph.
void BodyWalker::append_run(TextRun markdown, TextRun plain) {
  ParagraphState& p = paragraph_;
  // Both lists grow together, one Markdown run for each plain run. While a link is open its runs
  // are held back, and finish_paragraph closes a link made by a field that is still open at the
  // paragraph's end.
  if (p.in_hyperlink) {
    p.hyperlink_markdown_runs.push_back(std::move(markdown));
    p.hyperlink_plain_runs.push_back(std::move(plain));
  } else {
    p.markdown_runs.push_back(std::move(markdown));
    p.plain_runs.push_back(std::move(plain));
  }
}

DocumentWalk::DocumentWalk(const DocumentStyles& styles, const NumberingMap& numbering, std::size_t& image_counter)
    : walker_(std::make_unique<BodyWalker>(styles, numbering, image_counter)) {}

// Defined here, where BodyWalker is a complete type, as unique_ptr needs that to delete it.
DocumentWalk::~DocumentWalk() = default;

// Comes before walk_notes, and finish comes last. The main part's name is the base from which
// picture targets are resolved.
void DocumentWalk::walk_body(std::string_view document_xml, const RelationshipMap& relationships) {
  walker_->walk(DOCX_MAIN_PART, document_xml, relationships);
}

bool DocumentWalk::refers_to_notes() const { return walker_->refers_to_notes(); }

// Takes the relationships of the notes part itself, not the body's, because the same id can name a
// different target in each.
void DocumentWalk::walk_notes(std::string_view part_name, std::string_view notes_xml,
                              const RelationshipMap& relationships) {
  walker_->walk(part_name, notes_xml, relationships);
}

BodyWalkResult DocumentWalk::finish() { return walker_->finish(); }

// Walks the body alone: note references keep their labels in the text, but no definitions follow
// them.
BodyWalkResult walk_document_body(std::string_view document_xml, const DocumentStyles& styles,
                                  const RelationshipMap& relationships,
                                  const NumberingMap& numbering, std::size_t& image_counter) {
  DocumentWalk walk(styles, numbering, image_counter);
  walk.walk_body(document_xml, relationships);
  return walk.finish();
}

BodyWalkResult walk_document_body(std::string_view document_xml, const StyleHeadings& headings,
                                  const RelationshipMap& relationships,
                                  const NumberingMap& numbering, std::size_t& image_counter) {
  // The styles built from the headings are a temporary that lives until this call has returned,
  // which covers the whole walk.
  return walk_document_body(document_xml, styles_of_headings(headings), relationships, numbering, image_counter);
}

}  // namespace tovrel
