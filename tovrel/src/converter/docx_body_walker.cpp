#include <algorithm>
#include <charconv>
#include <set>

#include "converter/docx_style_ids.hpp"
#include "converter/image_pass.hpp"
#include "converter/messages.hpp"
#include "converter/unicode_text.hpp"
#include "converter/xml_stream_reader.hpp"
#include "tovrel/docx.hpp"
#include "tovrel/markdown_writer.hpp"

namespace tovrel {

namespace {

// What a table may cost in written cells (the header's width times the rows, padding included):
// a short document can declare a very wide header row that every row is then padded to.
constexpr std::size_t MAX_TABLE_CELLS = 1'000'000;
constexpr std::size_t MAX_DOCUMENT_TABLE_CELLS = 10'000'000;
// Markdown has six heading levels; Word's seventh to ninth become the sixth.
constexpr std::uint8_t DEEPEST_MARKDOWN_HEADING = 6;
// Word's outline levels 0 to 8 are heading levels 1 to 9.
constexpr std::uint8_t DEEPEST_OUTLINE_LEVEL = 8;

// Places in the Markdown settled only once the whole document is read: a link to a bookmark
// (whose heading may come later) and a bookmark (an anchor only if some link leads to it). Each
// is a control character, never found in XML text, an index and END_MARK.
constexpr char LINK_MARK = '\x01';
constexpr char END_MARK = '\x02';
constexpr char BOOKMARK_MARK = '\x03';

constexpr std::string_view HYPERLINK_FIELD = "HYPERLINK";
// Switches of a HYPERLINK field that take an argument: the bookmark (\l), the tooltip (\o) and
// the target frame (\t). The others (\m, \n, \h) stand alone.
constexpr std::string_view SWITCHES_WITH_ARGUMENT = "lot";

// Notes that Word keeps in the notes parts for its own use: the lines above the notes.
constexpr std::string_view SEPARATOR_NOTE_TYPES[] = {"separator", "continuationSeparator", "continuationNotice"};
// A note's later paragraphs are indented past its label to belong to it.
constexpr std::string_view NOTE_CONTINUATION_INDENT = "    ";

// Everything a paragraph collects; a text box inside a paragraph sets it aside while its own
// paragraphs are collected.
struct ParagraphState {
  bool in_paragraph = false;
  bool in_paragraph_properties = false;
  bool in_numbering_properties = false;
  bool in_run = false;
  bool in_run_properties = false;
  bool in_text = false;
  bool in_instruction = false;
  // The run's own formatting, and what its character style gives.
  std::optional<bool> bold;
  std::optional<bool> italic;
  const StyleDefinition* run_style = nullptr;
  bool in_hyperlink = false;
  const StyleDefinition* style = nullptr;
  std::optional<std::uint8_t> heading_level;
  std::optional<std::string> numbering_id;  // "0" switches off the style's numbering
  std::optional<std::uint8_t> list_level;
  std::vector<std::string> bookmarks;
  std::vector<TextRun> markdown_runs;
  std::vector<TextRun> plain_runs;
  std::optional<std::string> hyperlink_target;
  std::optional<std::string> hyperlink_anchor;  // a bookmark of this document
  std::vector<TextRun> hyperlink_markdown_runs;
  std::vector<TextRun> hyperlink_plain_runs;
  std::size_t ignored_hyperlinks = 0;  // hyperlink elements inside a link already open
};

struct TableState {
  bool in_table = false;
  bool in_row = false;
  bool in_cell = false;
  // Tables inside a cell of the table being collected: their text joins that cell, so the outer
  // table keeps its rows.
  std::size_t nested_depth = 0;
  std::vector<TableRow> markdown_rows;
  std::vector<TableRow> plain_rows;
  TableRow markdown_row;
  TableRow plain_row;
  std::string markdown_cell;
  std::string plain_cell;
  std::size_t cell_paragraphs = 0;
};

struct DrawingState {
  bool in_drawing = false;
  std::optional<std::string> alt_text;
  std::optional<std::string> picture_id;
};

// A field between its begin and end marks; its instruction is read until the separate mark.
struct OpenField {
  std::string instruction;
  bool separated = false;
  bool made_link = false;
};

struct LinkTarget {
  std::string url;
  std::string anchor;
};

struct NoteText {
  std::string markdown;
  std::string plain_text;
};

std::string raw_value(std::optional<std::string_view> value) {
  return value ? text::replace_invalid_utf8(*value) : std::string();
}

std::vector<std::pair<std::string, std::string>> raw_attributes(
    std::span<const xml::Attribute> element) {
  std::vector<std::pair<std::string, std::string>> attributes;
  for (const xml::Attribute& attribute : element) {
    attributes.emplace_back(attribute.name, text::replace_invalid_utf8(attribute.value));
  }
  return attributes;
}

std::string resolved_value(std::optional<std::string_view> value) {
  if (!value) return {};
  return xml::resolve_references(*value).value_or(text::replace_invalid_utf8(*value));
}

// Trimmed in place: the outputs are the largest strings of the walk.
std::string finished_output(std::string& output) {
  output.resize(text::trim_trailing_whitespace(output).size());
  if (!output.empty()) output += '\n';
  return std::move(output);
}

// Tables start after a blank line, or a list item before them takes them in.
void start_block(std::string& output) {
  if (!output.empty() && !output.ends_with("\n\n")) output += '\n';
}

void append_cell_paragraph(std::string& cell, std::string_view paragraph, bool cell_has_paragraph) {
  if (cell_has_paragraph && !paragraph.empty()) cell += ' ';
  cell += text::trim_whitespace(paragraph);
}

void pad_to_width(TableRow& row, std::size_t width) {
  if (row.size() < width) row.resize(width);
}

std::string marker(char mark, std::size_t index) { return mark + std::to_string(index) + END_MARK; }

// The next word of a field instruction: a quoted text (Word doubles the backslashes in it) or a
// run of non-blanks.
std::optional<std::string> next_field_word(std::string_view instruction, std::size_t& pos) {
  while (pos < instruction.size() && (instruction[pos] == ' ' || instruction[pos] == '\t')) ++pos;
  if (pos >= instruction.size()) return std::nullopt;
  std::string word;
  if (instruction[pos] != '"') {
    while (pos < instruction.size() && instruction[pos] != ' ' && instruction[pos] != '\t') word += instruction[pos++];
    return word;
  }
  for (++pos; pos < instruction.size() && instruction[pos] != '"'; ++pos) {
    if (instruction[pos] == '\\' && pos + 1 < instruction.size() && instruction[pos + 1] == '\\') ++pos;
    word += instruction[pos];
  }
  ++pos;
  return word;
}

// The target of a HYPERLINK field ("HYPERLINK \"url\" \l \"bookmark\""); none for other fields.
std::optional<LinkTarget> hyperlink_field_target(std::string_view instruction) {
  std::size_t pos = 0;
  const std::optional<std::string> name = next_field_word(instruction, pos);
  if (!name || !text::equals_ignoring_ascii_case(*name, HYPERLINK_FIELD)) return std::nullopt;
  LinkTarget target;
  bool have_url = false;
  while (std::optional<std::string> word = next_field_word(instruction, pos)) {
    if (word->size() == 2 && (*word)[0] == '\\') {
      const char switch_letter = static_cast<char>((*word)[1] | 0x20);
      if (SWITCHES_WITH_ARGUMENT.find(switch_letter) == std::string_view::npos) continue;
      std::optional<std::string> argument = next_field_word(instruction, pos);
      if (switch_letter == 'l' && argument) target.anchor = std::move(*argument);
    } else if (!have_url) {
      target.url = std::move(*word);
      have_url = true;
    }
  }
  if (target.url.empty() && target.anchor.empty()) return std::nullopt;
  return target;
}

bool is_separator_note(std::span<const xml::Attribute> attributes) {
  const std::optional<std::string_view> type = xml::attribute_by_local_name(attributes, "type");
  if (!type) return false;
  for (std::string_view separator : SEPARATOR_NOTE_TYPES) {
    if (*type == separator) return true;
  }
  return false;
}

// "[^n]: " and the note, its later lines indented to stay inside it.
std::string note_definition(std::size_t label, std::string_view note) {
  std::string definition = "[^" + std::to_string(label) + "]: ";
  std::size_t line_start = 0;
  while (line_start < note.size()) {
    const std::size_t line_feed = note.find('\n', line_start);
    const std::size_t line_end = line_feed == std::string_view::npos ? note.size() : line_feed;
    const std::string_view line = note.substr(line_start, line_end - line_start);
    if (line_start > 0 && !line.empty()) definition += NOTE_CONTINUATION_INDENT;
    definition += line;
    if (line_feed == std::string_view::npos) break;
    definition += '\n';
    line_start = line_feed + 1;
  }
  return definition;
}

std::string html_attribute_text(std::string_view value) {
  std::string escaped;
  for (char c : value) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

}  // namespace

class BodyWalker {
 public:
  BodyWalker(const DocumentStyles& styles, const NumberingMap& numbering, std::size_t& image_counter)
      : styles_(styles), numbering_(numbering), image_counter_(image_counter) {}

