#pragma once

// The measures and steps shared by the files that decide a document's structure:
// page_structure.cpp (styled lines, the document's style and a page's blocks),
// running_headers.cpp (running headers and footers), contents_entries.cpp (contents and index
// entries, and the pass that marks them and listings), code_listings.cpp (listings and their
// text), heading_ranking.cpp (headings from the outline or from the ranking of styles),
// run_in_heads.cpp (bold heads opening a paragraph's first line) and paragraph_joining.cpp (where
// a paragraph opens, and how its lines and pieces join).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veltrane/structure.hpp"

namespace veltrane::page_structure {

// A heading is larger than the body by at least this much, in points and as a share.
inline constexpr float HEADING_SIZE_GAIN = 0.9f;
inline constexpr float HEADING_SIZE_RATIO = 1.08f;
// Body-size headings (man pages' NAME, ms's .SH) are bold throughout, at the margin, and short.
inline constexpr float BOLD_LINE_SHARE = 0.9f;
inline constexpr float MARGIN_TOLERANCE = 3;
// Lines are listings when nearly all their characters are fixed-pitch, unless most of the
// document is (a plain-text file set in a typewriter font).
inline constexpr float CODE_LINE_SHARE = 0.85f;
inline constexpr float MONOSPACE_BODY_SHARE = 0.5f;
// Paragraphs.
inline constexpr float GAP_FACTOR = 1.25f;       // of the column's line spacing
inline constexpr float INDENT_TOLERANCE = 2.5f;  // points
inline constexpr float SIZE_CHANGE = 1.0f;

// A manual page sets its sections at the margin and its subsections, in the same bold face,
// a little in from it: the indentation tells the levels apart.
struct HeadingStyle {
  float size = 0;
  bool bold = false;
  bool indented = false;
  friend auto operator<=>(const HeadingStyle&, const HeadingStyle&) = default;
};

// An outline item as the pages are searched for it: its title's comparison key, its depth and
// the page it points to.
struct FlatOutlineItem {
  std::string key;
  std::uint8_t depth = 1;
  std::optional<std::uint32_t> page;
};

// Visits each line of the pages with its column, page by page and column by column.
template <typename Pages, typename Visit>
void for_each_line(Pages& pages, Visit visit) {
  for (auto& page : pages) {
    for (auto& column : page.columns) {
      for (auto& line : column.lines) visit(line, column);
    }
  }
}

// The key counted most often, the first of them on a tie; the counts are not empty.
template <typename Key>
Key most_counted(const std::map<Key, std::size_t>& counts) {
  return std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })->first;
}

// page_structure.cpp
// Bold by its flag or by its font's name.
bool is_bold_span(const TextSpan& span);
float size_key(float size);
bool is_larger_than_body(float size, const DocumentStyle& style);
// The column's lines but its running ones.
std::vector<StyledLine*> kept_lines(ColumnText& column);

// paragraph_joining.cpp
bool is_lower_start(std::string_view text);
bool ends_sentence(std::string_view text);
bool ends_with_word_hyphen(std::string_view text);
float line_spacing(const std::vector<StyledLine*>& lines, float body_size);
bool is_full_line(const StyledLine& line, const ColumnText& column);
bool opens_paragraph(const std::vector<StyledLine*>& block, const StyledLine& line, const ColumnText& column, float spacing);
std::string join_paragraph_lines(const std::vector<StyledLine*>& lines);

// code_listings.cpp
std::string code_text(const std::vector<StyledLine*>& lines, float spacing);
void mark_numbered_listings(ColumnText& column);

// contents_entries.cpp
TextBlock entry_block(std::string text);
std::string entry_text(std::string_view text);

// heading_ranking.cpp
std::string comparison_key(std::string_view text);
std::string without_section_number(const std::string& key);
HeadingStyle style_of(const StyledLine& line);
bool has_letter(std::string_view text);
void flatten(const std::vector<OutlineItem>& items, std::uint8_t depth, std::vector<FlatOutlineItem>& flat);

// run_in_heads.cpp
void split_run_in_heads(std::vector<PageText>& pages, const DocumentStyle& style, const std::optional<std::vector<OutlineItem>>& outline);

}  // namespace veltrane::page_structure
