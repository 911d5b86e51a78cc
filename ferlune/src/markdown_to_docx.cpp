// Markdown to a Word document: the parser's events, each handed to the part of the walk that deals
// with it (markdown_walk.hpp names them), and the entry point that walks the body, then the
// footnotes, and packs the document.

#include "ferlune/markdown_to_docx.hpp"

#include <algorithm>

#include <md4c.h>

#include "docx_package.hpp"
#include "heading_anchors.hpp"
#include "html_entities.hpp"
#include "markdown_walk.hpp"
#include "table_delimiters.hpp"

namespace ferlune::markdown_walk {

namespace {

// What GitHub and the preview read besides CommonMark: tables, strike, task lists and bare
// addresses. Footnotes and math are found before parsing (markdown_prepass).
constexpr unsigned kParserFlags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS | MD_FLAG_PERMISSIVEAUTOLINKS;

constexpr std::string_view kInlineCodeFill = "EEEDEA";

// Every block but a paragraph ends the text before it: a tight item's text comes before its
// nested list or code, with the item's marker.
bool ends_text_before(MD_BLOCKTYPE type) {
  // MD_BLOCK_P takes the default too, so the start of a paragraph also flushes whatever text is
  // pending.
  switch (type) {
    case MD_BLOCK_DOC:
    case MD_BLOCK_THEAD:
    case MD_BLOCK_TBODY:
    case MD_BLOCK_TR:
    case MD_BLOCK_TH:
    case MD_BLOCK_TD: return false;
    default: return true;
  }
}

// The order matters: pending text is flushed while the containers are still those it was written
// in. For "- a" with a nested "- b", the tight item sends no paragraph event, so "a" is still
// pending when the inner list opens and has to be written before enter_list changes the
// containers.
int enter_block(MD_BLOCKTYPE type, void* detail, void* context) {
  auto& writer = *static_cast<DocxWriter*>(context);
  if (ends_text_before(type)) flush_paragraph(writer);
  // Runs before the switch so that it sees the container around the new block. After the switch, a
  // quote just pushed would itself be marked as looked at before its first paragraph came.
  if (type != MD_BLOCK_P && type != MD_BLOCK_DOC) settle_alert(writer);
  switch (type) {
    case MD_BLOCK_H:
      writer.in_heading = true;
      writer.heading_level = static_cast<MD_BLOCK_H_DETAIL*>(detail)->level;
      // Cleared so that a heading without text does not keep the range of the heading before it.
      writer.heading_raw_begin = writer.heading_raw_end = nullptr;
      break;
    case MD_BLOCK_QUOTE: writer.containers.push_back({Container::Kind::Quote}); break;
    case MD_BLOCK_CODE:
      writer.in_code_block = true;
      writer.code_text.clear();
      break;
    case MD_BLOCK_HTML:
      writer.in_html_block = true;
      writer.html_text.clear();
      break;
    // A bullet list has no start number or delimiter; these are the defaults of Container.
    case MD_BLOCK_UL: enter_list(writer, false, 1, '.'); break;
    case MD_BLOCK_OL: {
      const auto& ordered = *static_cast<MD_BLOCK_OL_DETAIL*>(detail);
      enter_list(writer, true, ordered.start, ordered.mark_delimiter);
      break;
    }
    case MD_BLOCK_LI: enter_item(writer, *static_cast<MD_BLOCK_LI_DETAIL*>(detail)); break;
    case MD_BLOCK_HR: write_rule(writer); break;
    case MD_BLOCK_TABLE: start_table(writer, *static_cast<MD_BLOCK_TABLE_DETAIL*>(detail)); break;
    case MD_BLOCK_THEAD:
      if (writer.table) writer.table->in_head = true;
      break;
    case MD_BLOCK_TBODY:
      if (writer.table) writer.table->in_head = false;
      break;
    case MD_BLOCK_TR: start_row(writer); break;
    case MD_BLOCK_TH:
    case MD_BLOCK_TD: start_cell(writer, static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align); break;
    default: break;
  }
  return 0;
}

int leave_block(MD_BLOCKTYPE type, void* detail, void* context) {
  auto& writer = *static_cast<DocxWriter*>(context);
  switch (type) {
    case MD_BLOCK_P: flush_paragraph(writer); break;
    case MD_BLOCK_H:
      flush_paragraph(writer);
      // unique() is called for its effect alone, taking the id so that later headings count it as
      // used. Headings inside footnotes take none.
      if (writer.in_heading) {
        // An empty heading still takes its id, as in the preview.
        if (!writer.in_footnote) writer.conversion.heading_ids.unique(heading_slug(heading_raw_text(writer)));
        writer.in_heading = false;
      }
      break;
    case MD_BLOCK_QUOTE:
      flush_paragraph(writer);
      leave_container(writer, Container::Kind::Quote);
      break;
    case MD_BLOCK_LI:
      flush_paragraph(writer);
      // Comes after the flush, which may have written the item's paragraph, and before
      // leave_container, since the item's state goes with its container.
      ensure_item_paragraph(writer);
      leave_container(writer, Container::Kind::Item);
      break;
    case MD_BLOCK_UL:
    case MD_BLOCK_OL:
      flush_paragraph(writer);
      leave_container(writer, Container::Kind::List);
      break;
    case MD_BLOCK_CODE: write_code_block(writer); break;
    case MD_BLOCK_HTML: write_html_block(writer); break;
    case MD_BLOCK_TH:
    case MD_BLOCK_TD: end_cell(writer); break;
    case MD_BLOCK_THEAD:
      if (writer.table) writer.table->in_head = false;
      break;
    case MD_BLOCK_TABLE: end_table(writer); break;
    default: break;
  }
  return 0;
}

// A picture that stays text changes no formatting: its description joins the text around it.
bool changes_runs(MD_SPANTYPE type) { return type != MD_SPAN_IMG; }

// Formatting is counted, not flagged, because spans nest: in "*a _b_ c*" emphasis goes 1, 2, 1, so
// "c" is still emphasised. Closing text_run_open makes the text after the change start a run of
// its own.
int enter_span(MD_SPANTYPE type, void* detail, void* context) {
  auto& writer = *static_cast<DocxWriter*>(context);
  if (changes_runs(type)) writer.text_run_open = false;
  switch (type) {
    case MD_SPAN_EM: ++writer.emphasis; break;
    case MD_SPAN_STRONG: ++writer.strong; break;
    case MD_SPAN_DEL: ++writer.strike; break;
    case MD_SPAN_CODE:
      writer.in_code_span = true;
      writer.code_span.clear();
      break;
    case MD_SPAN_A:
      writer.link = link_for(writer, attribute_text(writer, static_cast<MD_SPAN_A_DETAIL*>(detail)->href));
      break;
    case MD_SPAN_IMG: {
      const std::string url = attribute_text(writer, static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src);
      // An address that names no export image places nothing, and the description then arrives in
      // on_text as ordinary text.
      if (const auto index = export_image_index(url, writer.conversion.images.size())) {
        place_export_image(writer, *index);
        // A nonzero return makes md_parse stop. The error itself stays in conversion.failure,
        // where parse_into looks for it.
        if (writer.conversion.failure) return 1;
      }
      break;
    }
    default: break;
  }
  return 0;
}

int leave_span(MD_SPANTYPE type, void* detail, void* context) {
  auto& writer = *static_cast<DocxWriter*>(context);
  if (changes_runs(type)) writer.text_run_open = false;
  switch (type) {
    // Held at zero because a count of -1 would cancel the next opening: it would only bring the
    // count back to 0, and that text would stay plain.
    case MD_SPAN_EM: writer.emphasis = std::max(0, writer.emphasis - 1); break;
    case MD_SPAN_STRONG: writer.strong = std::max(0, writer.strong - 1); break;
    case MD_SPAN_DEL: writer.strike = std::max(0, writer.strike - 1); break;
    case MD_SPAN_CODE: {
      writer.in_code_span = false;
      // Markers are restored in the joined text, so one that arrived in two pieces is still found
      // whole. The run takes the open link, so code inside a link stays part of it.
      Run run = code_run(restore_markers(writer.code_span, prepared(writer)));
      run.fill = kInlineCodeFill;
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

// Where the heading's source reaches, for its id.
void note_heading_source(DocxWriter& writer, const MD_CHAR* data, MD_SIZE size) {
  // md4c can pass text that lies outside the source, such as the empty string it gives for a null
  // character; such pointers must not widen the range.
  if (!writer.in_heading || data < writer.source.data() || data + size > writer.source.data() + writer.source.size()) {
    return;
  }
  // The start is set once and the end moves with each piece, so markup between pieces is kept and
  // markup at the edges is not: "# a *b* c" gives "a *b* c", but "# *a* b" gives "a* b".
  if (!writer.heading_raw_begin) writer.heading_raw_begin = data;
  writer.heading_raw_end = data + size;
}

int on_text(MD_TEXTTYPE type, const MD_CHAR* data, MD_SIZE size, void* context) {
  auto& writer = *static_cast<DocxWriter*>(context);
  const std::string_view text(data, size);
  if (type != MD_TEXT_BR && type != MD_TEXT_SOFTBR) note_heading_source(writer, data, size);
  if (writer.in_code_span) {
    // One run per span: the span arrives as several pieces (and its line ends as breaks).
    if (type == MD_TEXT_NULLCHAR) append_code_point(writer.code_span, 0);
    else if (type == MD_TEXT_BR || type == MD_TEXT_SOFTBR) writer.code_span += ' ';
    else writer.code_span += text;
    return 0;
  }
  // Tested before the switch because the pieces of an HTML block are also MD_TEXT_HTML and would
  // be taken for inline tags there.
  if (writer.in_html_block) {
    writer.html_text += text;
    return 0;
  }
  switch (type) {
    case MD_TEXT_BR: add_break(writer); return 0;
    case MD_TEXT_SOFTBR: add_soft_break(writer); return 0;
    case MD_TEXT_HTML: apply_inline_tag(writer, text); return 0;
    default: break;
  }
  // The description of a placed picture is dropped here, though note_heading_source has already
  // counted it towards a heading's id.
  if (writer.in_export_image) return 0;
  std::string piece;
  if (type == MD_TEXT_ENTITY) append_decoded_entity(piece, text);
  else if (type == MD_TEXT_NULLCHAR) append_code_point(piece, 0);
  else piece.assign(text);
  if (writer.in_code_block) writer.code_text += piece;
  else add_text(writer, std::move(piece));
  return 0;
}

}  // namespace

// Parses `markdown` into `writer`; false when a picture failed.
bool parse_into(DocxWriter& writer) {
  MD_PARSER parser{};
  parser.abi_version = 0;
  parser.flags = kParserFlags;
  parser.enter_block = enter_block;
  parser.leave_block = leave_block;
  parser.enter_span = enter_span;
  parser.leave_span = leave_span;
  parser.text = on_text;
  // The result is not read: a callback that stops the parser has set conversion.failure first.
  md_parse(writer.source.data(), static_cast<MD_SIZE>(writer.source.size()), &parser, &writer);
  if (writer.conversion.failure) return false;
  // Writes text still pending after the last event; failure is tested again because this step
  // writes too.
  flush_paragraph(writer);
  return !writer.conversion.failure;
}

}  // namespace ferlune::markdown_walk

namespace ferlune {

using namespace markdown_walk;

// prepared and source must outlive the walk: the conversion holds a reference to the first, and
// the body's writer a view of the second, with raw pointers into it.
Result<std::string, DocxError> markdown_to_docx(std::string_view markdown, const std::vector<ExportImage>& images) {
  const PreparedMarkdown prepared = prepare_markdown(markdown);
  const std::string source = widen_short_table_delimiters(prepared.text);
  Conversion conversion(images, prepared);
  DocxWriter body(conversion, conversion.document.body, source, false);
  // Footnotes are walked only if the body succeeded. The dereference relies on both functions
  // returning false only when failure is set.
  if (!parse_into(body) || !write_footnotes(conversion)) return fail(std::move(*conversion.failure));
  // Waits until all headings have been walked, since a link may point to a heading further down.
  resolve_internal_links(conversion);
  return write_docx_package(conversion.document);
}

}  // namespace ferlune
