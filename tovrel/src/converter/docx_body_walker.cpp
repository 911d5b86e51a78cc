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

// Everything a paragraph collects; a text box inside a paragraph sets it aside while its own
// paragraphs are collected.
struct ParagraphState {
  bool in_paragraph = false;
  bool in_paragraph_properties = false;
  bool in_numbering_properties = false;
  bool in_run = false;
  bool in_run_properties = false;
  bool in_text = false;
  bool bold = false;
  bool italic = false;
  bool in_hyperlink = false;
  ParagraphKind kind;
  std::optional<std::string> numbering_id;
  std::optional<std::uint8_t> list_level;
  std::vector<TextRun> markdown_runs;
  std::vector<TextRun> plain_runs;
  std::optional<std::string> hyperlink_target;
  std::vector<TextRun> hyperlink_markdown_runs;
  std::vector<TextRun> hyperlink_plain_runs;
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

class BodyWalker {
 public:
  BodyWalker(const StyleHeadings& headings, const RelationshipMap& relationships,
             const NumberingMap& numbering, std::size_t& image_counter)
      : headings_(headings),
        relationships_(relationships),
        numbering_(numbering),
        image_counter_(image_counter) {}

  BodyWalkResult walk(std::string_view document_xml) {
    // The outputs are rarely longer than the markup they come from. Reserving that much touches no
    // memory yet, and spares the copies a growing string makes, each as large as the string.
    outputs_.markdown.reserve(document_xml.size());
    outputs_.plain_text.reserve(document_xml.size());
    xml::StreamEventReader reader(document_xml);
    while (std::optional<xml::StreamEvent> event = reader.next()) handle(*event);
    BodyWalkResult result;
    result.markdown = finished_output(outputs_.markdown);
    result.plain_text = finished_output(outputs_.plain_text);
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
      else if (name == "p" && in_body_) start_paragraph();
      else if (name == "pPr" && p.in_paragraph) p.in_paragraph_properties = true;
      else if (name == "numPr" && p.in_paragraph_properties) p.in_numbering_properties = true;
      else if (name == "r" && p.in_paragraph) start_run();
      else if (name == "rPr" && p.in_run) p.in_run_properties = true;
      else if (name == "t" && p.in_run) p.in_text = true;
      else if (name == "hyperlink" && p.in_paragraph) start_hyperlink(event.attributes);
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
      const std::string style = raw_value(xml::attribute_by_local_name(event.attributes, "val"));
      const std::optional<std::uint8_t> level = heading_level_for_style(style, headings_);
      p.kind = level ? ParagraphKind::heading(*level) : ParagraphKind::normal();
    } else if (name == "ilvl" && p.in_numbering_properties) {
      p.list_level =
          text::parse_small_number(raw_value(xml::attribute_by_local_name(event.attributes, "val")));
    } else if (name == "numId" && p.in_numbering_properties) {
      // Numbering id 0 is Word's way of switching numbering off for the paragraph.
      std::string id = raw_value(xml::attribute_by_local_name(event.attributes, "val"));
      if (id != "0") p.numbering_id = std::move(id);
    } else if ((name == "b" || name == "i") && p.in_run_properties) {
      const bool on = read_toggle_property(raw_attributes(event.attributes));
      (name == "b" ? p.bold : p.italic) = on;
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
    else if (name == "p" && p.in_paragraph) finish_paragraph();
    else if (name == "pPr") p.in_paragraph_properties = false;
    else if (name == "numPr") p.in_numbering_properties = false;
    else if (name == "r") end_run();
    else if (name == "rPr") p.in_run_properties = false;
    else if (name == "t") p.in_text = false;
    else if (name == "hyperlink" && p.in_hyperlink) finish_hyperlink();
    else if (name == "drawing" && drawing_.in_drawing) finish_drawing();
    else if (name == "tbl") finish_table();
    else if (name == "tr") finish_row();
    else if (name == "tc") finish_cell();
    else if (name == "pict") close_picture();
    else if (name == "txbxContent") close_text_box();
  }

  void on_text(const xml::StreamEvent& event) {
    if (!paragraph_.in_run || !paragraph_.in_text) return;
    std::string content = xml::text_content(event);
    TextRun run{content, paragraph_.bold, paragraph_.italic};
    append_run(run, {std::move(content), run.bold, run.italic});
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
    p.kind = ParagraphKind::normal();
    p.numbering_id.reset();
    p.list_level.reset();
    p.markdown_runs.clear();
    p.plain_runs.clear();
    p.in_paragraph = true;
  }

