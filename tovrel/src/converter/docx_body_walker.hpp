#pragma once

// The walk of a document's body and notes parts, shared by the files that hold its parts:
// docx_body_walker.cpp (the walk and the dispatch of each element), docx_body_paragraphs.cpp
// (paragraphs and their runs), docx_body_links.cpp (hyperlinks, fields and links to bookmarks),
// docx_body_notes.cpp (footnotes and endnotes), docx_body_tables.cpp (tables) and
// docx_body_pictures.cpp (drawings, pictures and text boxes).

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "converter/image_pass.hpp"
#include "converter/xml_stream_reader.hpp"
#include "tovrel/docx.hpp"
#include "tovrel/markdown_writer.hpp"

namespace tovrel {

namespace docx_body {

// Markdown has six heading levels; Word's seventh to ninth become the sixth.
inline constexpr std::uint8_t DEEPEST_MARKDOWN_HEADING = 6;

// Places in the Markdown settled only once the whole document is read: a link to a bookmark
// (whose heading may come later) and a bookmark (an anchor only if some link leads to it). Each
// is a control character, never found in XML text, an index and END_MARK.
inline constexpr char LINK_MARK = '\x01';
inline constexpr char END_MARK = '\x02';
inline constexpr char BOOKMARK_MARK = '\x03';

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

// The attribute's value as it stands in the markup, made valid UTF-8; empty when there is none.
std::string raw_value(std::optional<std::string_view> value);

// Trimmed in place: the outputs are the largest strings of the walk.
std::string finished_output(std::string& output);

// A mark (LINK_MARK or BOOKMARK_MARK) with its index, settled once the document is read.
std::string marker(char mark, std::size_t index);

}  // namespace docx_body

class BodyWalker {
 public:
  BodyWalker(const DocumentStyles& styles, const NumberingMap& numbering, std::size_t& image_counter)
      : styles_(styles), numbering_(numbering), image_counter_(image_counter) {}

  // Walks one part (the body or a notes part), adding its text to the outputs.
  void walk(std::string_view part_name, std::string_view part_xml, const RelationshipMap& relationships);

  bool refers_to_notes() const { return !note_labels_.empty(); }

  // The outputs with the notes appended and the links to bookmarks settled.
  BodyWalkResult finish();

 private:
  using DrawingState = docx_body::DrawingState;
  using LinkTarget = docx_body::LinkTarget;
  using NoteText = docx_body::NoteText;
  using OpenField = docx_body::OpenField;
  using ParagraphState = docx_body::ParagraphState;
  using TableState = docx_body::TableState;

  // docx_body_walker.cpp
  void handle(const xml::StreamEvent& event);
  void on_open(const xml::StreamEvent& event, bool is_start);
  void on_property(const xml::StreamEvent& event, std::string_view name);
  void on_close(std::string_view name);
  void on_text(const xml::StreamEvent& event);
  void append_run(TextRun markdown, TextRun plain);

  // docx_body_paragraphs.cpp
  void start_paragraph();
  void set_paragraph_style(std::string_view style_id);
  ParagraphKind paragraph_kind() const;
  void finish_paragraph();
  void place_bookmarks(std::string& markdown, const ParagraphKind& kind);
  void start_run();
  void end_run();

  // docx_body_links.cpp
  void open_hyperlink_element(std::span<const xml::Attribute> element);
  void close_hyperlink_element();
  void start_hyperlink(const LinkTarget& target);
  void finish_hyperlink();
  void on_field_mark(std::string_view type);
  void open_simple_field(std::span<const xml::Attribute> element);
  void close_simple_field();
  std::string settled_links_and_anchors(const std::string& markdown) const;
  std::string link_anchor(const std::string& bookmark) const;

  // docx_body_notes.cpp
  void refer_to_note(std::string_view element, std::string id);
  void open_note(std::string_view element, std::span<const xml::Attribute> attributes);
  void close_note();
  void append_notes(BodyWalkResult& result);

  // docx_body_tables.cpp
  void start_table();
  void start_row();
  void start_cell();
  void finish_cell();
  void finish_row();
  void finish_table();
  void write_table();
  std::size_t rows_within_cell_limits(std::size_t width, std::size_t rows);

  // docx_body_pictures.cpp
  void finish_drawing();
  void open_picture();
  void close_picture();
  void open_text_box();
  void close_text_box();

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

}  // namespace tovrel
