// Paragraphs: where a column's line opens a new one (a gap, a change of size or indent, a
// sentence ended short of the margin) and where it carries on the one before (a hanging indent,
// a word hyphen at the line's end), and the joining of their lines, and of a paragraph cut by a
// column's or a page's end. Apart from the blocks, which only ask this file where to cut.

#include "veltrane/structure.hpp"

#include <algorithm>
#include <cmath>

#include "parser/page_structure.hpp"
#include "parser/unicode_text.hpp"

namespace veltrane {

using namespace page_structure;

namespace {

constexpr float MIN_SPACING_FACTOR = 0.6f;  // of the font size, for a spacing sample
constexpr float MAX_SPACING_FACTOR = 2.2f;
constexpr float DEFAULT_SPACING_FACTOR = 1.2f;
// A gap this wide (in ems) between a term and its text is a tab's, far wider than a word space.
constexpr float TERM_GAP_EM = 1.5f;
constexpr float MAX_FIRST_LINE_INDENT = 5;  // ems
constexpr float FULL_LINE_SHARE = 0.8f;     // of the column's width

std::string without_final_hyphen(std::string_view text) {
  std::string trimmed = unicode::trim_white_space(text);
  for (const std::string_view hyphen : {"\u00AD", "\u2010", "-"}) {
    if (trimmed.ends_with(hyphen)) return trimmed.substr(0, trimmed.size() - hyphen.size());
  }
  return trimmed;
}

// Whether a line at the x of a later span of the previous line carries on that line's text: the
// description after a list bullet or an option's name.
bool hangs_under(const StyledLine& previous, float x) {
  for (std::size_t index = 1; index < previous.line.spans.size(); ++index) {
    if (std::abs(previous.line.spans[index].x - x) <= INDENT_TOLERANCE) return true;
  }
  return false;
}

// The x of each span that follows a gap wider than a term's from the span before it.
std::vector<float> starts_after_gaps(const StyledLine& line) {
  std::vector<float> starts;
  const std::vector<TextSpan>& spans = line.line.spans;
  for (std::size_t index = 1; index < spans.size(); ++index) {
    const float gap = spans[index].x - (spans[index - 1].x + spans[index - 1].width);
    if (gap > TERM_GAP_EM * spans[index].font_size) starts.push_back(spans[index].x);
  }
  return starts;
}

// A row of a list of terms under another: both start at one x and go on at one x after a wide
// gap ("f  Regular file" under "d  Directory", a definition's name and its category set flush
// right). Each row stands alone.
bool is_row_under(const StyledLine& previous, const StyledLine& line) {
  if (std::abs(line.line.x - previous.line.x) > INDENT_TOLERANCE) return false;
  const std::vector<float> above = starts_after_gaps(previous);
  for (const float x : starts_after_gaps(line)) {
    if (std::any_of(above.begin(), above.end(), [x](float start) { return std::abs(start - x) <= INDENT_TOLERANCE; })) return true;
  }
  return false;
}

const TextBlock* paragraph_of(const Block& block) {
  const auto* text = std::get_if<TextBlock>(&block);
  if (text == nullptr || text->heading_level || text->list || text->inlines.size() != 1) return nullptr;
  return std::holds_alternative<InlineText>(text->inlines.front()) ? text : nullptr;
}

std::string& paragraph_text(Block& block) {
  return std::get<InlineText>(std::get<TextBlock>(block).inlines.front()).text;
}

}  // namespace

bool page_structure::is_lower_start(std::string_view text) {
  const char32_t first = unicode::first_code_point(text);
  return (first >= 'a' && first <= 'z') || (first >= 0xDF && first <= 0xFF && first != 0xF7);
}

bool page_structure::ends_sentence(std::string_view text) {
  std::u32string points = unicode::code_points(unicode::trim_white_space(text));
  while (!points.empty() && (points.back() == ')' || points.back() == '"' || points.back() == '\'' ||
                             points.back() == 0x201D || points.back() == 0x2019 || points.back() == ']')) {
    points.pop_back();
  }
  if (points.empty()) return true;
  const char32_t last = points.back();
  return last == '.' || last == '!' || last == '?' || last == ':' || last == 0x3002;
}

bool page_structure::ends_with_word_hyphen(std::string_view text) {
  const std::string trimmed = unicode::trim_white_space(text);
  if (trimmed.size() < 2) return false;
  const char last = trimmed.back();
  const char before = trimmed[trimmed.size() - 2];
  const bool letter = (before >= 'a' && before <= 'z') || (before >= 'A' && before <= 'Z');
  return letter && (last == '-' || trimmed.ends_with("\u00AD") || trimmed.ends_with("\u2010"));
}

float page_structure::line_spacing(const std::vector<StyledLine*>& lines, float body_size) {
  std::vector<float> samples;
  for (std::size_t index = 1; index < lines.size(); ++index) {
    const float size = lines[index]->line.font_size;
    const float difference = lines[index - 1]->line.y - lines[index]->line.y;
    if (difference >= MIN_SPACING_FACTOR * size && difference <= MAX_SPACING_FACTOR * size) samples.push_back(difference);
  }
  if (samples.empty()) return DEFAULT_SPACING_FACTOR * body_size;
  std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2), samples.end());
  return samples[samples.size() / 2];
}

