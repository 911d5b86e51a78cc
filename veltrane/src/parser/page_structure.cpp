#include "veltrane/structure.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

#include <unicode/uchar.h>

#include "parser/unicode_text.hpp"

namespace veltrane {
namespace {

// --- measures of lines ------------------------------------------------------------------------

// A heading is larger than the body by at least this much, in points and as a share.
constexpr float HEADING_SIZE_GAIN = 0.9f;
constexpr float HEADING_SIZE_RATIO = 1.08f;
// Body-size headings (man pages' NAME, ms's .SH) are bold throughout, at the margin, and short.
constexpr float BOLD_LINE_SHARE = 0.9f;
constexpr float MARGIN_TOLERANCE = 3;
constexpr std::size_t MAX_BOLD_HEADING_CHARACTERS = 80;
constexpr std::size_t MAX_HEADING_CHARACTERS = 160;
// Above this share of bold body-size text, bold says nothing about headings.
constexpr float BOLD_BODY_SHARE = 0.3f;
constexpr std::uint8_t MAX_HEADING_LEVEL = 6;
// Lines are listings when nearly all their characters are fixed-pitch, unless most of the
// document is (a plain-text file set in a typewriter font).
constexpr float CODE_LINE_SHARE = 0.85f;
constexpr float MONOSPACE_BODY_SHARE = 0.5f;
// Running headers and footers: among a page's outermost lines, on at least this many pages.
constexpr std::size_t RUNNING_LINES_PER_EDGE = 2;
constexpr std::size_t MIN_RUNNING_PAGES = 3;
constexpr float RUNNING_Y_STEP = 3;
// Index entries: runs of short lines each ending in a page number.
constexpr std::size_t MIN_INDEX_RUN = 3;
constexpr float SHORT_LINE_SHARE = 0.75f;
constexpr std::size_t MIN_LEADER_DOTS = 3;
// Paragraphs.
constexpr float GAP_FACTOR = 1.25f;            // of the column's line spacing
constexpr float MIN_SPACING_FACTOR = 0.6f;     // of the font size, for a spacing sample
constexpr float MAX_SPACING_FACTOR = 2.2f;
constexpr float DEFAULT_SPACING_FACTOR = 1.2f;
constexpr float INDENT_TOLERANCE = 2.5f;       // points
// A gap this wide (in ems) between a term and its text is a tab's, far wider than a word space.
constexpr float TERM_GAP_EM = 1.5f;
constexpr float MAX_FIRST_LINE_INDENT = 5;     // ems
constexpr float FULL_LINE_SHARE = 0.8f;        // of the column's width
constexpr float SIZE_CHANGE = 1.0f;
constexpr float HEADING_LINE_GAP = 1.8f;       // of the heading's size, between its lines
constexpr float CODE_GAP_FACTOR = 2.6f;        // of the line spacing, inside one listing
constexpr std::size_t MAX_CODE_BLANK_LINES = 2;
// A listing set in the text face: this many lines numbered one after another, at least this
// share of their characters the signs of code (prose has a few per cent, mostly not these).
constexpr std::size_t MIN_NUMBERED_LISTING_LINES = 3;
constexpr std::size_t MAX_LINE_NUMBER_DIGITS = 5;
constexpr float CODE_SIGN_SHARE = 0.08f;
// The column's full lines end here or further: a few long lines past the margin do not count.
constexpr float RIGHT_MARGIN_QUANTILE = 0.9f;

bool is_bold_font_name(const std::string& name) {
  std::string lowered = name;
  for (char& c : lowered) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // TeX's bold extended faces and URW's Medium (the bold of their Times) carry no "bold".
  static constexpr std::string_view PARTS[] = {"cmbx", "cmssbx", "sfbx", "ecbx", "lmroman10-bold", "-medi", "demi"};
  return std::any_of(std::begin(PARTS), std::end(PARTS), [&](std::string_view part) { return lowered.find(part) != std::string::npos; });
}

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
    if (next >= text.size()) break;
    std::size_t length = 1;
    while (next + length < text.size() && (static_cast<unsigned char>(text[next + length]) & 0xC0) == 0x80) ++length;
    const std::string sign = text.substr(next, length);
    text.replace(at, slash.size() + length, sign + slash);
    at += length;
  }
  return text;
}

