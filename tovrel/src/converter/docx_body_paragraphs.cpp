// Paragraphs and their runs: a paragraph's kind (heading, list item, code line) from its style,
// outline level and numbering, its runs' emphasis, and the bookmarks it holds. Apart from the walk
// because this is where a paragraph becomes Markdown, in the body or in a table cell.

#include "converter/docx_body_walker.hpp"

#include <algorithm>

#include "converter/docx_style_ids.hpp"
#include "converter/unicode_text.hpp"

namespace tovrel {

using namespace docx_body;

namespace {

void append_cell_paragraph(std::string& cell, std::string_view paragraph, bool cell_has_paragraph) {
  if (cell_has_paragraph && !paragraph.empty()) cell += ' ';
  cell += text::trim_whitespace(paragraph);
}

}  // namespace

void BodyWalker::start_paragraph() {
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

void BodyWalker::set_paragraph_style(std::string_view style_id) {
  ParagraphState& p = paragraph_;
  const auto found = styles_.paragraph.find(style_id);
  p.style = found == styles_.paragraph.end() ? nullptr : &found->second;
  std::optional<std::uint8_t> level = heading_level_in_style_id(style_id);
  if (!level && p.style != nullptr) level = p.style->heading_level;
  if (level) p.heading_level = std::clamp<std::uint8_t>(*level, 1, DEEPEST_MARKDOWN_HEADING);
}

// A heading by its style or outline level, whatever its numbering; then a list item by its own
// or its style's numbering; then a code line by its style.
ParagraphKind BodyWalker::paragraph_kind() const {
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

void BodyWalker::finish_paragraph() {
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
void BodyWalker::place_bookmarks(std::string& markdown, const ParagraphKind& kind) {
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

void BodyWalker::start_run() {
  paragraph_.in_run = true;
  paragraph_.bold.reset();
  paragraph_.italic.reset();
  paragraph_.run_style = nullptr;
}

void BodyWalker::end_run() {
  paragraph_.in_run = false;
  paragraph_.in_text = false;
  paragraph_.in_instruction = false;
  paragraph_.bold.reset();
  paragraph_.italic.reset();
  paragraph_.run_style = nullptr;
}

}  // namespace tovrel