bool page_structure::is_full_line(const StyledLine& line, const ColumnText& column) {
  return line.right >= column.left + FULL_LINE_SHARE * (column.right - column.left);
}

bool page_structure::opens_paragraph(const std::vector<StyledLine*>& block, const StyledLine& line, const ColumnText& column, float spacing) {
  const StyledLine& previous = *block.back();
  const StyledLine& first = *block.front();
  if (std::abs(previous.line.font_size - line.line.font_size) > SIZE_CHANGE) return true;
  // A hyphen at the line's end joins across whatever break it seems to make.
  if (ends_with_word_hyphen(previous.text) && is_lower_start(unicode::trim_white_space(line.text))) return false;
  if (previous.line.y - line.line.y > GAP_FACTOR * spacing) return true;
  if (is_row_under(previous, line)) return true;
  const float indent = line.line.x - previous.line.x;
  // A sentence ended on a line short of the column's width was a paragraph's last line.
  if (ends_sentence(previous.text) && !is_full_line(previous, column) && !is_lower_start(unicode::trim_white_space(line.text))) {
    return true;
  }
  if (std::abs(indent) <= INDENT_TOLERANCE) return false;
  // A line set in under a full line that stops mid-sentence carries on its text: the hanging
  // indent of a bibliography's entry or a list item's wrapped text.
  if (indent > 0 && is_full_line(previous, column) && !ends_sentence(previous.text)) return false;
  if (indent > 0) return !hangs_under(previous, line.line.x) && !hangs_under(first, line.line.x);
  // Back to the margin after an indented first line that ran the whole width.
  const bool first_line_indent = block.size() == 1 && -indent <= MAX_FIRST_LINE_INDENT * line.line.font_size &&
                                 is_full_line(previous, column);
  // Back to the text of a hanging first line (a bullet's text below its continuation lines).
  const bool hanging = block.size() > 1 && std::abs(line.line.x - previous.line.x) > INDENT_TOLERANCE &&
                       hangs_under(first, line.line.x);
  return !(first_line_indent || hanging);
}

std::string page_structure::join_paragraph_lines(const std::vector<StyledLine*>& lines) {
  std::string text;
  for (const StyledLine* line : lines) {
    if (text.empty()) {
      text = unicode::trim_white_space(line->text);
    } else {
      text = join_continued(text, line->text);
    }
  }
  return text;
}

bool continues_paragraph(std::string_view previous, std::string_view next) {
  if (previous.empty() || next.empty() || ends_sentence(previous)) return false;
  const std::string trimmed = unicode::trim_white_space(previous);
  return is_lower_start(unicode::trim_white_space(next)) || trimmed.ends_with(",") || ends_with_word_hyphen(trimmed);
}

std::string join_continued(std::string_view previous, std::string_view next) {
  const std::string after = unicode::trim_white_space(next);
  if (ends_with_word_hyphen(previous) && is_lower_start(after)) return without_final_hyphen(previous) + after;
  std::string joined = unicode::trim_white_space(previous);
  if (!joined.empty() && !after.empty()) joined += ' ';
  return joined + after;
}

bool merge_continued(std::vector<Block>& before, std::vector<Block>& after) {
  if (before.empty() || after.empty() || !paragraph_of(before.back()) || !paragraph_of(after.front())) return false;
  std::string& previous = paragraph_text(before.back());
  std::string& next = paragraph_text(after.front());
  if (!continues_paragraph(previous, next)) return false;
  previous = join_continued(previous, next);
  after.erase(after.begin());
  return true;
}

}  // namespace veltrane