bool is_lower_start(std::string_view text) {
  const char32_t first = unicode::first_code_point(text);
  return (first >= 'a' && first <= 'z') || (first >= 0xDF && first <= 0xFF && first != 0xF7);
}

bool ends_sentence(std::string_view text) {
  std::u32string points = unicode::code_points(unicode::trim_white_space(text));
  while (!points.empty() && (points.back() == ')' || points.back() == '"' || points.back() == '\'' ||
                             points.back() == 0x201D || points.back() == 0x2019 || points.back() == ']')) {
    points.pop_back();
  }
  if (points.empty()) return true;
  const char32_t last = points.back();
  return last == '.' || last == '!' || last == '?' || last == ':' || last == 0x3002;
}

bool ends_with_word_hyphen(std::string_view text) {
  const std::string trimmed = unicode::trim_white_space(text);
  if (trimmed.size() < 2) return false;
  const char last = trimmed.back();
  const char before = trimmed[trimmed.size() - 2];
  const bool letter = (before >= 'a' && before <= 'z') || (before >= 'A' && before <= 'Z');
  return letter && (last == '-' || trimmed.ends_with("\u00AD") || trimmed.ends_with("\u2010"));
}

std::string without_final_hyphen(std::string_view text) {
  std::string trimmed = unicode::trim_white_space(text);
  for (const std::string_view hyphen : {"\u00AD", "\u2010", "-"}) {
    if (trimmed.ends_with(hyphen)) return trimmed.substr(0, trimmed.size() - hyphen.size());
  }
  return trimmed;
}

