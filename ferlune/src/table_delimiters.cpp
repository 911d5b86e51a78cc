/*
 * Rewrites table delimiter rows whose cells are too short for the parser and copies the text
 * around them. The input is cut into lines and its code regions are found once; each line is then
 * judged together with the one above it, and a candidate goes to widened_delimiter_row, which
 * rebuilds or rejects it. All offsets refer to the input, so the output is appended piece by piece
 * while `copied` marks how far the input has been used.
 */
#include "table_delimiters.hpp"

#include <optional>
#include <vector>

#include "ferlune/code_regions.hpp"

namespace ferlune {
namespace {

constexpr std::size_t kShortestDelimiterCell = 3;
// Four columns of indentation on both lines make them an indented code block, not a table.
constexpr std::size_t kCodeIndent = 4;

struct Line {
  std::size_t begin;
  std::size_t end;  // before the line feed (and a carriage return before it)
};

std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t begin = 0;
  while (begin <= text.size()) {
    std::size_t feed = text.find('\n', begin);
    if (feed == std::string_view::npos) feed = text.size();
    std::size_t end = feed;
    if (end > begin && text[end - 1] == '\r') --end;
    lines.push_back({begin, end});
    begin = feed + 1;
  }
  return lines;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::size_t indent_of(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && line[at] == ' ') ++at;
  // A tab straight after the spaces reaches at least the fourth column, so one space and a tab
  // already count as 4; the result is compared with kCodeIndent and nothing else.
  return at < line.size() && line[at] == '\t' ? kCodeIndent : at;
}

// Where the row's own text starts, after block-quote markers and blanks.
std::size_t content_start(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && (is_blank(line[at]) || line[at] == '>')) ++at;
  return at;
}

bool may_be_header_row(std::string_view line) {
  return content_start(line) < line.size() && line.find('|') != std::string_view::npos;
}

// The delimiter row `row` (its text after container markers) with short cells widened, or
// nothing when it is no delimiter row.
std::optional<std::string> widened_delimiter_row(std::string_view row) {
  if (row.find('|') == std::string_view::npos) return std::nullopt;
  std::size_t end = row.size();
  while (end > 0 && is_blank(row[end - 1])) --end;
  row = row.substr(0, end);
  // The bar found above is no blank, so trimming leaves at least one character and front() has
  // something to read.
  std::size_t begin = row.front() == '|' ? 1 : 0;
  if (row.size() > begin && row.back() == '|') row.remove_suffix(1);

  std::string out(row.front() == '|' ? "|" : "");
  // With "|-|:-|" the outer bars are set aside and the cells "-" and ":-" remain; they gain two
  // dashes and one, which gives "|---|:--|" once the closing bar is put back.
  while (begin <= row.size()) {
    std::size_t bar = row.find('|', begin);
    if (bar == std::string_view::npos) bar = row.size();
    std::string_view cell = row.substr(begin, bar - begin);
    std::size_t lead = 0;
    while (lead < cell.size() && is_blank(cell[lead])) ++lead;
    std::size_t trail = cell.size();
    while (trail > lead && is_blank(cell[trail - 1])) --trail;
    const std::string_view marker = cell.substr(lead, trail - lead);
    const bool left = !marker.empty() && marker.front() == ':';
    const bool right = marker.size() > 1 && marker.back() == ':';
    const std::string_view dashes = marker.substr(left ? 1 : 0, marker.size() - (left ? 1 : 0) - (right ? 1 : 0));
    if (dashes.empty() || dashes.find_first_not_of('-') != std::string_view::npos) return std::nullopt;
    out += cell.substr(0, lead);
    if (left) out += ':';
    out += dashes;
    if (marker.size() < kShortestDelimiterCell) {
      out.append(kShortestDelimiterCell - marker.size(), '-');
    }
    if (right) out += ':';
    out += cell.substr(trail);
    if (bar == row.size()) break;
    out += '|';
    begin = bar + 1;
  }
  if (row.size() < end) out += '|';
  return out;
}

}  // namespace

std::string widen_short_table_delimiters(std::string_view markdown) {
  if (markdown.find('|') == std::string_view::npos) return std::string(markdown);
  const std::vector<CodeRegion> code = find_code_regions(markdown);
  const std::vector<Line> lines = split_lines(markdown);
  std::string out;
  out.reserve(markdown.size() + 64);
  std::size_t copied = 0;
  // Inside a table, a row of dashes is body text ("| - | - |" for "nothing here").
  bool in_table = false;
  for (std::size_t index = 1; index < lines.size(); ++index) {
    const Line& line = lines[index];
    const std::string_view text = markdown.substr(line.begin, line.end - line.begin);
    const std::string_view previous = markdown.substr(lines[index - 1].begin, lines[index - 1].end - lines[index - 1].begin);
    if (in_table) {
      // The flag is set by delimiter rows that needed no widening too, and drops at the first line
      // that is blank or has no bar, so that a later table is looked for again.
      in_table = may_be_header_row(text);
      continue;
    }
    if (text.find('-') == std::string_view::npos || !may_be_header_row(previous)) continue;
    if (indent_of(text) >= kCodeIndent && indent_of(previous) >= kCodeIndent) continue;
    if (region_at(code, line.begin) || region_at(code, lines[index - 1].begin)) continue;
    const std::size_t start = content_start(text);
    if (start == text.size()) continue;
    const auto widened = widened_delimiter_row(text.substr(start));
    if (!widened) continue;
    in_table = true;
    std::string_view row = text.substr(start);
    while (is_blank(row.back())) row.remove_suffix(1);
    if (*widened == row) continue;  // nothing was short
    // The input since the last rewritten row goes out unchanged, with this row's quote markers and
    // indent. line.end lies before the line ending, so that is carried over by the next copy.
    out.append(markdown.substr(copied, line.begin + start - copied));
    out += *widened;
    copied = line.end;
  }
  out.append(markdown.substr(copied));
  return out;
}

}  // namespace ferlune
