/*
 * Turns Markdown into the bytes of a Word package in one pass of the md4c parser. The parser's
 * callbacks share one DocxWriter: spans switch format flags, text collects as pending runs, and
 * the end of a block makes those runs a paragraph in the body or in the open table cell. Code
 * blocks, code spans and tables are gathered apart and written when they close. A picture that
 * cannot be prepared stops the parse, and its error is returned in place of a document.
 */
#include "commands/import_export/markdown_to_docx.hpp"

#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include <md4c.h>

#include "commands/import_export/docx_document.hpp"
#include "commands/import_export/docx_package.hpp"
#include "commands/import_export/export_picture.hpp"
#include "commands/import_export/html_entities.hpp"
#include "commands/import_export/table_delimiters.hpp"
#include "commands/import_export/xml_text.hpp"

namespace tessoly {
namespace {

// Footnotes, smart punctuation, attributes, metadata and math stay ordinary text.
constexpr unsigned kParserFlags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS;

// Twips are twentieths of a point: 720 indents by half an inch, 360 by a quarter.
constexpr int kListIndentTwips = 720;
constexpr int kBlockQuoteIndentTwips = 720;
constexpr int kCodeIndentTwips = 360;
// Counted in half points, so code is set at 10 points.
constexpr int kCodeSizeHalfPoints = 20;
constexpr int kRuleLength = 50;
constexpr const char* kRuleCharacter = "\u2500";
constexpr const char* kRuleColor = "999999";
constexpr const char* kCodeBlockStyle = "CodeBlock";
constexpr std::string_view kExportImagePrefix = "export-image-";
constexpr std::int64_t kEmuPerCssPixel = 9525;  // 914,400 per inch at 96 pixels per inch
// The largest extent the drawing schema allows; a larger one makes word processors call the
// whole file damaged (a box of 4,294,967,295 px is 40,907,973,484,875 EMU).
constexpr std::int64_t kMaxExtentEmu = 27'273'042'316'900;

// One entry per list now open, pushed when the list starts and popped when it ends, so the number
// of entries is the nesting depth. next_number is what the coming item of an ordered list will
// show.
struct OpenList {
  bool ordered = false;
  std::uint64_t next_number = 1;
  char delimiter = '.';
};

// in_head does two jobs: rows started while it is set are header rows, and text added meanwhile is
// bold.
struct OpenTable {
  Table table;
  bool in_head = false;
};

// The writer's state for one call; see the event handlers below for how each field moves.
struct DocxWriter {
  explicit DocxWriter(const std::vector<ExportImage>& pictures) : images(pictures) {}

  // Held by reference, so the caller's vector must outlive the writer.
  const std::vector<ExportImage>& images;
  DocxDocument document;
  // Runs of the paragraph being built, in reading order. flush_paragraph and end_cell take them
  // and leave this empty.
  std::vector<Run> pending_runs;
  // The open code block's text, cut into lines once the block ends.
  std::string code_text;
  std::string code_span;  // the text of the open inline code span
  std::vector<OpenList> lists;
  bool in_heading = false;
  unsigned heading_level = 0;
  bool bold = false;
  bool italic = false;
  bool strike = false;
  bool in_code_block = false;
  bool in_code_span = false;
  bool in_block_quote = false;
  bool in_export_image = false;
  // The open link's place in document.link_targets, counted from 1, or kNoLink outside a link.
  std::size_t link = kNoLink;
  // Set from the start of a table to its end. The last cell of its last row is the one being
  // filled.
  std::optional<OpenTable> table;
  std::map<std::size_t, std::size_t> picture_of_image;  // export image index → picture part
  std::optional<AppError> failure;                       // the first failure ends the parse
  bool text_run_open = false;  // the last pending run came from text and may take more of it