// Lower-case letters and digits only: how a title is compared with the lines of the pages. An
// outline writes "'" where the page sets "’", and dashes and quotes differ the same way.
std::string comparison_key(std::string_view text) {
  std::string key;
  for (const char32_t c : unicode::code_points(text)) {
    if (u_isalnum(static_cast<UChar32>(c))) unicode::append_utf8(key, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
  }
  return key;
}

// The key without a leading section number ("21asn1syntax" for "2.1 ASN.1 syntax" stays as is:
// only digits followed by a letter are taken off, and only when something is left).
std::string without_section_number(const std::string& key) {
  std::size_t digits = 0;
  while (digits < key.size() && key[digits] >= '0' && key[digits] <= '9') ++digits;
  if (digits == 0 || digits == key.size()) return key;
  return key.substr(digits);
}

// "term, 12", "term 12, 40": a line ending in a page number.
bool ends_with_page_number(std::string_view text) {
  const std::string trimmed = unicode::trim_white_space(text);
  std::size_t end = trimmed.size();
  std::size_t digits = 0;
  while (end > 0 && trimmed[end - 1] >= '0' && trimmed[end - 1] <= '9') {
    --end;
    ++digits;
  }
  return digits > 0 && digits <= 4 && end > 0 && (trimmed[end - 1] == ' ' || trimmed[end - 1] == ',');
}

// Digits as one sign and white space squeezed: a running line keeps its key from page to page.
std::string running_key(std::string_view text, float y) {
  std::string key;
  bool in_number = false;
  for (const char c : unicode::trim_white_space(text)) {
    const bool digit = c >= '0' && c <= '9';
    if (digit && !in_number) key += '#';
    if (!digit && c != ' ') key += c;
    in_number = digit;
  }
  // A page number in roman numerals is a number too.
  const bool roman = !key.empty() && key.find_first_not_of("ivxlcdm-\u2013#") == std::string::npos;
  if (roman) key = "#";
  return key + "@" + std::to_string(static_cast<long>(std::lround(y / RUNNING_Y_STEP)));
}

std::optional<long> roman_value(std::string_view letters) {
  static constexpr std::pair<char, long> VALUES[] = {{'i', 1}, {'v', 5}, {'x', 10}, {'l', 50}, {'c', 100}, {'d', 500}, {'m', 1000}};
  long total = 0, previous = 0;
  for (auto it = letters.rbegin(); it != letters.rend(); ++it) {
    const auto found = std::find_if(std::begin(VALUES), std::end(VALUES), [&](const auto& entry) { return entry.first == *it; });
    if (found == std::end(VALUES)) return std::nullopt;
    total += found->second < previous ? -found->second : found->second;
    previous = std::max(previous, found->second);
  }
  return letters.empty() ? std::nullopt : std::optional<long>(total);
}

// The first number of the line (a line of roman numerals alone is one), or none.
std::optional<long> first_number(std::string_view text) {
  const std::string trimmed = unicode::trim_white_space(text);
  const std::size_t digit = trimmed.find_first_of("0123456789");
  if (digit != std::string::npos) {
    long value = 0;
    for (std::size_t at = digit; at < trimmed.size() && trimmed[at] >= '0' && trimmed[at] <= '9' && value < 1'000'000; ++at) {
      value = value * 10 + (trimmed[at] - '0');
    }
    return value;
  }
  std::string letters;
  for (const char c : trimmed) {
    if (c != '-' && c != ' ') letters += c;
  }
  return roman_value(letters);
}

// How a line recurs over the pages: with the same text, or with a number that follows the
// page numbers ("- 12 -" on page 14, "- 13 -" on page 15). Numbers that do not follow the pages
// ("HEADING1", "HEADING11" at the top of pages 2 and 3) make no running line.
std::vector<std::string> recurrence_keys(const StyledLine& line, std::uint32_t page_number) {
  const std::string key = running_key(line.text, line.line.y);
  std::vector<std::string> keys{key + "=" + unicode::trim_white_space(line.text)};
  if (const std::optional<long> number = first_number(line.text)) {
    keys.push_back(key + "+" + std::to_string(*number - static_cast<long>(page_number)));
  }
  return keys;
}

float size_key(float size) { return std::round(size * 2) / 2; }

bool is_larger_than_body(float size, const DocumentStyle& style) {
  return size >= style.body_size + HEADING_SIZE_GAIN && size >= style.body_size * HEADING_SIZE_RATIO;
}

// The x where most of the lines' characters start, to the point.
float most_common_start(const std::vector<StyledLine>& lines) {
  std::map<long, std::size_t> characters_at;
  for (const StyledLine& line : lines) characters_at[std::lround(line.line.x)] += line.characters;
  const auto most = std::max_element(characters_at.begin(), characters_at.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  return static_cast<float>(most->first);
}

// --- paragraphs -------------------------------------------------------------------------------

struct ColumnMeasure {
  float spacing = 12;
  float left = 0;
  float right = 0;
};

float line_spacing(const std::vector<StyledLine*>& lines, float body_size) {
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

bool is_full_line(const StyledLine& line, const ColumnText& column) {
  return line.right >= column.left + FULL_LINE_SHARE * (column.right - column.left);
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

bool opens_paragraph(const std::vector<StyledLine*>& block, const StyledLine& line, const ColumnText& column, float spacing) {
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

std::string join_paragraph_lines(const std::vector<StyledLine*>& lines) {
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

// --- code -------------------------------------------------------------------------------------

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

// The listing's lines with their indentation and inner spacing in character cells.
std::string code_text(const std::vector<StyledLine*>& lines, float spacing) {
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

// Runs of lines numbered one after another whose text reads as code (brackets, operators and
// semicolons far more often than prose has them): a listing set in the text face, which its
// pitch does not give away.
void mark_numbered_listings(ColumnText& column) {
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

// --- headings ---------------------------------------------------------------------------------

// A manual page sets its sections at the margin and its subsections, in the same bold face,
// a little in from it: the indentation tells the levels apart.
struct HeadingStyle {
  float size = 0;
  bool bold = false;
  bool indented = false;
  friend auto operator<=>(const HeadingStyle&, const HeadingStyle&) = default;
};

HeadingStyle style_of(const StyledLine& line) {
  return {size_key(line.line.font_size), line.bold_share >= BOLD_LINE_SHARE, line.indented};
}

bool has_letter(std::string_view text) {
  for (const char32_t c : unicode::code_points(text)) {
    if (u_isalpha(static_cast<UChar32>(c))) return true;
  }
  return false;
}

bool is_heading_candidate(const StyledLine& line, const ColumnText& column, const DocumentStyle& style) {
  if (line.kind != LineKind::Body || !has_letter(line.text) || line.characters > MAX_HEADING_CHARACTERS) return false;
  const float size = line.line.font_size;
  if (is_larger_than_body(size, style)) return true;
  if (style.bold_body || line.bold_share < BOLD_LINE_SHARE || size < style.body_size - SIZE_CHANGE) return false;
  const std::string trimmed = unicode::trim_white_space(line.text);
  // At the margin, or out to the left of where the column's text starts (the body of a manual
  // page is indented; its option names, bold at the body's indent, are no headings).
  const bool outdented = line.line.x <= column.left + MARGIN_TOLERANCE || line.line.x < column.body_left - MARGIN_TOLERANCE;
  return line.characters <= MAX_BOLD_HEADING_CHARACTERS && (outdented || line.run_in) && !trimmed.ends_with(",") && !trimmed.ends_with(";") &&
         !is_full_line(line, column);
}

// Larger styles first; at one size, bold before regular, and at the margin before indented.
std::map<HeadingStyle, std::uint8_t> rank_styles(const std::set<HeadingStyle>& styles) {
  std::vector<HeadingStyle> ordered(styles.begin(), styles.end());
  std::sort(ordered.begin(), ordered.end(), [](const HeadingStyle& a, const HeadingStyle& b) {
    if (a.size != b.size) return a.size > b.size;
    if (a.bold != b.bold) return a.bold;
    return !a.indented && b.indented;
  });
  std::map<HeadingStyle, std::uint8_t> levels;
  for (std::size_t rank = 0; rank < ordered.size(); ++rank) {
    levels[ordered[rank]] = static_cast<std::uint8_t>(std::min<std::size_t>(rank + 1, MAX_HEADING_LEVEL));
  }
  return levels;
}

struct LineRef {
  std::size_t page, column, line;
};

struct FlatOutlineItem {
  std::string key;
  std::uint8_t depth = 1;
  std::optional<std::uint32_t> page;
};

void flatten(const std::vector<OutlineItem>& items, std::uint8_t depth, std::vector<FlatOutlineItem>& flat) {
  for (const OutlineItem& item : items) {
    flat.push_back({comparison_key(item.title), depth, item.page});
    flatten(item.children, static_cast<std::uint8_t>(depth + 1), flat);
  }
}

class OutlineMatcher {
 public:
  OutlineMatcher(std::vector<PageText>& pages, const DocumentStyle& style) : pages_(pages), style_(style) {
    for (std::size_t page = 0; page < pages.size(); ++page) {
      page_index_[pages[page].number] = page;
      for (std::size_t column = 0; column < pages[page].columns.size(); ++column) {
        for (std::size_t line = 0; line < pages[page].columns[column].lines.size(); ++line) {
          order_.push_back({page, column, line});
          keys_.push_back(comparison_key(pages[page].columns[column].lines[line].text));
        }
      }
    }
  }

  // Marks the matched lines; gives how many items matched.
  std::size_t apply(const std::vector<FlatOutlineItem>& items) {
    std::size_t matched = 0;
    std::size_t cursor = 0;
    for (std::size_t item = 0; item < items.size(); ++item) {
      const std::optional<std::size_t> found = find(items[item], item, cursor);
      if (!found) continue;
      ++matched;
      cursor = *found + 1;
    }
    return matched;
  }

 private:
  StyledLine& line_at(std::size_t position) {
    const LineRef& ref = order_[position];
    return pages_[ref.page].columns[ref.column].lines[ref.line];
  }

  // Small print names no heading, unless it is bold: an article set smaller than the rest of the
  // document heads its sections in bold at its own size.
  bool usable(std::size_t position) {
    const StyledLine& line = line_at(position);
    const bool small = line.line.font_size < style_.body_size - SIZE_CHANGE && line.bold_share < BOLD_LINE_SHARE;
    return (line.kind == LineKind::Body || line.kind == LineKind::Heading) && !line.outline_item && !small;
  }

  // The number of lines from the position whose keys together make the title, or 0.
  std::size_t match_length(std::size_t position, const std::string& title) {
    std::string joined;
    for (std::size_t length = 1; length <= 3 && position + length <= order_.size(); ++length) {
      if (!usable(position + length - 1)) return 0;
      joined += keys_[position + length - 1];
      if (joined.empty()) return 0;
      if (joined == title || without_section_number(joined) == title || joined == without_section_number(title)) return length;
      if (!title.starts_with(joined) && !without_section_number(title).starts_with(joined)) return 0;
    }
    return 0;
  }

  std::optional<std::size_t> search(const FlatOutlineItem& item, std::size_t item_index, std::size_t from, std::size_t to) {
    for (std::size_t position = from; position < to; ++position) {
      const std::size_t length = match_length(position, item.key);
      if (length == 0) continue;
      for (std::size_t part = 0; part < length; ++part) {
        StyledLine& line = line_at(position + part);
        line.kind = LineKind::Heading;
        line.level = std::min<std::uint8_t>(item.depth, MAX_HEADING_LEVEL);
        line.outline_item = item_index;
      }
      return position + length - 1;
    }
    return std::nullopt;
  }

  std::pair<std::size_t, std::size_t> page_range(std::uint32_t number) {
    const auto found = page_index_.find(number);
    if (found == page_index_.end()) return {0, 0};
    std::size_t from = order_.size(), to = 0;
    for (std::size_t position = 0; position < order_.size(); ++position) {
      if (order_[position].page == found->second) {
        from = std::min(from, position);
        to = position + 1;
      }
    }
    return {std::min(from, to), to};
  }

  std::optional<std::size_t> find(const FlatOutlineItem& item, std::size_t item_index, std::size_t cursor) {
    if (item.key.empty()) return std::nullopt;
    if (item.page) {
      if (page_ranges_.find(*item.page) == page_ranges_.end()) page_ranges_[*item.page] = page_range(*item.page);
      const auto [from, to] = page_ranges_[*item.page];
      if (auto found = search(item, item_index, from, to)) return found;
    }
    if (auto found = search(item, item_index, cursor, order_.size())) return found;
    return std::nullopt;
  }

  std::vector<PageText>& pages_;
  const DocumentStyle& style_;
  std::vector<LineRef> order_;
  std::vector<std::string> keys_;
  std::unordered_map<std::uint32_t, std::size_t> page_index_;
  std::unordered_map<std::uint32_t, std::pair<std::size_t, std::size_t>> page_ranges_;
};

template <typename Visit>
void for_each_line(std::vector<PageText>& pages, Visit visit) {
  for (PageText& page : pages) {
    for (ColumnText& column : page.columns) {
      for (StyledLine& line : column.lines) visit(line, column);
    }
  }
}

// The styles of the outline's matched lines take the level that their lines took most often;
// a candidate of such a style gets it too, and one larger than every matched line is a title.
void level_by_matched_styles(std::vector<PageText>& pages, const DocumentStyle& style) {
  std::map<HeadingStyle, std::map<std::uint8_t, std::size_t>> votes;
  float largest = 0;
  for_each_line(pages, [&](StyledLine& line, ColumnText&) {
    if (!line.outline_item) return;
    ++votes[style_of(line)][line.level];
    largest = std::max(largest, line.line.font_size);
  });
  std::map<HeadingStyle, std::uint8_t> levels;
  for (const auto& [heading_style, counts] : votes) {
    levels[heading_style] = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })->first;
  }
  for_each_line(pages, [&](StyledLine& line, ColumnText& column) {
    if (line.outline_item || !is_heading_candidate(line, column, style)) return;
    const auto found = levels.find(style_of(line));
    if (found != levels.end()) {
      line.kind = LineKind::Heading;
      line.level = found->second;
    } else if (line.line.font_size > largest + HEADING_SIZE_GAIN) {
      line.kind = LineKind::Heading;
      line.level = 1;
    }
  });
}

void level_by_ranked_styles(std::vector<PageText>& pages, const DocumentStyle& style) {
  std::set<HeadingStyle> styles;
  for_each_line(pages, [&](StyledLine& line, ColumnText& column) {
    if (is_heading_candidate(line, column, style)) styles.insert(style_of(line));
  });
  const std::map<HeadingStyle, std::uint8_t> levels = rank_styles(styles);
  for_each_line(pages, [&](StyledLine& line, ColumnText& column) {
    if (!is_heading_candidate(line, column, style)) return;
    line.kind = LineKind::Heading;
    line.level = levels.at(style_of(line));
  });
}

// An outline matters when enough of its items name lines of the pages.
constexpr float MIN_OUTLINE_MATCH_SHARE = 0.5f;

// --- blocks -----------------------------------------------------------------------------------

std::vector<StyledLine*> kept_lines(ColumnText& column) {
  std::vector<StyledLine*> kept;
  for (StyledLine& line : column.lines) {
    if (line.kind != LineKind::Running) kept.push_back(&line);
  }
  return kept;
}

bool same_heading(const StyledLine& previous, const StyledLine& line) {
  if (previous.kind != LineKind::Heading || line.kind != LineKind::Heading || previous.level != line.level) return false;
  if (previous.outline_item != line.outline_item) return false;
  if (style_of(previous) != style_of(line)) return false;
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

TextBlock entry_block(std::string text) {
  TextBlock block = plain_text_block(std::move(text));
  block.list = ListItemInfo{.number = std::nullopt, .unordered = true};
  return block;
}

// A contents entry without its leader: "Title … 12".
std::string entry_text(std::string_view text) {
  std::string trimmed = unicode::trim_white_space(text);
  std::size_t page_start = trimmed.size();
  while (page_start > 0 && trimmed[page_start - 1] != ' ' && trimmed[page_start - 1] != '.') --page_start;
  std::size_t title_end = page_start;
  while (title_end > 0 && (trimmed[title_end - 1] == '.' || trimmed[title_end - 1] == ' ')) --title_end;
  if (page_start - title_end < MIN_LEADER_DOTS) return trimmed;
  // Keep the full stop of a numbered title ("1.1." before the leader keeps one dot).
  return trimmed.substr(0, title_end) + " \u2026 " + trimmed.substr(page_start);
}

Block block_of(const std::vector<StyledLine*>& lines, float spacing) {
  const StyledLine& first = *lines.front();
  switch (first.kind) {
    case LineKind::Heading: return heading_block(join_paragraph_lines(lines), std::max<std::uint8_t>(1, first.level));
    case LineKind::Code: return CodeBlock{code_text(lines, spacing)};
    case LineKind::Entry: return entry_block(entry_text(first.text));
    case LineKind::Body:
    case LineKind::Running: break;
  }
  return plain_text_block(join_paragraph_lines(lines));
}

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

const TextBlock* paragraph_of(const Block& block) {
  const auto* text = std::get_if<TextBlock>(&block);
  if (text == nullptr || text->heading_level || text->list || text->inlines.size() != 1) return nullptr;
  return std::holds_alternative<InlineText>(text->inlines.front()) ? text : nullptr;
}

std::string& paragraph_text(Block& block) {
  return std::get<InlineText>(std::get<TextBlock>(block).inlines.front()).text;
}

// --- run-in headings --------------------------------------------------------------------------

// A paragraph may open with its heading on its first line, in bold, the text following in the
// body face: "A note on the setting  Lorem ipsum ...". Such a head is a few words at most; one
// ending in a colon or a comma leads into its sentence ("Note: ...") rather than naming a part.
constexpr std::size_t MAX_RUN_IN_HEAD_WORDS = 8;
// Without an outline to name them, a document's run-in heads are told by their style's coming
// back: one bold phrase opening one paragraph is emphasis.
constexpr std::size_t MIN_RUN_IN_HEADS = 2;

bool is_bold_span(const TextSpan& span) { return span.bold || is_bold_font_name(span.font_name); }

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

// Makes each run-in head a line of its own before the line's text, so that it can be matched
// with the outline and levelled like any heading. The text keeps the line's start: it reads on
// into the paragraph's next lines as the whole line did.
void split_run_in_heads(std::vector<PageText>& pages, const DocumentStyle& style, const std::optional<std::vector<OutlineItem>>& outline) {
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

}  // namespace

StyledLine styled_line(TextLine line) {
  StyledLine styled;
  styled.text = with_negations_after(join_line_spans(line.spans));
  std::size_t bold = 0, monospace = 0;
  for (const TextSpan& span : line.spans) {
    const std::size_t count = visible_characters(span.text);
    styled.characters += count;
    if (span.bold || is_bold_font_name(span.font_name)) bold += count;
    if (span.monospace) monospace += count;
    styled.right = std::max(styled.right, span.x + span.width);
  }
  if (styled.characters > 0) {
    styled.bold_share = static_cast<float>(bold) / static_cast<float>(styled.characters);
    styled.monospace_share = static_cast<float>(monospace) / static_cast<float>(styled.characters);
  }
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
    column.right = rights[static_cast<std::size_t>(RIGHT_MARGIN_QUANTILE * static_cast<float>(rights.size() - 1))];
    column.body_left = most_common_start(column.lines);
    for (StyledLine& line : column.lines) line.indented = line.line.x > column.left + MARGIN_TOLERANCE;
  }
  return column;
}

DocumentStyle measure_style(const std::vector<PageText>& pages) {
  std::map<float, std::size_t> by_size;
  std::size_t all = 0, monospace = 0;
  for (const PageText& page : pages) {
    for (const ColumnText& column : page.columns) {
      for (const StyledLine& line : column.lines) {
        by_size[size_key(line.line.font_size)] += line.characters;
        all += line.characters;
        monospace += static_cast<std::size_t>(line.monospace_share * static_cast<float>(line.characters));
      }
    }
  }
  DocumentStyle style;
  if (by_size.empty()) return style;
  style.body_size = std::max_element(by_size.begin(), by_size.end(), [](const auto& a, const auto& b) { return a.second < b.second; })->first;
  style.monospace_body = static_cast<float>(monospace) > MONOSPACE_BODY_SHARE * static_cast<float>(all);
  std::size_t body = 0, bold = 0;
  for (const PageText& page : pages) {
    for (const ColumnText& column : page.columns) {
      for (const StyledLine& line : column.lines) {
        if (size_key(line.line.font_size) != style.body_size) continue;
        body += line.characters;
        bold += static_cast<std::size_t>(line.bold_share * static_cast<float>(line.characters));
      }
    }
  }
  style.bold_body = static_cast<float>(bold) > BOLD_BODY_SHARE * static_cast<float>(body);
  return style;
}

void mark_running_lines(std::vector<PageText>& pages, const DocumentStyle& style) {
  if (pages.size() < MIN_RUNNING_PAGES) return;
  // The outermost lines of each page, by height over all its columns.
  std::vector<std::vector<StyledLine*>> edges(pages.size());
  std::unordered_map<std::string, std::set<std::size_t>> pages_of;
  for (std::size_t index = 0; index < pages.size(); ++index) {
    std::vector<StyledLine*> lines;
    for (ColumnText& column : pages[index].columns) {
      for (StyledLine& line : column.lines) lines.push_back(&line);
    }
    std::sort(lines.begin(), lines.end(), [](const StyledLine* a, const StyledLine* b) { return a->line.y > b->line.y; });
    for (std::size_t position = 0; position < lines.size(); ++position) {
      // A heading's size is no running line's: slides that show more of themselves one pause
      // at a time repeat their heading on page after page.
      if (is_larger_than_body(lines[position]->line.font_size, style)) continue;
      if (position < RUNNING_LINES_PER_EDGE || position + RUNNING_LINES_PER_EDGE >= lines.size()) {
        edges[index].push_back(lines[position]);
        for (const std::string& key : recurrence_keys(*lines[position], pages[index].number)) pages_of[key].insert(index);
      }
    }
  }
  for (std::size_t index = 0; index < pages.size(); ++index) {
    for (StyledLine* line : edges[index]) {
      for (const std::string& key : recurrence_keys(*line, pages[index].number)) {
        if (pages_of[key].size() >= MIN_RUNNING_PAGES) line->kind = LineKind::Running;
      }
    }
  }
}

void mark_special_lines(std::vector<PageText>& pages, const DocumentStyle& style) {
  for (PageText& page : pages) {
    for (ColumnText& column : page.columns) {
      for (StyledLine& line : column.lines) {
        if (line.kind != LineKind::Body) continue;
        if (!style.monospace_body && line.monospace_share >= CODE_LINE_SHARE) line.kind = LineKind::Code;
        else if (is_contents_entry(line.text)) line.kind = LineKind::Entry;
      }
      // Index entries come in runs of short lines, each with its page numbers.
      std::vector<StyledLine*> run;
      const auto close_run = [&] {
        if (run.size() >= MIN_INDEX_RUN) {
          for (StyledLine* line : run) line->kind = LineKind::Entry;
        }
        run.clear();
      };
      mark_numbered_listings(column);
      for (StyledLine& line : column.lines) {
        const bool indexed = line.kind == LineKind::Body && ends_with_page_number(line.text) &&
                             line.right < column.left + SHORT_LINE_SHARE * (column.right - column.left);
        if (indexed) run.push_back(&line);
        else if (line.kind != LineKind::Running) close_run();
      }
      close_run();
    }
  }
}

void mark_headings(std::vector<PageText>& pages, const DocumentStyle& style, const std::optional<std::vector<OutlineItem>>& outline) {
  split_run_in_heads(pages, style, outline);
  if (outline) {
    std::vector<FlatOutlineItem> items;
    flatten(*outline, 1, items);
    OutlineMatcher matcher(pages, style);
    const std::size_t matched = matcher.apply(items);
    if (static_cast<float>(matched) >= MIN_OUTLINE_MATCH_SHARE * static_cast<float>(items.size())) {
      level_by_matched_styles(pages, style);
      return;
    }
    // Too few matches: the outline names something else; undo and fall back on the styles.
    for_each_line(pages, [](StyledLine& line, ColumnText&) {
      if (!line.outline_item) return;
      line.kind = LineKind::Body;
      line.level = 0;
      line.outline_item.reset();
    });
  }
  level_by_ranked_styles(pages, style);
}

std::vector<Block> page_structure_blocks(PageText& page, const DocumentStyle& style) {
  std::vector<Block> blocks;
  for (ColumnText& column : page.columns) {
    const std::vector<StyledLine*> lines = kept_lines(column);
    const float spacing = line_spacing(lines, style.body_size);
    std::vector<PlacedBlock> elements = std::move(column.tables);
    const bool has_tables = !elements.empty();
    for (const std::vector<StyledLine*>& group : group_blocks(lines, column, spacing)) {
      Block block = block_of(group, spacing);
      if (is_blank_text(block)) continue;
      elements.push_back({group.front()->line.y, std::move(block)});
    }
    if (has_tables) {
      std::stable_sort(elements.begin(), elements.end(), [](const PlacedBlock& a, const PlacedBlock& b) { return a.y > b.y; });
    }
    std::vector<Block> column_blocks;
    for (PlacedBlock& element : elements) column_blocks.push_back(std::move(element.block));
    merge_continued(blocks, column_blocks);
    for (Block& block : column_blocks) blocks.push_back(std::move(block));
  }
  return blocks;
}

bool is_contents_entry(std::string_view text) {
  std::string trimmed = unicode::trim_white_space(text);
  std::size_t end = trimmed.size();
  std::size_t token = 0;
  while (end > 0 && trimmed[end - 1] != ' ' && trimmed[end - 1] != '.' && token < 8) {
    --end;
    ++token;
  }
  const std::string_view page(trimmed.data() + end, trimmed.size() - end);
  const bool numeric = !page.empty() && std::all_of(page.begin(), page.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == 'i' || c == 'v' || c == 'x' || c == 'l' || c == 'c' || c == '-';
  });
  if (!numeric) return false;
  std::size_t dots = 0;
  while (end > 0) {
    const char c = trimmed[end - 1];
    if (c == '.') ++dots;
    else if (c != ' ') break;
    --end;
  }
  if (dots >= MIN_LEADER_DOTS) return true;
  return std::string_view(trimmed.data(), end).ends_with("\u2026");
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