  void walk(std::string_view part_name, std::string_view part_xml, const RelationshipMap& relationships) {
    part_name_ = part_name;
    relationships_ = &relationships;
    // The outputs are rarely longer than the markup they come from. Reserving that much touches no
    // memory yet, and spares the copies a growing string makes, each as large as the string.
    outputs_.markdown.reserve(outputs_.markdown.size() + part_xml.size());
    outputs_.plain_text.reserve(outputs_.plain_text.size() + part_xml.size());
    xml::StreamEventReader reader(part_xml);
    while (std::optional<xml::StreamEvent> event = reader.next()) handle(*event);
    // A part cut off inside a note leaves the body's outputs set aside.
    if (saved_outputs_) close_note();
    in_body_ = false;
    paragraph_ = ParagraphState{};
    table_ = TableState{};
    drawing_ = DrawingState{};
    fields_.clear();
    simple_field_links_.clear();
    skip_depth_ = vml_picture_depth_ = text_box_depth_ = 0;
    saved_paragraph_.reset();
  }

  bool refers_to_notes() const { return !note_labels_.empty(); }

  BodyWalkResult finish() {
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

 private:
  void handle(const xml::StreamEvent& event) {
    if (skip_depth_ > 0) {
      // Inside an alternate-content choice only the nesting is followed: the fallback is read.
      if (event.kind == xml::EventKind::Start) ++skip_depth_;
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

  void on_open(const xml::StreamEvent& event, bool is_start) {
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
  void on_property(const xml::StreamEvent& event, std::string_view name) {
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
      if (level && *level <= DEEPEST_OUTLINE_LEVEL) {
        p.heading_level = std::min<std::uint8_t>(*level + 1, DEEPEST_MARKDOWN_HEADING);
      }
    } else if (name == "ilvl" && p.in_numbering_properties) {
      p.list_level =
          text::parse_small_number(raw_value(xml::attribute_by_local_name(event.attributes, "val")));
    } else if (name == "numId" && p.in_numbering_properties) {
      p.numbering_id = raw_value(xml::attribute_by_local_name(event.attributes, "val"));
    } else if ((name == "b" || name == "i") && p.in_run_properties) {
      const bool on = read_toggle_property(raw_attributes(event.attributes));
      (name == "b" ? p.bold : p.italic) = on;
    } else if (name == "rStyle" && p.in_run_properties) {
      const std::string style = raw_value(xml::attribute_by_local_name(event.attributes, "val"));
      const auto found = styles_.character.find(style);
      p.run_style = found == styles_.character.end() ? nullptr : &found->second;
    } else if (name == "fldChar" && p.in_run) {
      on_field_mark(raw_value(xml::attribute_by_local_name(event.attributes, "fldCharType")));
    } else if ((name == "footnoteReference" || name == "endnoteReference") && p.in_run) {
      refer_to_note(name, raw_value(xml::attribute_by_local_name(event.attributes, "id")));
    } else if (name == "bookmarkStart" && in_body_) {
      std::string bookmark = raw_value(xml::attribute_by_local_name(event.attributes, "name"));
      if (!bookmark.empty()) (p.in_paragraph ? p.bookmarks : pending_bookmarks_).push_back(std::move(bookmark));
    } else if (name == "docPr" && drawing_.in_drawing) {
      std::string description = raw_value(xml::attribute_by_local_name(event.attributes, "descr"));
      if (!description.empty()) drawing_.alt_text = std::move(description);
    } else if (name == "blip" && drawing_.in_drawing) {
      if (std::optional<std::string_view> id =
              xml::relationship_attribute(event.attributes, "r:embed", ":embed")) {
        drawing_.picture_id = text::replace_invalid_utf8(*id);
      }
    }
  }

  void on_close(std::string_view name) {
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

  void on_text(const xml::StreamEvent& event) {
    ParagraphState& p = paragraph_;
    if (!p.in_run) return;
    if (p.in_instruction) {
      if (!fields_.empty() && !fields_.back().separated) fields_.back().instruction += xml::text_content(event);
      return;
    }
    if (!p.in_text) return;
    std::string content = xml::text_content(event);
    // Character references may name the control characters the walk uses as marks.
    std::erase_if(content, [](char c) { return c == LINK_MARK || c == END_MARK || c == BOOKMARK_MARK; });
    const StyleDefinition* style = p.run_style;
    const bool bold = p.bold.value_or(style != nullptr && style->bold.value_or(false));
    const bool italic = p.italic.value_or(style != nullptr && style->italic.value_or(false));
    const bool code = style != nullptr && style->code;
    TextRun run{content, bold, italic, false, code};
    append_run(run, {std::move(content), bold, italic});
  }

  // Runs go to the open hyperlink, otherwise to the paragraph.
  void append_run(TextRun markdown, TextRun plain) {
    ParagraphState& p = paragraph_;
    if (p.in_hyperlink) {
      p.hyperlink_markdown_runs.push_back(std::move(markdown));
      p.hyperlink_plain_runs.push_back(std::move(plain));
    } else {
      p.markdown_runs.push_back(std::move(markdown));
      p.plain_runs.push_back(std::move(plain));
    }
  }

  void start_paragraph() {
    ParagraphState& p = paragraph_;
    p.style = nullptr;
    p.heading_level.reset();
    p.numbering_id.reset();
    p.list_level.reset();
    p.markdown_runs.clear();
    p.plain_runs.clear();
    p.bookmarks = std::move(pending_bookmarks_);
    pending_bookmarks_.clear();
    p.in_paragraph = true;
  }

  void set_paragraph_style(std::string_view style_id) {
    ParagraphState& p = paragraph_;
    const auto found = styles_.paragraph.find(style_id);
    p.style = found == styles_.paragraph.end() ? nullptr : &found->second;
    std::optional<std::uint8_t> level = heading_level_in_style_id(style_id);
    if (!level && p.style != nullptr) level = p.style->heading_level;
    if (level) p.heading_level = std::clamp<std::uint8_t>(*level, 1, DEEPEST_MARKDOWN_HEADING);
  }

  // A heading by its style or outline level, whatever its numbering; then a list item by its own
  // or its style's numbering; then a code line by its style.
  ParagraphKind paragraph_kind() const {
    const ParagraphState& p = paragraph_;
    if (p.heading_level) return ParagraphKind::heading(*p.heading_level);
    std::optional<std::string> numbering_id = p.numbering_id;
    std::optional<std::uint8_t> level = p.list_level;
    if (!numbering_id && p.style != nullptr) numbering_id = p.style->numbering_id;
    if (!level && p.style != nullptr && p.style->numbering_id) level = p.style->numbering_level;
    // Numbering id 0 is Word's way of switching numbering off for the paragraph.
    if (numbering_id && *numbering_id != "0" && level) {
      const auto entry = numbering_.find({*numbering_id, *level});
      const bool ordered = entry != numbering_.end() && entry->second;
      return ParagraphKind::list_item(*numbering_id, ordered, *level);
    }
    if (p.style != nullptr && p.style->code) return ParagraphKind::code();
    return ParagraphKind::normal();
  }

  void finish_paragraph() {
    ParagraphState& p = paragraph_;
    // A link made by a field ends with its paragraph at the latest.
    if (p.in_hyperlink && p.ignored_hyperlinks == 0) finish_hyperlink();
    for (OpenField& field : fields_) field.made_link = false;
    const ParagraphKind kind = paragraph_kind();
    std::string markdown = render_runs(p.markdown_runs);
    const std::string plain_text = runs_plain_text(p.plain_runs);
    const bool heading = kind.type == ParagraphKind::Type::Heading && !table_.in_cell &&
                         !text::trim_whitespace(markdown).empty();
    if (!heading) place_bookmarks(markdown, kind);
    if (table_.in_cell) {
      const bool cell_has_paragraph = table_.cell_paragraphs > 0;
      append_cell_paragraph(table_.markdown_cell, markdown, cell_has_paragraph);
      append_cell_paragraph(table_.plain_cell, plain_text, cell_has_paragraph);
      ++table_.cell_paragraphs;
    } else {
      emit_paragraph(kind, markdown, plain_text, after_list_, outputs_);
      after_list_ = kind.type == ParagraphKind::Type::ListItem;
    }
    if (heading) {
      for (const std::string& bookmark : p.bookmarks) heading_anchors_.insert_or_assign(bookmark, outputs_.last_heading_anchor);
    }
    p.markdown_runs.clear();
    p.plain_runs.clear();
    p.bookmarks.clear();
    p.numbering_id.reset();
    p.list_level.reset();
    p.heading_level.reset();
    p.style = nullptr;
    p.in_paragraph = false;
  }

  // The paragraph's bookmarks become anchors at its end; an empty paragraph hands them on to the
  // next one, and a code line drops them (a code block holds no anchors).
  void place_bookmarks(std::string& markdown, const ParagraphKind& kind) {
    std::vector<std::string>& bookmarks = paragraph_.bookmarks;
    if (bookmarks.empty()) return;
    if (kind.type == ParagraphKind::Type::Code) return;
    if (text::trim_whitespace(markdown).empty() && !table_.in_cell) {
      pending_bookmarks_.insert(pending_bookmarks_.end(), bookmarks.begin(), bookmarks.end());
      return;
    }
    for (std::string& bookmark : bookmarks) {
      markdown += marker(BOOKMARK_MARK, placed_bookmarks_.size());
      placed_bookmarks_.push_back(std::move(bookmark));
    }
  }

  void start_run() {
    paragraph_.in_run = true;
    paragraph_.bold.reset();
    paragraph_.italic.reset();
    paragraph_.run_style = nullptr;
  }

  void end_run() {
    paragraph_.in_run = false;
    paragraph_.in_text = false;
    paragraph_.in_instruction = false;
    paragraph_.bold.reset();
    paragraph_.italic.reset();
    paragraph_.run_style = nullptr;
  }

  void open_hyperlink_element(std::span<const xml::Attribute> element) {
    ParagraphState& p = paragraph_;
    if (p.in_hyperlink) {
      ++p.ignored_hyperlinks;
      return;
    }
    LinkTarget target;
    target.anchor = raw_value(xml::attribute_by_local_name(element, "anchor"));
    const std::optional<std::string_view> raw_id = xml::relationship_attribute(element, "r:id", ":id");
    if (raw_id) {
      const std::string id = text::replace_invalid_utf8(*raw_id);
      if (const Relationship* relationship = find_relationship(*relationships_, id)) {
        target.url = relationship->target;
      } else {
        warnings_.push_back({WarningCode::SkippedElement, messages::hyperlink_relationship_not_found(id), id});
        target.anchor.clear();
      }
    }
    start_hyperlink(target);
  }

  void close_hyperlink_element() {
    ParagraphState& p = paragraph_;
    if (p.ignored_hyperlinks > 0) {
      --p.ignored_hyperlinks;
      return;
    }
    if (p.in_hyperlink) finish_hyperlink();
  }

  // A link to a place in a web page keeps the place; a link to a bookmark alone leads inside the
  // document. Without either the runs are text only.
  void start_hyperlink(const LinkTarget& target) {
    ParagraphState& p = paragraph_;
    p.hyperlink_markdown_runs.clear();
    p.hyperlink_plain_runs.clear();
    p.hyperlink_target.reset();
    p.hyperlink_anchor.reset();
    p.in_hyperlink = true;
    if (!target.url.empty()) {
      const bool has_fragment = target.url.find('#') != std::string::npos;
      p.hyperlink_target = target.anchor.empty() || has_fragment ? target.url : target.url + "#" + target.anchor;
    } else if (!target.anchor.empty()) {
      p.hyperlink_anchor = target.anchor;
    }
  }

  void finish_hyperlink() {
    ParagraphState& p = paragraph_;
    const std::string link_markdown = render_runs(p.hyperlink_markdown_runs);
    std::string piece = link_markdown;
    if (!text::trim_whitespace(link_markdown).empty()) {
      if (p.hyperlink_target) {
        piece = "[" + link_markdown + "](" + escape_link_destination(*p.hyperlink_target) + ")";
      } else if (p.hyperlink_anchor) {
        piece = "[" + link_markdown + "](" + marker(LINK_MARK, linked_bookmarks_.size()) + ")";
        linked_bookmarks_.push_back(*p.hyperlink_anchor);
      }
    }
    p.markdown_runs.push_back({std::move(piece), false, false, true});
    p.plain_runs.push_back({runs_plain_text(p.hyperlink_plain_runs), false, false});
    p.in_hyperlink = false;
  }

  void on_field_mark(std::string_view type) {
    if (type == "begin") {
      fields_.emplace_back();
      return;
    }
    if (fields_.empty()) return;
    OpenField& field = fields_.back();
    if (type == "separate" && !field.separated) {
      field.separated = true;
      const std::optional<LinkTarget> target = hyperlink_field_target(field.instruction);
      if (target && !paragraph_.in_hyperlink) {
        start_hyperlink(*target);
        field.made_link = true;
      }
    } else if (type == "end") {
      if (field.made_link && paragraph_.in_hyperlink) finish_hyperlink();
      fields_.pop_back();
    }
  }

  void open_simple_field(std::span<const xml::Attribute> element) {
    const std::optional<LinkTarget> target =
        hyperlink_field_target(resolved_value(xml::attribute_by_local_name(element, "instr")));
    const bool made_link = target && !paragraph_.in_hyperlink;
    if (made_link) start_hyperlink(*target);
    simple_field_links_.push_back(made_link);
  }

  void close_simple_field() {
    if (simple_field_links_.empty()) return;
    const bool made_link = simple_field_links_.back();
    simple_field_links_.pop_back();
    if (made_link && paragraph_.in_hyperlink) finish_hyperlink();
  }

  void refer_to_note(std::string_view element, std::string id) {
    const std::string kind(element.substr(0, element.size() - std::string_view("Reference").size()));
    auto [entry, added] = note_labels_.try_emplace({kind, std::move(id)}, note_labels_.size() + 1);
    const std::string label = std::to_string(entry->second);
    append_run({"[^" + label + "]", false, false, true}, {"[" + label + "]", false, false});
  }

  // The notes the body referred to are collected, each into outputs of its own.
  void open_note(std::string_view element, std::span<const xml::Attribute> attributes) {
    if (saved_outputs_ || is_separator_note(attributes)) return;
    const auto label = note_labels_.find(
        {std::string(element), raw_value(xml::attribute_by_local_name(attributes, "id"))});
    if (label == note_labels_.end()) return;
    current_note_ = label->second;
    saved_outputs_ = std::move(outputs_);
    outputs_ = DocumentOutputs{};
    saved_after_list_ = after_list_;
    after_list_ = false;
    in_body_ = true;
  }

  void close_note() {
    if (paragraph_.in_paragraph) paragraph_ = ParagraphState{};
    end_code_block(outputs_);
    NoteText note{finished_output(outputs_.markdown), finished_output(outputs_.plain_text)};
    outputs_ = std::move(*saved_outputs_);
    saved_outputs_.reset();
    after_list_ = saved_after_list_;
    in_body_ = false;
    if (!note.markdown.empty()) notes_.insert_or_assign(current_note_, std::move(note));
  }

  // The definitions of the notes referred to, in the order of their labels.
  void append_notes(BodyWalkResult& result) {
    if (notes_.empty()) return;
    std::string markdown;
    std::string plain;
    for (const auto& [label, note] : notes_) {
      if (!markdown.empty()) markdown += "\n";
      markdown += note_definition(label, note.markdown);
      plain += "[" + std::to_string(label) + "] " + note.plain_text + "\n";
    }
    if (!result.markdown.empty()) result.markdown += "\n";
    result.markdown += markdown;
    if (!result.plain_text.empty()) result.plain_text += "\n";
    plain.pop_back();
    result.plain_text += plain;
  }

  // Links to bookmarks lead to the heading holding the bookmark, or to an anchor written where the
  // bookmark is; bookmarks no link leads to leave nothing.
  std::string settled_links_and_anchors(const std::string& markdown) const {
    if (linked_bookmarks_.empty() && placed_bookmarks_.empty()) return markdown;
    std::set<std::string_view> linked(linked_bookmarks_.begin(), linked_bookmarks_.end());
    std::string out;
    out.reserve(markdown.size());
    std::size_t pos = 0;
    while (pos < markdown.size()) {
      const std::size_t mark = markdown.find_first_of(std::string_view("\x01\x03", 2), pos);
      if (mark == std::string::npos) break;
      out.append(markdown, pos, mark - pos);
      std::size_t index = 0;
      const char* digits = markdown.data() + mark + 1;
      const auto [end_of_digits, error] = std::from_chars(digits, markdown.data() + markdown.size(), index);
      const std::size_t end = static_cast<std::size_t>(end_of_digits - markdown.data());
      const std::size_t limit = markdown[mark] == LINK_MARK ? linked_bookmarks_.size() : placed_bookmarks_.size();
      if (error != std::errc() || end >= markdown.size() || markdown[end] != END_MARK || index >= limit) {
        pos = mark + 1;
        continue;
      }
      if (markdown[mark] == LINK_MARK) {
        out += "#" + escape_link_destination(link_anchor(linked_bookmarks_[index]));
      } else {
        const std::string& bookmark = placed_bookmarks_[index];
        if (linked.contains(bookmark) && !heading_anchors_.contains(bookmark)) {
          out += "<a id=\"" + html_attribute_text(bookmark) + "\"></a>";
        }
      }
      pos = end + 1;
    }
    out.append(markdown, pos);
    return out;
  }

  std::string link_anchor(const std::string& bookmark) const {
    const auto heading = heading_anchors_.find(bookmark);
    if (heading != heading_anchors_.end() && !heading->second.empty()) return heading->second;
    return bookmark;
  }

  void finish_drawing() {
    drawing_.in_drawing = false;
    if (!drawing_.picture_id) return;
    const std::string& id = *drawing_.picture_id;
    const Relationship* relationship = find_relationship(*relationships_, id);
    // A picture is known by its package path: the body and the notes name theirs through
    // relationships of their own, whose ids may be the same, and pictures of one file name may
    // lie in different folders. A target ending in "/" names a folder, no picture.
    const bool names_a_file = relationship != nullptr && !part_file_name(relationship->target).empty();
    const std::string package_path = names_a_file ? resolve_part_path(part_name_, relationship->target) : std::string();
    const std::string file_name = package_path.empty() ? std::string() : picture_names_.name_for(package_path);
    if (file_name.empty()) {
      warnings_.push_back({WarningCode::SkippedElement, messages::image_relationship_not_found(id), id});
      return;
    }
    const std::string placeholder = image_placeholder(image_counter_++);
    // Only an image relationship's part is read as a picture.
    std::string data_key = relationship->type.find(IMAGE_RELATIONSHIP_MARK) == std::string::npos ? std::string() : package_path;
    images_.push_back({placeholder, drawing_.alt_text.value_or(""), file_name, std::move(data_key)});
    append_run({image_placeholder_reference(placeholder, file_name), false, false, true},
               {placeholder, false, false});
  }

  void start_table() {
    if (table_.in_table) {
      ++table_.nested_depth;
      return;
    }
    table_ = TableState{};
    table_.in_table = true;
  }

  void start_row() {
    if (!table_.in_table || table_.nested_depth > 0) return;
    table_.markdown_row.clear();
    table_.plain_row.clear();
    table_.in_row = true;
  }

  void start_cell() {
    if (!table_.in_row || table_.nested_depth > 0) return;
    table_.markdown_cell.clear();
    table_.plain_cell.clear();
    table_.cell_paragraphs = 0;
    table_.in_cell = true;
  }

  void finish_cell() {
    if (!table_.in_cell || table_.nested_depth > 0) return;
    table_.markdown_row.emplace_back(text::trim_whitespace(table_.markdown_cell));
    table_.plain_row.emplace_back(text::trim_whitespace(table_.plain_cell));
    table_.in_cell = false;
  }

  void finish_row() {
    if (!table_.in_row || table_.nested_depth > 0) return;
    table_.markdown_rows.push_back(std::move(table_.markdown_row));
    table_.plain_rows.push_back(std::move(table_.plain_row));
    table_.markdown_row.clear();
    table_.plain_row.clear();
    table_.in_row = false;
  }

  void finish_table() {
    if (!table_.in_table) return;
    if (table_.nested_depth > 0) {
      --table_.nested_depth;
      return;
    }
    if (!table_.markdown_rows.empty()) write_table();
    table_ = TableState{};
    after_list_ = false;
    end_list(outputs_);
  }

  void write_table() {
    std::vector<TableRow>& markdown_rows = table_.markdown_rows;
    std::vector<TableRow>& plain_rows = table_.plain_rows;
    // The first row is the header and decides the width; a header with merged cells is widened
    // to the widest row so that no row loses cells.
    std::size_t width = 0;
    for (const TableRow& row : markdown_rows) width = std::max(width, row.size());
    ++tables_seen_;
    const std::size_t rows = rows_within_cell_limits(width, markdown_rows.size());
    if (rows == 0) return;
    end_code_block(outputs_);
    pad_to_width(markdown_rows.front(), width);
    pad_to_width(plain_rows.front(), width);
    const std::vector<TableRow> markdown_body(markdown_rows.begin() + 1, markdown_rows.begin() + rows);
    const std::vector<TableRow> plain_body(plain_rows.begin() + 1, plain_rows.begin() + rows);
    start_block(outputs_.markdown);
    start_block(outputs_.plain_text);
    outputs_.markdown += render_markdown_table(markdown_rows.front(), markdown_body) + "\n";
    outputs_.plain_text += render_plain_table(plain_rows.front(), plain_body) + "\n";
  }

  // How many of the table's rows (header included) fit in the cell limits; the rest are dropped
  // with a warning.
  std::size_t rows_within_cell_limits(std::size_t width, std::size_t rows) {
    const std::size_t budget = std::min(MAX_TABLE_CELLS, MAX_DOCUMENT_TABLE_CELLS - table_cells_written_);
    const std::size_t fitting = width == 0 ? rows : std::min(rows, budget / width);
    table_cells_written_ += fitting * width;
    if (fitting < rows) {
      const std::size_t limit = budget == MAX_TABLE_CELLS ? MAX_TABLE_CELLS : MAX_DOCUMENT_TABLE_CELLS;
      warnings_.push_back({WarningCode::ResourceLimitReached, messages::table_cells_exceeded(limit),
                           "table " + std::to_string(tables_seen_)});
    }
    return fitting;
  }

  void open_picture() {
    if (vml_picture_depth_ > 0) ++vml_picture_depth_;
    else if (paragraph_.in_run) vml_picture_depth_ = 1;
  }

  void close_picture() {
    if (vml_picture_depth_ > 0) --vml_picture_depth_;
  }

  // A text box's paragraphs are written where the box ends, and the paragraph holding the box
  // goes on collecting afterwards. Text boxes live in VML pictures and in DrawingML drawings.
  void open_text_box() {
    ++text_box_depth_;
    const bool in_picture = vml_picture_depth_ > 0 || drawing_.in_drawing;
    if (!in_picture || saved_paragraph_) return;
    saved_paragraph_ = std::move(paragraph_);
    paragraph_ = ParagraphState{};
    saved_at_text_box_depth_ = text_box_depth_;
  }

  void close_text_box() {
    if (text_box_depth_ == 0) return;
    if (saved_paragraph_ && saved_at_text_box_depth_ == text_box_depth_) {
      paragraph_ = std::move(*saved_paragraph_);
      saved_paragraph_.reset();
    }
    --text_box_depth_;
  }

  const DocumentStyles& styles_;
  std::string_view part_name_;
  const RelationshipMap* relationships_ = nullptr;
  const NumberingMap& numbering_;
  std::size_t& image_counter_;

  bool in_body_ = false;
  ParagraphState paragraph_;
  DrawingState drawing_;
  TableState table_;
  std::vector<OpenField> fields_;
  std::vector<bool> simple_field_links_;  // per open simple field: whether it made a link
  std::size_t vml_picture_depth_ = 0;
  std::size_t text_box_depth_ = 0;
  std::size_t saved_at_text_box_depth_ = 0;
  std::optional<ParagraphState> saved_paragraph_;
  std::size_t skip_depth_ = 0;
  bool after_list_ = false;
  std::size_t tables_seen_ = 0;
  std::size_t table_cells_written_ = 0;

  // (element kind "footnote" or "endnote", id) → label, numbered in the order of the references.
  std::map<std::pair<std::string, std::string>, std::size_t> note_labels_;
  std::map<std::size_t, NoteText> notes_;
  std::size_t current_note_ = 0;
  std::optional<DocumentOutputs> saved_outputs_;
  bool saved_after_list_ = false;

  std::vector<std::string> pending_bookmarks_;  // met between paragraphs: the next one has them
  std::vector<std::string> placed_bookmarks_;
  std::vector<std::string> linked_bookmarks_;
  std::map<std::string, std::string, std::less<>> heading_anchors_;

  DocumentOutputs outputs_;
  std::vector<ConversionWarning> warnings_;
  std::vector<ImageRecord> images_;
  PictureNames picture_names_;
};

DocumentWalk::DocumentWalk(const DocumentStyles& styles, const NumberingMap& numbering, std::size_t& image_counter)
    : walker_(std::make_unique<BodyWalker>(styles, numbering, image_counter)) {}

DocumentWalk::~DocumentWalk() = default;

void DocumentWalk::walk_body(std::string_view document_xml, const RelationshipMap& relationships) {
  walker_->walk(DOCX_MAIN_PART, document_xml, relationships);
}

bool DocumentWalk::refers_to_notes() const { return walker_->refers_to_notes(); }

void DocumentWalk::walk_notes(std::string_view part_name, std::string_view notes_xml,
                              const RelationshipMap& relationships) {
  walker_->walk(part_name, notes_xml, relationships);
}

BodyWalkResult DocumentWalk::finish() { return walker_->finish(); }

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
  return walk_document_body(document_xml, styles_of_headings(headings), relationships, numbering, image_counter);
}

}  // namespace tovrel
