// A new paragraph placed as its surroundings say (a table cell, a heading and its bookmark, a list
// item's marker or indent, a quote's or an alert's bar, a footnote's number), and where a finished
// paragraph goes. Apart from the runs because this is the one place a block's look is decided.

#include "markdown_walk.hpp"

#include <algorithm>

#include "docx_styles.hpp"
#include "heading_anchors.hpp"

namespace ferlune::markdown_walk {

namespace {

constexpr int kBlockQuoteIndentTwips = 720;  // per quote level

constexpr std::string_view kUncheckedBox = "\u2610 ";
constexpr std::string_view kCheckedBox = "\u2612 ";

constexpr std::string_view kAlertFill = "F3F2EF";    // the preview's alert background
constexpr std::string_view kQuoteBar = "5B6ABF";     // the preview's accent
constexpr std::string_view kQuoteFill = "EFF0F9";    // its light accent on a white page

}  // namespace

void add_block_paragraph(DocxWriter& writer, Paragraph paragraph) {
  if (writer.table && !writer.table->table.rows.empty() && !writer.table->table.rows.back().cells.empty()) {
    writer.table->table.rows.back().cells.back().paragraphs.push_back(std::move(paragraph));
  } else {
    writer.blocks.emplace_back(std::move(paragraph));
  }
}

namespace {

Paragraph::Align cell_alignment(MD_ALIGN align) {
  switch (align) {
    case MD_ALIGN_LEFT: return Paragraph::Align::Left;
    case MD_ALIGN_CENTER: return Paragraph::Align::Center;
    case MD_ALIGN_RIGHT: return Paragraph::Align::Right;
    default: return Paragraph::Align::Default;
  }
}

}  // namespace

// The heading's inline source as the preview reads it: from its first text to the end of its
// last line, without a closing sequence of "#".
std::string heading_raw_text(const DocxWriter& writer) {
  if (!writer.heading_raw_begin) return {};
  const std::size_t begin = static_cast<std::size_t>(writer.heading_raw_begin - writer.source.data());
  std::size_t end = writer.source.find('\n', static_cast<std::size_t>(writer.heading_raw_end - writer.source.data()));
  if (end == std::string_view::npos) end = writer.source.size();
  std::string_view raw = writer.source.substr(begin, end - begin);
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\r')) raw.remove_suffix(1);
  if (raw.ends_with('#')) {
    std::string_view without = raw;
    while (without.ends_with('#')) without.remove_suffix(1);
    if (without.empty() || without.ends_with(' ') || without.ends_with('\t')) raw = without;
  }
  return restore_markers(raw, prepared(writer));
}

namespace {

// The heading's id as the preview makes it, and a bookmark for links to it.
std::string heading_bookmark_for(DocxWriter& writer) {
  Conversion& conversion = writer.conversion;
  const std::string id = conversion.heading_ids.unique(heading_slug(heading_raw_text(writer)));
  std::string bookmark = heading_bookmark(++conversion.headings, id);
  conversion.bookmarks.emplace(id, bookmark);
  return bookmark;
}

}  // namespace

// A new paragraph placed as its surroundings say: heading style and bookmark, list marker (on
// the first paragraph of an item) or continuation indent, the bar of a quote or alert, the
// footnote's style and number.
Paragraph new_paragraph(DocxWriter& writer) {
  Paragraph paragraph;
  if (writer.table) {
    paragraph.tight = true;
    paragraph.align = cell_alignment(writer.table->cell_align);
    return paragraph;
  }
  if (writer.in_heading) {
    paragraph.style = heading_style(writer.heading_level);
    if (!writer.in_footnote) paragraph.bookmark = heading_bookmark_for(writer);
    writer.in_heading = false;
  }
  int indent = static_cast<int>(count_of(writer, Container::Kind::Quote)) * kBlockQuoteIndentTwips;
  if (const unsigned lists = count_of(writer, Container::Kind::List); lists > 0) {
    const unsigned level = std::min(lists - 1, kListLevels - 1);
    indent += static_cast<int>(level + 1) * kListIndentTwips;
    Container* item = innermost(writer, Container::Kind::Item);
    if (item && !item->marked) {
      paragraph.list = list_membership(writer, *item, level);
      paragraph.hanging_twips = kListHangingTwips;
      item->marked = true;
      if (item->task) paragraph.runs.push_back(plain_run(std::string(item->checked ? kCheckedBox : kUncheckedBox)));
    }
    if (paragraph.style.empty() && !innermost_is(writer, Container::Kind::Quote)) paragraph.style = kListParagraphStyle;
  }
  paragraph.indent_twips = indent;
  if (const Container* quote = innermost(writer, Container::Kind::Quote)) {
    paragraph.border_color = quote->alert ? kAlerts[*quote->alert].color : kQuoteBar;
    paragraph.fill = quote->alert ? kAlertFill : kQuoteFill;
    if (paragraph.style.empty() && innermost_is(writer, Container::Kind::Quote)) {
      paragraph.style = quote->alert ? kAlertStyle : kQuoteStyle;
    }
  }
  if (writer.in_footnote) {
    if (paragraph.style.empty()) paragraph.style = kFootnoteTextStyle;
    if (writer.footnote_mark_pending) {
      Run mark;
      mark.kind = Run::Kind::FootnoteMark;
      paragraph.runs.insert(paragraph.runs.begin(), {mark, plain_run(" ")});
      writer.footnote_mark_pending = false;
    }
  }
  return paragraph;
}

void emit_line(DocxWriter& writer, std::vector<Run>& line) {
  if (line.empty()) return;
  Paragraph paragraph = new_paragraph(writer);
  for (Run& run : line) paragraph.runs.push_back(std::move(run));
  line.clear();
  add_block_paragraph(writer, std::move(paragraph));
}

}  // namespace ferlune::markdown_walk
