// Contents and index entries: a contents line by its leader and page number, index entries by
// their runs of short lines each ending in page numbers, and each written as a list item without
// its leader. The pass that marks a column's special lines (listings and entries) is here too,
// since entries are the lines it tells apart from the column itself.

#include "veltrane/structure.hpp"

#include <algorithm>

#include "parser/page_structure.hpp"
#include "parser/unicode_text.hpp"

namespace veltrane {

using namespace page_structure;

namespace {

// Index entries: runs of short lines each ending in a page number.
constexpr std::size_t MIN_INDEX_RUN = 3;
constexpr float SHORT_LINE_SHARE = 0.75f;
constexpr std::size_t MIN_LEADER_DOTS = 3;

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

}  // namespace

TextBlock page_structure::entry_block(std::string text) {
  TextBlock block = plain_text_block(std::move(text));
  block.list = ListItemInfo{.number = std::nullopt, .unordered = true};
  return block;
}

// A contents entry without its leader: "Title … 12".
std::string page_structure::entry_text(std::string_view text) {
  std::string trimmed = unicode::trim_white_space(text);
  std::size_t page_start = trimmed.size();
  while (page_start > 0 && trimmed[page_start - 1] != ' ' && trimmed[page_start - 1] != '.') --page_start;
  std::size_t title_end = page_start;
  while (title_end > 0 && (trimmed[title_end - 1] == '.' || trimmed[title_end - 1] == ' ')) --title_end;
  if (page_start - title_end < MIN_LEADER_DOTS) return trimmed;
  // Keep the full stop of a numbered title ("1.1." before the leader keeps one dot).
  return trimmed.substr(0, title_end) + " \u2026 " + trimmed.substr(page_start);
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

}  // namespace veltrane
