// Styled lines and columns, the document's style, and a page's blocks grouped from its lines:
// the measures every other step reads and the assembly of what they marked. The steps that mark
// lines live beside it, one duty a file (see parser/page_structure.hpp).

#include "veltrane/structure.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "parser/page_structure.hpp"
#include "parser/unicode_text.hpp"

namespace veltrane {

using namespace page_structure;

namespace {

// Above this share of bold body-size text, bold says nothing about headings.
constexpr float BOLD_BODY_SHARE = 0.3f;
// Blocks.
constexpr float HEADING_LINE_GAP = 1.8f;  // of the heading's size, between its lines
// At a spacing of 12 points the limit is 31.2, so one blank line (a gap of 24) stays inside the
// listing and two (36) split it.
constexpr float CODE_GAP_FACTOR = 2.6f;   // of the line spacing, inside one listing
// The column's full lines end here or further: a few long lines past the margin do not count.
constexpr float RIGHT_MARGIN_QUANTILE = 0.9f;

// Lowers ASCII letters only, so the result does not hang on the locale. A name that merely
// contains "bold" is not matched here; for those is_bold_span relies on the span's own flag.
bool is_bold_font_name(const std::string& name) {
  std::string lowered = name;
  for (char& c : lowered) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // TeX's bold extended faces and URW's Medium (the bold of their Times) carry no "bold".
  static constexpr std::string_view PARTS[] = {"cmbx", "cmssbx", "sfbx", "ecbx", "lmroman10-bold", "-medi", "demi"};
  // Searching anywhere in the name lets a subset prefix through: "ABCDEF+CMBX10" still matches
  // "cmbx".
  return std::any_of(std::begin(PARTS), std::end(PARTS), [&](std::string_view part) { return lowered.find(part) != std::string::npos; });
}

// Counts code points, not bytes, so accented or non-Latin text does not weigh more than ASCII in
// the shares and counts built on it.
std::size_t visible_characters(std::string_view text) {
  std::size_t count = 0;
  for (const char32_t c : unicode::code_points(text)) count += unicode::is_white_space(c) ? 0 : 1;
  return count;
}

// TeX draws "≠" as a negation slash before the "=": the slash combines with the sign after it.
std::string with_negations_after(std::string text) {
  const std::string slash = "\u0338";
  for (std::size_t at = text.find(slash); at != std::string::npos; at = text.find(slash, at + slash.size())) {
    const std::size_t next = at + slash.size();
    // A slash that ends the text has no sign to combine with and stays where it is.
    if (next >= text.size()) break;
    std::size_t length = 1;
    while (next + length < text.size() && (static_cast<unsigned char>(text[next + length]) & 0xC0) == 0x80) ++length;
    const std::string sign = text.substr(next, length);
    text.replace(at, slash.size() + length, sign + slash);
    // Moves to the slash's new place, so that the next search starts behind it. In "a", slash,
    // "=b" the slash goes from byte 1 to byte 2 and the search resumes at 4; otherwise the same
    // slash would be found again and carried to the end of the text.
    at += length;
  }
  return text;
}

// The x where most of the lines' characters start, to the point.
float most_common_start(const std::vector<StyledLine>& lines) {
  // The map is ordered, so on a tie the leftmost start wins. The lines must not be empty, since
  // most_counted dereferences the largest entry.
  std::map<long, std::size_t> characters_at;
  for (const StyledLine& line : lines) characters_at[std::lround(line.line.x)] += line.characters;
  return static_cast<float>(most_counted(characters_at));
}

bool same_heading(const StyledLine& previous, const StyledLine& line) {
  if (previous.kind != LineKind::Heading || line.kind != LineKind::Heading || previous.level != line.level) return false;
  if (previous.outline_item != line.outline_item) return false;
  if (style_of(previous) != style_of(line)) return false;
  // y falls down the page, so the difference is the drop to the next line: at 14 points, lines up
  // to 25.2 apart are still one heading.
  return previous.line.y - line.line.y <= HEADING_LINE_GAP * line.line.font_size;
}

// The lines of each block: a heading's lines, a listing, one entry, or a paragraph.
std::vector<std::vector<StyledLine*>> group_blocks(const std::vector<StyledLine*>& lines, const ColumnText& column, float spacing) {
  std::vector<std::vector<StyledLine*>> blocks;
  for (StyledLine* line : lines) {
    bool opens = blocks.empty();
    if (!opens) {
      const std::vector<StyledLine*>& block = blocks.back();
      const StyledLine& previous = *block.back();
      // A change of kind is tested first, so the branches below can take both lines to be of one
      // kind.
      if (previous.kind != line->kind) opens = true;
      else if (line->kind == LineKind::Heading) opens = !same_heading(previous, *line);
      else if (line->kind == LineKind::Entry) opens = true;
      else if (line->kind == LineKind::Code) opens = previous.line.y - line->line.y > CODE_GAP_FACTOR * spacing;
      else opens = opens_paragraph(block, *line, column, spacing);
    }
    if (opens) blocks.emplace_back();
    blocks.back().push_back(line);
  }
  return blocks;
}

// The group is never empty and holds a single kind, so its first line decides for all of it. An
// entry is always alone in its group, which is why its first line's text is enough.
Block block_of(const std::vector<StyledLine*>& lines, float spacing) {
  const StyledLine& first = *lines.front();
  switch (first.kind) {
    // A heading whose level was left at 0 becomes level 1.
    case LineKind::Heading: return heading_block(join_paragraph_lines(lines), std::max<std::uint8_t>(1, first.level));
    case LineKind::Code: return CodeBlock{code_text(lines, spacing)};
    case LineKind::Entry: return entry_block(entry_text(first.text));
    case LineKind::Body:
    case LineKind::Running: break;
  }
  return plain_text_block(join_paragraph_lines(lines));
}

// Only text and code can be blank: a table never is, nor is text holding any inline element other
// than a plain run. A text block with no inlines counts as blank.
bool is_blank_text(const Block& block) {
  const auto* text = std::get_if<TextBlock>(&block);
  if (text == nullptr) {
    const auto* code = std::get_if<CodeBlock>(&block);
    return code != nullptr && unicode::trim_white_space(code->text).empty();
  }
  for (const InlineElement& element : text->inlines) {
    const auto* run = std::get_if<InlineText>(&element);
    if (run == nullptr || !unicode::trim_white_space(run->text).empty()) return false;
  }
  return true;
}

}  // namespace

bool page_structure::is_bold_span(const TextSpan& span) { return span.bold || is_bold_font_name(span.font_name); }

// Rounds to half points, so 9.96 and 10.1 both give 10. Sizes that differ by rounding noise share
// a map key and can be compared with ==.
float page_structure::size_key(float size) { return std::round(size * 2) / 2; }

bool page_structure::is_larger_than_body(float size, const DocumentStyle& style) {
  return size >= style.body_size + HEADING_SIZE_GAIN && size >= style.body_size * HEADING_SIZE_RATIO;
}

// The pointers lead into column.lines and hold only while that vector is neither resized nor moved
// from.
std::vector<StyledLine*> page_structure::kept_lines(ColumnText& column) {
  std::vector<StyledLine*> kept;
  for (StyledLine& line : column.lines) {
    if (line.kind != LineKind::Running) kept.push_back(&line);
  }
  return kept;
}

StyledLine styled_line(TextLine line) {
  StyledLine styled;
  styled.text = with_negations_after(join_line_spans(line.spans));
  std::size_t bold = 0, monospace = 0;
  for (const TextSpan& span : line.spans) {
    const std::size_t count = visible_characters(span.text);
    styled.characters += count;
    if (is_bold_span(span)) bold += count;
    if (span.monospace) monospace += count;
    styled.right = std::max(styled.right, span.x + span.width);
  }
  // A line of white space alone keeps its default shares instead of dividing by zero.
  if (styled.characters > 0) {
    styled.bold_share = static_cast<float>(bold) / static_cast<float>(styled.characters);
    styled.monospace_share = static_cast<float>(monospace) / static_cast<float>(styled.characters);
  }
  // Moved last, because the text and the counts above are read from its spans.
  styled.line = std::move(line);
  return styled;
}

ColumnText column_text(std::vector<TextLine> lines, std::vector<PlacedBlock> tables) {
  ColumnText column;
  column.tables = std::move(tables);
  std::vector<float> rights;
  for (TextLine& line : lines) {
    column.lines.push_back(styled_line(std::move(line)));
    rights.push_back(column.lines.back().right);
  }
  if (!column.lines.empty()) {
    column.left = column.lines.front().line.x;
    for (const StyledLine& line : column.lines) column.left = std::min(column.left, line.line.x);
    std::sort(rights.begin(), rights.end());
    // With 20 lines the index is 17, the third furthest right end, so two overlong lines do not
    // shift the margin.
    column.right = rights[static_cast<std::size_t>(RIGHT_MARGIN_QUANTILE * static_cast<float>(rights.size() - 1))];
    column.body_left = most_common_start(column.lines);
    // Needs a second pass, since the left edge is known only once every line has been seen.
    for (StyledLine& line : column.lines) line.indented = line.line.x > column.left + MARGIN_TOLERANCE;
  }
  return column;
}

// Works in two passes: the body size must be known before the share of bold can be measured among
// lines of that size alone. Without any lines the style keeps its defaults.
DocumentStyle measure_style(const std::vector<PageText>& pages) {
  std::map<float, std::size_t> by_size;
  std::size_t all = 0, monospace = 0;
  for_each_line(pages, [&](const StyledLine& line, const ColumnText&) {
    by_size[size_key(line.line.font_size)] += line.characters;
    all += line.characters;
    monospace += static_cast<std::size_t>(line.monospace_share * static_cast<float>(line.characters));
  });
  DocumentStyle style;
  if (by_size.empty()) return style;
  style.body_size = most_counted(by_size);
  style.monospace_body = static_cast<float>(monospace) > MONOSPACE_BODY_SHARE * static_cast<float>(all);
  std::size_t body = 0, bold = 0;
  for_each_line(pages, [&](const StyledLine& line, const ColumnText&) {
    if (size_key(line.line.font_size) != style.body_size) return;
    body += line.characters;
    bold += static_cast<std::size_t>(line.bold_share * static_cast<float>(line.characters));
  });
  style.bold_body = static_cast<float>(bold) > BOLD_BODY_SHARE * static_cast<float>(body);
  return style;
}

std::vector<Block> page_structure_blocks(PageText& page, const DocumentStyle& style) {
  std::vector<Block> blocks;
  for (ColumnText& column : page.columns) {
    const std::vector<StyledLine*> lines = kept_lines(column);
    const float spacing = line_spacing(lines, style.body_size);
    // Takes the tables out of the column, so a page can be turned into blocks only once.
    std::vector<PlacedBlock> elements = std::move(column.tables);
    const bool has_tables = !elements.empty();
    for (const std::vector<StyledLine*>& group : group_blocks(lines, column, spacing)) {
      Block block = block_of(group, spacing);
      if (is_blank_text(block)) continue;
      elements.push_back({group.front()->line.y, std::move(block)});
    }
    if (has_tables) {
      // Higher on the page comes first. The sort is stable and tables were added first, so a table
      // precedes text at the same height. Without tables the lines keep the order they came in.
      std::stable_sort(elements.begin(), elements.end(), [](const PlacedBlock& a, const PlacedBlock& b) { return a.y > b.y; });
    }
    std::vector<Block> column_blocks;
    for (PlacedBlock& element : elements) column_blocks.push_back(std::move(element.block));
    // Must run before the column's blocks are appended: if the previous column stopped
    // mid-paragraph, the first block here is joined to its last one and removed from
    // column_blocks. Joining across pages is left to the caller.
    merge_continued(blocks, column_blocks);
    for (Block& block : column_blocks) blocks.push_back(std::move(block));
  }
  return blocks;
}

}  // namespace veltrane
