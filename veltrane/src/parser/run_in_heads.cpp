// Run-in heads: a paragraph's bold opening words that name a part, made lines of their own so
// that the outline matches them and the styles rank them like any heading. Apart from the
// headings because it changes the columns' lines, before any heading is looked for.

#include <cmath>
#include <map>
#include <set>

#include <unicode/uchar.h>

#include "parser/page_structure.hpp"
#include "parser/unicode_text.hpp"

namespace veltrane {

using namespace page_structure;

namespace {

// A paragraph may open with its heading on its first line, in bold, the text following in the
// body face: "A note on the setting  Lorem ipsum ...". Such a head is a few words at most; one
// ending in a colon or a comma leads into its sentence ("Note: ...") rather than naming a part.
constexpr std::size_t MAX_RUN_IN_HEAD_WORDS = 8;
// Without an outline to name them, a document's run-in heads are told by their style's coming
// back: one bold phrase opening one paragraph is emphasis.
constexpr std::size_t MIN_RUN_IN_HEADS = 2;

std::size_t word_count(std::string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  for (const char c : text) {
    const bool space = c == ' ';
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

// The number of the line's leading bold spans that make a run-in head, or 0. The line must open
// a paragraph: the column's first, after a gap or a line of another kind, or after a sentence's end.
std::size_t run_in_head_spans(const StyledLine& line, const StyledLine* previous, const StyledLine* next, float spacing) {
  const std::vector<TextSpan>& spans = line.line.spans;
  if (line.kind != LineKind::Body || spans.size() < 2) return 0;
  if (previous != nullptr && previous->kind == LineKind::Body && previous->line.y - line.line.y <= GAP_FACTOR * spacing &&
      !ends_sentence(previous->text)) {
    return 0;
  }
  std::size_t count = 0;
  while (count < spans.size() && is_bold_span(spans[count])) ++count;
  if (count == 0 || count == spans.size() || spans[count].font_size < spans[count - 1].font_size - SIZE_CHANGE) return 0;
  const std::vector<TextSpan> lead(spans.begin(), spans.begin() + static_cast<std::ptrdiff_t>(count));
  const std::vector<TextSpan> rest(spans.begin() + static_cast<std::ptrdiff_t>(count), spans.end());
  const std::string head = unicode::trim_white_space(join_line_spans(lead));
  // A head starts with a capital or a section number; an option's name ("-c, --create") with
  // its description on the same line does not.
  const UChar32 first = static_cast<UChar32>(unicode::first_code_point(head));
  if (!u_isalnum(first) || !has_letter(head) || is_lower_start(head) || word_count(head) > MAX_RUN_IN_HEAD_WORDS) return 0;
  if (head.ends_with(":") || head.ends_with(",") || head.ends_with(";")) return 0;
  const StyledLine after = styled_line(build_text_line(rest));
  // The paragraph's next line goes back to the head's start; one set in at the text's start
  // makes the bold a tag hanging out of an indented paragraph.
  if (next != nullptr && next->kind == LineKind::Body && line.line.y - next->line.y <= GAP_FACTOR * spacing &&
      std::abs(next->line.x - after.line.x) <= INDENT_TOLERANCE) {
    return 0;
  }
  return has_letter(after.text) && after.bold_share < BOLD_LINE_SHARE ? count : 0;
}

struct RunInHead {
  std::size_t page, column, line, spans;
  StyledLine lead;
};

}  // namespace

// Makes each run-in head a line of its own before the line's text, so that it can be matched
// with the outline and levelled like any heading. The text keeps the line's start: it reads on
// into the paragraph's next lines as the whole line did.
void page_structure::split_run_in_heads(std::vector<PageText>& pages, const DocumentStyle& style, const std::optional<std::vector<OutlineItem>>& outline) {
  if (style.bold_body) return;
  const bool named = outline && !outline->empty();
  std::set<std::string> titles;
  if (named) {
    std::vector<FlatOutlineItem> items;
    flatten(*outline, 1, items);
    for (const FlatOutlineItem& item : items) {
      titles.insert(item.key);
      titles.insert(without_section_number(item.key));
    }
  }
  std::vector<RunInHead> heads;
  std::map<HeadingStyle, std::size_t> styles;
  for (std::size_t page = 0; page < pages.size(); ++page) {
    for (std::size_t column = 0; column < pages[page].columns.size(); ++column) {
      ColumnText& text = pages[page].columns[column];
      const float spacing = line_spacing(kept_lines(text), style.body_size);
      const StyledLine* previous = nullptr;
      for (std::size_t index = 0; index < text.lines.size(); ++index) {
        const StyledLine& line = text.lines[index];
        if (line.kind == LineKind::Running) continue;
        const StyledLine* next = index + 1 < text.lines.size() ? &text.lines[index + 1] : nullptr;
        if (const std::size_t count = run_in_head_spans(line, previous, next, spacing)) {
          const std::vector<TextSpan> lead(line.line.spans.begin(), line.line.spans.begin() + static_cast<std::ptrdiff_t>(count));
          StyledLine head = styled_line(build_text_line(lead));
          const std::string key = comparison_key(head.text);
          if (!named || titles.contains(key) || titles.contains(without_section_number(key))) {
            ++styles[style_of(head)];
            heads.push_back({page, column, index, count, std::move(head)});
          }
        }
        previous = &line;
      }
    }
  }
  // From the last, so that the places of those before stay right.
  for (auto head = heads.rbegin(); head != heads.rend(); ++head) {
    std::vector<StyledLine>& lines = pages[head->page].columns[head->column].lines;
    if (!named && styles[style_of(head->lead)] < MIN_RUN_IN_HEADS) continue;
    const StyledLine line = lines[head->line];
    const std::vector<TextSpan>& spans = line.line.spans;
    StyledLine lead = std::move(head->lead);
    StyledLine rest = styled_line(build_text_line({spans.begin() + static_cast<std::ptrdiff_t>(head->spans), spans.end()}));
    rest.line.x = line.line.x;
    lead.indented = rest.indented = line.indented;
    lead.run_in = true;
    lines[head->line] = std::move(rest);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(head->line), std::move(lead));
  }
}

}  // namespace veltrane
