// Code listings: their text laid out in character cells (indentation, inner spacing and blank
// lines kept), and the listings set in the text face that only their numbered lines and signs of
// code give away. Apart from the paragraphs because a listing's lines are never joined.

#include <algorithm>
#include <cmath>

#include "parser/page_structure.hpp"
#include "parser/unicode_text.hpp"

namespace veltrane {

using namespace page_structure;

namespace {

constexpr std::size_t MAX_CODE_BLANK_LINES = 2;
// A listing set in the text face: this many lines numbered one after another, at least this
// share of their characters the signs of code (prose has a few per cent, mostly not these).
constexpr std::size_t MIN_NUMBERED_LISTING_LINES = 3;
constexpr std::size_t MAX_LINE_NUMBER_DIGITS = 5;
constexpr float CODE_SIGN_SHARE = 0.08f;

float character_width(const StyledLine& line) {
  for (const TextSpan& span : line.line.spans) {
    const std::size_t count = unicode::code_point_count(span.text);
    if (span.monospace && span.width > 0 && count > 0) return span.width / static_cast<float>(count);
  }
  return line.line.font_size * 0.6f;
}

std::size_t columns_for(float distance, float width) {
  if (!(distance > 0) || !(width > 0)) return 0;
  return static_cast<std::size_t>(std::lround(distance / width));
}

// The line's number when it opens with one set apart as its own span, as a listing numbers its
// lines in the margin; a number alone stands for an empty line of the listing.
std::optional<long> listing_line_number(const StyledLine& line) {
  const std::string first = unicode::trim_white_space(line.line.spans.front().text);
  if (first.empty() || first.size() > MAX_LINE_NUMBER_DIGITS ||
      !std::all_of(first.begin(), first.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::stol(first);
}

// The share of a text's visible characters that are the operators and brackets of code.
std::pair<std::size_t, std::size_t> code_signs(std::string_view text) {
  static constexpr std::u32string_view SIGNS = U"{}[]();=<>*/+-&|^%!#\u02C6\u2217";
  std::size_t signs = 0, visible = 0;
  for (const char32_t c : unicode::code_points(text)) {
    if (unicode::is_white_space(c)) continue;
    ++visible;
    if (SIGNS.find(c) != std::u32string_view::npos) ++signs;
  }
  return {signs, visible};
}

}  // namespace

// The listing's lines with their indentation and inner spacing in character cells.
std::string page_structure::code_text(const std::vector<StyledLine*>& lines, float spacing) {
  float left = lines.front()->line.x;
  for (const StyledLine* line : lines) left = std::min(left, line->line.x);
  std::string text;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const StyledLine& line = *lines[index];
    const float width = character_width(line);
    if (index > 0) {
      const float gap = lines[index - 1]->line.y - line.line.y;
      const std::size_t blank = std::min(MAX_CODE_BLANK_LINES, columns_for(gap, spacing) > 1 ? columns_for(gap, spacing) - 1 : 0);
      text += std::string(1 + blank, '\n');
    }
    std::string row(columns_for(line.line.x - left, width), ' ');
    for (std::size_t span = 0; span < line.line.spans.size(); ++span) {
      const TextSpan& current = line.line.spans[span];
      if (span > 0) {
        const TextSpan& before = line.line.spans[span - 1];
        const float gap = current.x - (before.x + before.width);
        std::size_t spaces = columns_for(gap, width);
        if (spaces == 0 && gap > 0.3f * width) spaces = 1;
        if (!row.ends_with(' ') && !current.text.starts_with(' ')) row += std::string(spaces, ' ');
      }
      row += current.text;
    }
    while (row.ends_with(' ')) row.pop_back();
    text += row;
  }
  return text;
}

// Runs of lines numbered one after another whose text reads as code (brackets, operators and
// semicolons far more often than prose has them): a listing set in the text face, which its
// pitch does not give away.
void page_structure::mark_numbered_listings(ColumnText& column) {
  std::vector<StyledLine*> run;
  std::optional<long> last;
  const auto close_run = [&] {
    std::size_t signs = 0, visible = 0;
    for (const StyledLine* line : run) {
      const auto [line_signs, line_visible] = code_signs(line->text);
      signs += line_signs;
      visible += line_visible;
    }
    if (run.size() >= MIN_NUMBERED_LISTING_LINES && static_cast<float>(signs) >= CODE_SIGN_SHARE * static_cast<float>(visible)) {
      for (StyledLine* line : run) line->kind = LineKind::Code;
    }
    run.clear();
    last.reset();
  };
  for (StyledLine& line : column.lines) {
    if (line.kind == LineKind::Running) continue;
    const std::optional<long> number = line.kind == LineKind::Body || line.kind == LineKind::Code ? listing_line_number(line) : std::nullopt;
    if (!number || (last && *number != *last + 1)) close_run();
    if (!number) continue;
    run.push_back(&line);
    last = number;
  }
  close_run();
}

}  // namespace veltrane
