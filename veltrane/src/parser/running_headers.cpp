// Running headers and footers: the lines at a page's top or bottom that come back on page after
// page with the same text, or with a number that follows the pages. Apart from the other marks
// because it alone compares pages with one another.

#include "veltrane/structure.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

#include "parser/page_structure.hpp"
#include "parser/unicode_text.hpp"

namespace veltrane {

using namespace page_structure;

namespace {

// Running headers and footers: among a page's outermost lines, on at least this many pages.
constexpr std::size_t RUNNING_LINES_PER_EDGE = 2;
constexpr std::size_t MIN_RUNNING_PAGES = 3;
constexpr float RUNNING_Y_STEP = 3;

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

}  // namespace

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

}  // namespace veltrane