  std::size_t list_depth() const { return lists.size(); }
};

// --- where paragraphs go ---------------------------------------------------------------

void add_paragraph(DocxWriter& writer, Paragraph paragraph) {
  // Until a row and a cell exist there is nothing in the table to hold a paragraph, so it goes to
  // the body.
  if (writer.table && !writer.table->table.rows.empty() && !writer.table->table.rows.back().cells.empty()) {
    writer.table->table.rows.back().cells.back().paragraphs.push_back(std::move(paragraph));
  } else {
    writer.document.body.emplace_back(std::move(paragraph));
  }
}

// Makes one paragraph of the pending runs. With none pending it does nothing, so handlers may call
// it at any block edge without leaving empty paragraphs behind.
void flush_paragraph(DocxWriter& writer) {
  if (writer.pending_runs.empty()) return;
  Paragraph paragraph;
  paragraph.runs = std::move(writer.pending_runs);
  // A moved-from vector has unspecified content, so it is cleared before new runs are added.
  writer.pending_runs.clear();
  writer.text_run_open = false;
  if (writer.in_heading) {
    paragraph.style = "Heading" + std::to_string(writer.heading_level);
    writer.in_heading = false;
  }
  // The list indent wins over the quote indent and grows with depth: a list inside a list gives 2
  // × 720 = 1,440 twips.
  if (writer.list_depth() > 0) paragraph.indent_twips = static_cast<int>(writer.list_depth()) * kListIndentTwips;
  else if (writer.in_block_quote) paragraph.indent_twips = kBlockQuoteIndentTwips;
  add_paragraph(writer, std::move(paragraph));
}

// --- runs ------------------------------------------------------------------------------

Run text_run(const DocxWriter& writer, std::string text) {
  Run run;
  // Characters that XML cannot carry are dealt with here, before the text reaches the document.
  run.text = xml_safe_text(text);
  run.bold = writer.bold || (writer.table && writer.table->in_head);
  run.italic = writer.italic;
  run.strike = writer.strike;
  run.link = writer.link;
  return run;
}

void add_text(DocxWriter& writer, std::string text) {
  // Neighbouring pieces of one text (the parser splits it at entities) join into one run.
  Run run = text_run(writer, std::move(text));
  // Markers, breaks and code spans enter through add_run, which clears text_run_open. The
  // comparison below does not look at code_font or kind, so without this flag the words after a
  // code span would be joined to the code. Pieces such as AT, the ampersand entity and T do join,
  // into one run.
  if (writer.text_run_open && !writer.pending_runs.empty()) {
    Run& last = writer.pending_runs.back();
    if (last.bold == run.bold && last.italic == run.italic && last.strike == run.strike && last.link == run.link) {
      last.text += run.text;
      return;
    }
  }
  writer.pending_runs.push_back(std::move(run));
  writer.text_run_open = true;
}

void add_run(DocxWriter& writer, Run run) {
  writer.pending_runs.push_back(std::move(run));
  writer.text_run_open = false;
}

// The text skips xml_safe_text, so callers must pass characters XML allows; here these are list
// markers and a single space.
void add_plain_run(DocxWriter& writer, std::string text) {
  Run run;
  run.text = std::move(text);
  run.link = writer.link;
  add_run(writer, std::move(run));
}

void add_break(DocxWriter& writer) {
  Run run;
  run.kind = Run::Kind::Break;
  // The break carries the open link, so it belongs to the same link as the text around it.
  run.link = writer.link;
  add_run(writer, std::move(run));
}

// --- attributes (URLs) -----------------------------------------------------------------

std::string attribute_text(const MD_ATTRIBUTE& attribute) {
  std::string out;
  // The offsets have one entry more than the types, and that last entry equals the size, which
  // ends the loop. For a, an ampersand entity of five characters and b, the offsets are 0, 1, 6
  // and 7.
  for (std::size_t piece = 0; attribute.substr_offsets[piece] < attribute.size; ++piece) {
    const std::string_view text(attribute.text + attribute.substr_offsets[piece],
                                attribute.substr_offsets[piece + 1] - attribute.substr_offsets[piece]);
    switch (attribute.substr_types[piece]) {
      case MD_TEXT_ENTITY: append_decoded_entity(out, text); break;
      case MD_TEXT_NULLCHAR: append_code_point(out, 0); break;
      default: out += text; break;
    }
  }
  return out;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A link target as a valid URI: the characters no URI may hold are percent-encoded (readers
// built on strict URI parsers refuse the whole package over one of them).
std::string uri_target(std::string_view url) {
  // Printable ASCII that a URI may not hold; spaces, control characters and bytes from 0x7F up are
  // caught by the range tests below.
  static constexpr std::string_view kNotInUri = "<>\"{}|\\^`";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (std::size_t at = 0; at < url.size(); ++at) {
    const auto byte = static_cast<unsigned char>(url[at]);
    // A percent sign before two hex digits is taken as an escape already made and kept: a%20b
    // stays as it is, while 50% becomes 50%25.
    const bool stray_percent =
        byte == '%' && !(at + 2 < url.size() && is_hex_digit(url[at + 1]) && is_hex_digit(url[at + 2]));
    // The first hash starts the fragment and stays; a later one is encoded, so a#b#c becomes
    // a#b%23c.
    const bool second_hash = byte == '#' && url.find('#') < at;  // a fragment holds no "#"
    if (byte <= 0x20 || byte >= 0x7F || kNotInUri.find(static_cast<char>(byte)) != std::string_view::npos ||
        stray_percent || second_hash) {
      out += '%';
      // The high four bits, then the low four. A space, 0x20, gives %20; a letter of two UTF-8
      // bytes gives two such groups.
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

// The picture index of an export image URL, when the URL is one.
std::optional<std::size_t> export_image_index(std::string_view url, std::size_t image_count) {
  if (!url.starts_with(kExportImagePrefix)) return std::nullopt;
  std::string_view rest = url.substr(kExportImagePrefix.size());
  // from_chars accepts no plus sign, so one is taken off first: export-image-+2 means the same as
  // export-image-2.
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::uint64_t index = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), index);
  // The whole rest must be digits. export-image-2.png stops at the dot and is refused, as is a
  // number too large for 64 bits.
  if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  // An index past the end is not an error. With 3 pictures, export-image-3 is treated like an
  // ordinary image address, and its alt text stays as text.
  if (index >= image_count) return std::nullopt;
  return static_cast<std::size_t>(index);
}

// --- pictures --------------------------------------------------------------------------

// `length` × `numerator` / `denominator` without overflow.
std::int64_t scaled(std::int64_t length, std::int64_t numerator, std::int64_t denominator) {
  // The product is taken in 128 bits because two lengths near kMaxExtentEmu multiply to far more
  // than 64 bits hold. The division then cuts off any fraction.
  return static_cast<std::int64_t>(static_cast<__int128>(length) * numerator / denominator);
}

// The extent of picture `image` in EMU: its box at 9,525 EMU per CSS pixel, scaled down to the
// text column when wider (and to the schema's limit when taller), aspect kept.
std::pair<std::int64_t, std::int64_t> picture_extent(const ExportImage& image) {
  // Widened before multiplying, as the product can exceed 32 bits. A box 100 pixels wide gives
  // 952,500 EMU.
  std::int64_t width = static_cast<std::int64_t>(image.width) * kEmuPerCssPixel;
  std::int64_t height = static_cast<std::int64_t>(image.height) * kEmuPerCssPixel;
  if (width > kTextWidthEmu) {
    height = scaled(height, kTextWidthEmu, width);
    width = kTextWidthEmu;
  }
  // Tested after the width, on the height already scaled. This step can only make the width
  // smaller, so the text column limit still holds.
  if (height > kMaxExtentEmu) {
    width = scaled(width, kMaxExtentEmu, height);
    height = kMaxExtentEmu;
  }
  return {width, height};
}

void place_export_image(DocxWriter& writer, std::size_t index) {
  // A picture used several times is prepared and stored once; later uses find its part in the map.
  auto part = writer.picture_of_image.find(index);
  if (part == writer.picture_of_image.end()) {
    auto png = export_picture_png(writer.images[index]);
    if (!png) {
      // Failing here, before anything is flushed or added, lets enter_span see the failure and
      // stop the parse.
      writer.failure = std::move(png.error());
      return;
    }
    writer.document.pictures.push_back({std::move(*png)});
    part = writer.picture_of_image.emplace(index, writer.document.pictures.size() - 1).first;
  }
  // The picture gets a paragraph of its own, so text before it is closed off first and text after
  // it starts another.
  flush_paragraph(writer);
  Run run;
  run.kind = Run::Kind::Picture;
  run.picture = part->second;
  std::tie(run.width_emu, run.height_emu) = picture_extent(writer.images[index]);
  Paragraph paragraph;
  paragraph.runs.push_back(std::move(run));
  add_paragraph(writer, std::move(paragraph));
  // Makes on_text skip the ordinary alt text until the image span ends.
  writer.in_export_image = true;
}

// --- code blocks -----------------------------------------------------------------------

void write_code_lines(DocxWriter& writer) {
  writer.in_code_block = false;
  const std::string text = std::move(writer.code_text);
  writer.code_text.clear();
  std::size_t begin = 0;
  // One paragraph per line, empty lines included: a, an empty line and b, each ended by a line
  // feed, give three paragraphs. The feed that ends the last line starts no further one.
  while (begin < text.size()) {
    std::size_t feed = text.find('\n', begin);
    if (feed == std::string::npos) feed = text.size();  // the piece after the last line feed
    std::size_t end = feed;
    // Drops the carriage return of a CRLF line end. Testing end against begin first keeps an empty
    // line from looking at the character before it.
    if (end > begin && text[end - 1] == '\r') --end;
    Run run;
    run.text = xml_safe_text(std::string_view(text).substr(begin, end - begin));
    run.code_font = true;
    run.size_half_points = kCodeSizeHalfPoints;
    Paragraph paragraph;
    paragraph.style = kCodeBlockStyle;
    paragraph.indent_twips = kCodeIndentTwips;
    paragraph.runs.push_back(std::move(run));
    add_paragraph(writer, std::move(paragraph));
    begin = feed + 1;
  }
}

// --- tables ----------------------------------------------------------------------------

Paragraph::Align cell_alignment(MD_ALIGN align) {
  switch (align) {
    case MD_ALIGN_LEFT: return Paragraph::Align::Left;
    case MD_ALIGN_CENTER: return Paragraph::Align::Center;
    case MD_ALIGN_RIGHT: return Paragraph::Align::Right;
    // Columns whose delimiter names no side keep the default alignment.
    default: return Paragraph::Align::Default;
  }
}

void start_table(DocxWriter& writer, const MD_BLOCK_TABLE_DETAIL& detail) {
  // The item text of an enclosing tight list item comes before the table, not inside it.
  flush_paragraph(writer);
  writer.table.emplace();
  writer.table->table.columns = detail.col_count;
}

void start_row(DocxWriter& writer) {
  if (!writer.table) return;
  TableRow row;
  row.header = writer.table->in_head;
  writer.table->table.rows.push_back(std::move(row));
}

void start_cell(DocxWriter& writer) {
  if (!writer.table || writer.table->table.rows.empty()) return;
  writer.table->table.rows.back().cells.emplace_back();
}

// Ends a cell: its runs become its paragraph, aligned as its column says.
void end_cell(DocxWriter& writer, MD_ALIGN align) {
  // end_cell reaches for the last row and its last cell, so both must exist; calling back() on an
  // empty vector is undefined.
  if (!writer.table || writer.table->table.rows.empty() || writer.table->table.rows.back().cells.empty()) return;
  Paragraph paragraph;
  paragraph.runs = std::move(writer.pending_runs);
  writer.pending_runs.clear();
  writer.text_run_open = false;
  paragraph.align = cell_alignment(align);
  paragraph.tight = true;
  auto& cell = writer.table->table.rows.back().cells.back();
  // Text makes a paragraph even after a picture, and an empty cell still gets one.
  if (!paragraph.runs.empty() || cell.paragraphs.empty()) {
    cell.paragraphs.push_back(std::move(paragraph));
  } else {
    // Only a picture's paragraphs: they take the column's alignment.
    for (auto& existing : cell.paragraphs) existing.align = paragraph.align;
  }
}

// Every row gets the header's number of cells, each with at least one paragraph.
void end_table(DocxWriter& writer) {
  if (!writer.table) return;
  Table table = std::move(writer.table->table);
  // Cleared before the table is placed, so the paragraphs that follow go to the body again.
  writer.table.reset();
  if (table.columns == 0 && !table.rows.empty()) table.columns = table.rows.front().cells.size();
  for (TableRow& row : table.rows) {
    // Short rows are filled up and long ones cut: with 3 columns, a row of 2 cells gains an empty
    // one and a row of 4 loses its last.
    row.cells.resize(table.columns);
    for (TableCell& cell : row.cells) {
      // Cells that resize added have no paragraph yet, and WordprocessingML requires a cell to
      // hold at least one.
      if (cell.paragraphs.empty()) {
        Paragraph empty;
        empty.tight = true;
        cell.paragraphs.push_back(std::move(empty));
      }
    }
  }
  if (table.columns == 0) return;
  // Word joins tables that touch into one; an empty paragraph keeps them apart.
  if (!writer.document.body.empty() && std::holds_alternative<Table>(writer.document.body.back())) {
    writer.document.body.emplace_back(Paragraph{});
  }
  writer.document.body.emplace_back(std::move(table));
}

// Matches these exact spellings; a tag with attributes is not taken as a break.
bool is_line_break_tag(std::string_view html) {
  return html == "<br>" || html == "<br/>" || html == "<br />" || html == "<BR>" || html == "<BR/>" || html == "<BR />";
}

// --- the parser's events ---------------------------------------------------------------

std::string list_marker(const DocxWriter& writer, const MD_BLOCK_LI_DETAIL& detail) {
  // The item's own list is already on the stack, so depth 1 is the outermost. The marker is
  // written as plain text: the third item of an ordered list inside another, counting from 1 with
  // a dot, gets two spaces and then 3. before its text.
  std::string marker = writer.list_depth() < 2 ? "" : "  ";
  if (!writer.lists.empty() && writer.lists.back().ordered) {
    marker += std::to_string(writer.lists.back().next_number);
    marker += writer.lists.back().delimiter;
    marker += ' ';
  } else {
    marker += writer.list_depth() < 2 ? "\u2022 " : "\u25E6 ";
  }
  // md4c passes the character between the brackets: a space gives an empty box, an x a ticked one.
  if (detail.is_task) marker += detail.task_mark == ' ' ? "\u2610 " : "\u2611 ";
  return marker;
}

// Opens the state a block needs. Returning 0 tells the parser to go on.
int enter_block(MD_BLOCKTYPE type, void* detail, void* context) {
  auto& writer = *static_cast<DocxWriter*>(context);
  switch (type) {
    case MD_BLOCK_H:
      writer.in_heading = true;
      writer.heading_level = static_cast<MD_BLOCK_H_DETAIL*>(detail)->level;
      break;
    case MD_BLOCK_QUOTE: writer.in_block_quote = true; break;
    case MD_BLOCK_CODE:
      writer.in_code_block = true;
      writer.code_text.clear();
      break;
    case MD_BLOCK_UL: writer.lists.push_back({}); break;
    case MD_BLOCK_OL: {
      const auto& ordered = *static_cast<MD_BLOCK_OL_DETAIL*>(detail);
      writer.lists.push_back({true, ordered.start, ordered.mark_delimiter});
      break;
    }
    case MD_BLOCK_LI:
      // The marker waits among the pending runs, so it opens the same paragraph as the item's
      // text. It is built before the count below moves on, which lets the first item show the
      // list's start number.
      add_plain_run(writer, list_marker(writer, *static_cast<MD_BLOCK_LI_DETAIL*>(detail)));
      if (!writer.lists.empty()) ++writer.lists.back().next_number;
      break;
    case MD_BLOCK_HR:
      // Text still pending belongs above the rule, so it is placed first.
      flush_paragraph(writer);
      {
        Run run;
        for (int i = 0; i < kRuleLength; ++i) run.text += kRuleCharacter;
        run.color = kRuleColor;
        Paragraph paragraph;
        paragraph.runs.push_back(std::move(run));
        add_paragraph(writer, std::move(paragraph));
      }
      break;
    case MD_BLOCK_TABLE: start_table(writer, *static_cast<MD_BLOCK_TABLE_DETAIL*>(detail)); break;
    case MD_BLOCK_THEAD:
      if (writer.table) writer.table->in_head = true;
      break;
    case MD_BLOCK_TBODY:
      if (writer.table) writer.table->in_head = false;
      break;
    case MD_BLOCK_TR: start_row(writer); break;
    case MD_BLOCK_TH:
    case MD_BLOCK_TD: start_cell(writer); break;
    default: break;
  }
  return 0;
}

int leave_block(MD_BLOCKTYPE type, void* detail, void* context) {
  auto& writer = *static_cast<DocxWriter*>(context);
  switch (type) {
    // Text of a tight list item comes without a paragraph block, so the item's end places it. In a
    // loose item the paragraph's end has done that already, and the second flush finds nothing.
    case MD_BLOCK_P:
    case MD_BLOCK_LI: flush_paragraph(writer); break;
    case MD_BLOCK_H:
      flush_paragraph(writer);
      // An empty heading has no runs, so flush_paragraph returns before clearing the flag; left
      // set, it would style the next paragraph as a heading.
      writer.in_heading = false;
      break;
    case MD_BLOCK_QUOTE: writer.in_block_quote = false; break;
    case MD_BLOCK_CODE: write_code_lines(writer); break;
    case MD_BLOCK_UL:
    case MD_BLOCK_OL:
      if (!writer.lists.empty()) writer.lists.pop_back();
      break;
    case MD_BLOCK_TH:
    // md4c gives header cells the same detail type as body cells, so one cast serves both.
    case MD_BLOCK_TD: end_cell(writer, static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align); break;
    case MD_BLOCK_THEAD:
      if (writer.table) writer.table->in_head = false;
      break;
    case MD_BLOCK_TABLE: end_table(writer); break;
    default: break;
  }
  return 0;
}

int enter_span(MD_SPANTYPE type, void* detail, void* context) {
  auto& writer = *static_cast<DocxWriter*>(context);
  switch (type) {
    case MD_SPAN_EM: writer.italic = true; break;
    case MD_SPAN_STRONG: writer.bold = true; break;
    case MD_SPAN_DEL: writer.strike = true; break;
    case MD_SPAN_CODE:
      writer.in_code_span = true;
      writer.code_span.clear();
      break;
    case MD_SPAN_A: {
      const std::string url = attribute_text(static_cast<MD_SPAN_A_DETAIL*>(detail)->href);
      // A link into the document itself has no target outside it; its text stays.
      if (url.empty() || url.front() == '#') break;
      writer.document.link_targets.push_back(uri_target(url));
      // Taken after the push, so the size is the new target's place counted from 1. Runs made
      // until the link ends copy this number.
      writer.link = writer.document.link_targets.size();
      break;
    }
    case MD_SPAN_IMG: {
      const std::string url = attribute_text(static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src);
      // For any other address nothing is placed, and the alt text then arrives in on_text as
      // ordinary text.
      if (const auto index = export_image_index(url, writer.images.size())) {
        place_export_image(writer, *index);
        // A value other than 0 makes md_parse stop; markdown_to_docx then reads the reason from
        // failure.
        if (writer.failure) return 1;
      }
      break;
    }
    default: break;
  }
  return 0;
}

int leave_span(MD_SPANTYPE type, void* detail, void* context) {
  auto& writer = *static_cast<DocxWriter*>(context);
  switch (type) {
    case MD_SPAN_EM: writer.italic = false; break;
    case MD_SPAN_STRONG: writer.bold = false; break;
    case MD_SPAN_DEL: writer.strike = false; break;
    case MD_SPAN_CODE: {
      writer.in_code_span = false;
      Run run;
      // The whole span is made safe for XML at once, after its pieces have been joined.
      run.text = xml_safe_text(writer.code_span);
      run.code_font = true;
      run.link = writer.link;
      add_run(writer, std::move(run));
      break;
    }
    case MD_SPAN_A: writer.link = kNoLink; break;
    case MD_SPAN_IMG: writer.in_export_image = false; break;
    default: break;
  }
  return 0;
}

int on_text(MD_TEXTTYPE type, const MD_CHAR* data, MD_SIZE size, void* context) {
  auto& writer = *static_cast<DocxWriter*>(context);
  const std::string_view text(data, size);
  // Tested before the types below, so a line end inside code becomes a space in the code run and
  // not a break.
  if (writer.in_code_span) {
    // One run per span: the span arrives as several pieces (and its line ends as breaks).
    if (type == MD_TEXT_NULLCHAR) append_code_point(writer.code_span, 0);
    else if (type == MD_TEXT_BR || type == MD_TEXT_SOFTBR) writer.code_span += ' ';
    else writer.code_span += text;
    return 0;
  }
  switch (type) {
    case MD_TEXT_BR: add_break(writer); return 0;
    case MD_TEXT_SOFTBR: add_plain_run(writer, " "); return 0;
    case MD_TEXT_HTML:
      // A Markdown table row is one source line, so this tag is how a cell gets a second one.
      // Other raw HTML is left out of the document.
      if (writer.table && !writer.in_code_block && is_line_break_tag(text)) add_break(writer);
      return 0;
    default: break;
  }
  if (writer.in_export_image) return 0;
  std::string piece;
  if (type == MD_TEXT_ENTITY) append_decoded_entity(piece, text);
  else if (type == MD_TEXT_NULLCHAR) append_code_point(piece, 0);
  else piece.assign(text);
  // Code waits for write_code_lines, since a piece need not be a whole line.
  if (writer.in_code_block) writer.code_text += piece;
  else add_text(writer, std::move(piece));
  return 0;
}

}  // namespace

Result<std::string, AppError> markdown_to_docx(std::string_view markdown, const std::vector<ExportImage>& images) {
  // The parser hands out views into this string, so it must live until md_parse returns; the
  // handlers copy what they keep.
  const std::string source = widen_short_table_delimiters(markdown);
  DocxWriter writer(images);
  MD_PARSER parser{};
  parser.abi_version = 0;
  parser.flags = kParserFlags;
  parser.enter_block = enter_block;
  parser.leave_block = leave_block;
  parser.enter_span = enter_span;
  parser.leave_span = leave_span;
  parser.text = on_text;
  md_parse(source.data(), static_cast<MD_SIZE>(source.size()), &parser, &writer);
  // Checked before the package is written, so a document cut off in the middle is not returned.
  if (writer.failure) return fail(std::move(*writer.failure));
  // Places runs that no block end has taken.
  flush_paragraph(writer);
  return write_docx_package(writer.document);
}

}  // namespace tessoly