  void finish_paragraph() {
    ParagraphState& p = paragraph_;
    if (p.numbering_id && p.list_level) {
      const auto entry = numbering_.find({*p.numbering_id, *p.list_level});
      const bool ordered = entry != numbering_.end() && entry->second;
      p.kind = ParagraphKind::list_item(*p.numbering_id, ordered, *p.list_level);
    }
    const std::string markdown = render_runs(p.markdown_runs);
    const std::string plain_text = runs_plain_text(p.plain_runs);
    if (table_.in_cell) {
      const bool cell_has_paragraph = table_.cell_paragraphs > 0;
      append_cell_paragraph(table_.markdown_cell, markdown, cell_has_paragraph);
      append_cell_paragraph(table_.plain_cell, plain_text, cell_has_paragraph);
      ++table_.cell_paragraphs;
    } else {
      emit_paragraph(p.kind, markdown, plain_text, after_list_, outputs_);
      after_list_ = p.kind.type == ParagraphKind::Type::ListItem;
    }
    p.markdown_runs.clear();
    p.plain_runs.clear();
    p.numbering_id.reset();
    p.list_level.reset();
    p.in_paragraph = false;
  }

  void start_run() {
    paragraph_.in_run = true;
    paragraph_.bold = false;
    paragraph_.italic = false;
  }

  void end_run() {
    paragraph_.in_run = false;
    paragraph_.in_text = false;
    paragraph_.bold = false;
    paragraph_.italic = false;
  }

  void start_hyperlink(std::span<const xml::Attribute> element) {
    ParagraphState& p = paragraph_;
    p.hyperlink_markdown_runs.clear();
    p.hyperlink_plain_runs.clear();
    p.hyperlink_target.reset();
    p.in_hyperlink = true;
    // Links to a bookmark (tables of contents, cross references) carry no relationship id and
    // keep only their text.
    const std::optional<std::string_view> raw_id = xml::relationship_attribute(element, "r:id", ":id");
    if (!raw_id) return;
    const std::string id = text::replace_invalid_utf8(*raw_id);
    if (const Relationship* relationship = find_relationship(relationships_, id)) {
      p.hyperlink_target = relationship->target;
    } else {
      warnings_.push_back({WarningCode::SkippedElement, messages::hyperlink_relationship_not_found(id), id});
    }
  }

  void finish_hyperlink() {
    ParagraphState& p = paragraph_;
    const std::string link_markdown = render_runs(p.hyperlink_markdown_runs);
    std::string piece = p.hyperlink_target
                            ? "[" + link_markdown + "](" + escape_link_destination(*p.hyperlink_target) + ")"
                            : link_markdown;
    p.markdown_runs.push_back({std::move(piece), false, false, true});
    p.plain_runs.push_back({runs_plain_text(p.hyperlink_plain_runs), false, false});
    p.in_hyperlink = false;
  }

  void finish_drawing() {
    drawing_.in_drawing = false;
    if (!drawing_.picture_id) return;
    const std::string& id = *drawing_.picture_id;
    const Relationship* relationship = find_relationship(relationships_, id);
    const std::string file_name = relationship ? part_file_name(relationship->target) : std::string();
    if (file_name.empty()) {
      warnings_.push_back({WarningCode::SkippedElement, messages::image_relationship_not_found(id), id});
      return;
    }
    const std::string placeholder = image_placeholder(image_counter_++);
    images_.push_back({placeholder, drawing_.alt_text.value_or(""), file_name, id});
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

  const StyleHeadings& headings_;
  const RelationshipMap& relationships_;
  const NumberingMap& numbering_;
  std::size_t& image_counter_;

  bool in_body_ = false;
  ParagraphState paragraph_;
  DrawingState drawing_;
  TableState table_;
  std::size_t vml_picture_depth_ = 0;
  std::size_t text_box_depth_ = 0;
  std::size_t saved_at_text_box_depth_ = 0;
  std::optional<ParagraphState> saved_paragraph_;
  std::size_t skip_depth_ = 0;
  bool after_list_ = false;
  std::size_t tables_seen_ = 0;
  std::size_t table_cells_written_ = 0;

  DocumentOutputs outputs_;
  std::vector<ConversionWarning> warnings_;
  std::vector<ImageRecord> images_;
};

}  // namespace

BodyWalkResult walk_document_body(std::string_view document_xml, const StyleHeadings& headings,
                                  const RelationshipMap& relationships,
                                  const NumberingMap& numbering, std::size_t& image_counter) {
  return BodyWalker(headings, relationships, numbering, image_counter).walk(document_xml);
}

}  // namespace tovrel
