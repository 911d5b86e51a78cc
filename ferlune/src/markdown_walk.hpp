#pragma once
// The walk of the Markdown parser's events into the document model, shared by the files that hold
// its duties: markdown_to_docx.cpp (the parser's events and the entry point),
// markdown_walk_paragraphs.cpp (a new paragraph placed as its surroundings say),
// markdown_walk_lists.cpp (the containers and the Word lists of their items),
// markdown_walk_runs.cpp (inline runs and formatting tags), markdown_walk_notes.cpp (footnotes and
// formulas), markdown_walk_blocks.cpp (alerts, code blocks, rules and HTML blocks),
// markdown_walk_tables.cpp (tables), markdown_walk_links.cpp (links) and
// markdown_walk_pictures.cpp (pictures).

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <md4c.h>

#include "docx_document.hpp"
#include "ferlune/docx_error.hpp"
#include "ferlune/markdown_to_docx.hpp"
#include "heading_anchors.hpp"
#include "markdown_prepass.hpp"

namespace ferlune::markdown_walk {

// The five alerts as the preview shows them: the first line of a block quote, its title and
// the colour of its bar and title.
struct AlertLook {
  std::string_view marker;
  std::string_view title;
  std::string_view color;
};
inline constexpr std::array<AlertLook, 5> kAlerts = {{
    {"[!NOTE]", "Note", "1F6FEB"},
    {"[!TIP]", "Tip", "238636"},
    {"[!IMPORTANT]", "Important", "8957E5"},
    {"[!WARNING]", "Warning", "D29922"},
    {"[!CAUTION]", "Caution", "DA3633"},
}};

// A block that holds others: a quote, a list or a list item.
struct Container {
  enum class Kind { Quote, List, Item };
  Kind kind = Kind::Quote;
  // Quote
  std::optional<std::size_t> alert;  // index into kAlerts
  bool alert_checked = false;        // its first paragraph has been looked at
  // List
  bool ordered = false;
  std::uint64_t start = 1;
  char delimiter = '.';
  std::optional<std::size_t> instance;  // its numbering instance, once an item needed it
  // Item
  bool task = false;
  bool checked = false;
  bool marked = false;  // the paragraph with its marker has been written
};

struct OpenTable {
  Table table;
  bool in_head = false;
  MD_ALIGN cell_align = MD_ALIGN_DEFAULT;
};

// What the body and the footnotes of one document share.
struct Conversion {
  Conversion(const std::vector<ExportImage>& pictures, const PreparedMarkdown& markdown)
      : images(pictures), prepared(markdown) {}

  const std::vector<ExportImage>& images;
  const PreparedMarkdown& prepared;
  DocxDocument document;
  std::map<std::size_t, std::size_t> picture_of_image;  // export image index → picture part
  std::map<std::size_t, std::size_t> footnote_ids;      // footnotes index → footnote id
  std::vector<std::size_t> footnote_of_id;              // id - 1 → footnotes index
  std::optional<std::size_t> bullet_instance;
  std::optional<std::size_t> task_instance;
  HeadingIds heading_ids;
  std::map<std::string, std::string> bookmarks;  // heading id → bookmark name
  std::size_t headings = 0;
  std::optional<DocxError> failure;  // the first failure ends the conversion
};

// The writer's state for one run of the parser (the body, or one footnote).
struct DocxWriter {
  DocxWriter(Conversion& shared, std::vector<Block>& target, std::string_view parsed, bool footnote)
      : conversion(shared), blocks(target), source(parsed), in_footnote(footnote), footnote_mark_pending(footnote) {}

  Conversion& conversion;
  std::vector<Block>& blocks;
  std::string_view source;  // what the parser reads; text pointers point into it
  const bool in_footnote;
  bool footnote_mark_pending;

  std::vector<Run> pending_runs;
  bool text_run_open = false;  // the last pending run came from text and may take more of it
  std::string code_text;
  std::string code_span;  // the text of the open inline code span
  std::string html_text;  // the text of the open HTML block
  std::vector<Container> containers;
  std::optional<OpenTable> table;

  bool in_heading = false;
  unsigned heading_level = 0;
  const char* heading_raw_begin = nullptr;  // the heading's source, as far as its text reaches
  const char* heading_raw_end = nullptr;

  int strong = 0;
  int emphasis = 0;
  int strike = 0;
  int superscript = 0;
  int subscript = 0;
  int html_code = 0;
  bool in_code_block = false;
  bool in_code_span = false;
  bool in_html_block = false;
  bool in_export_image = false;
  std::size_t link = kNoLink;
};

inline const PreparedMarkdown& prepared(const DocxWriter& writer) { return writer.conversion.prepared; }

// markdown_walk_lists.cpp
Container* innermost(DocxWriter& writer, Container::Kind kind);
unsigned count_of(const DocxWriter& writer, Container::Kind kind);
bool innermost_is(const DocxWriter& writer, Container::Kind kind);
ListMembership list_membership(DocxWriter& writer, const Container& item, unsigned level);
void ensure_item_paragraph(DocxWriter& writer);
void enter_list(DocxWriter& writer, bool ordered, std::uint64_t start, char delimiter);
void enter_item(DocxWriter& writer, const MD_BLOCK_LI_DETAIL& detail);
void leave_container(DocxWriter& writer, Container::Kind kind);

// markdown_walk_paragraphs.cpp
void add_block_paragraph(DocxWriter& writer, Paragraph paragraph);
std::string heading_raw_text(const DocxWriter& writer);
Paragraph new_paragraph(DocxWriter& writer);
void emit_line(DocxWriter& writer, std::vector<Run>& line);

// markdown_walk_runs.cpp
Run plain_run(std::string text);
Run code_run(std::string text);
void add_text(DocxWriter& writer, std::string text);
void add_run(DocxWriter& writer, Run run);
void add_break(DocxWriter& writer);
void add_soft_break(DocxWriter& writer);
void apply_inline_tag(DocxWriter& writer, std::string_view html);
void flush_paragraph(DocxWriter& writer);

// markdown_walk_notes.cpp
void write_runs(DocxWriter& writer, std::vector<Run> runs);
bool write_footnotes(Conversion& conversion);

// markdown_walk_blocks.cpp
void settle_alert(DocxWriter& writer);
void read_alert_marker(DocxWriter& writer, std::vector<Run>& runs);
void write_code_block(DocxWriter& writer);
void write_rule(DocxWriter& writer);
void write_html_block(DocxWriter& writer);

// markdown_walk_tables.cpp
void start_table(DocxWriter& writer, const MD_BLOCK_TABLE_DETAIL& detail);
void start_row(DocxWriter& writer);
void start_cell(DocxWriter& writer, MD_ALIGN align);
void end_cell(DocxWriter& writer);
void end_table(DocxWriter& writer);

// markdown_walk_links.cpp
std::string attribute_text(const DocxWriter& writer, const MD_ATTRIBUTE& attribute);
std::size_t link_for(DocxWriter& writer, const std::string& url);
void resolve_internal_links(Conversion& conversion);

// markdown_walk_pictures.cpp
std::optional<std::size_t> export_image_index(std::string_view url, std::size_t image_count);
void place_export_image(DocxWriter& writer, std::size_t index);

// markdown_to_docx.cpp
bool parse_into(DocxWriter& writer);

}  // namespace ferlune::markdown_walk
