// Headings: the outline's titles matched with the pages' lines, at the outline's depth, and the
// styles of the matched lines levelled alike elsewhere; without an outline that matches, the
// larger and bolder margin lines ranked by size, weight and indent. Apart from the run-in heads,
// which only hand this step lines of their own to level.

#include "veltrane/structure.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include <unicode/uchar.h>

#include "parser/page_structure.hpp"
#include "parser/unicode_text.hpp"

namespace veltrane {

using namespace page_structure;

namespace {

// A heading has at most this many characters: a bold body-size one, and any.
constexpr std::size_t MAX_BOLD_HEADING_CHARACTERS = 80;
constexpr std::size_t MAX_HEADING_CHARACTERS = 160;
constexpr std::uint8_t MAX_HEADING_LEVEL = 6;
// An outline matters when enough of its items name lines of the pages.
constexpr float MIN_OUTLINE_MATCH_SHARE = 0.5f;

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
    levels[heading_style] = most_counted(counts);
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

}  // namespace

// Lower-case letters and digits only: how a title is compared with the lines of the pages. An
// outline writes "'" where the page sets "’", and dashes and quotes differ the same way.
std::string page_structure::comparison_key(std::string_view text) {
  std::string key;
  for (const char32_t c : unicode::code_points(text)) {
    if (u_isalnum(static_cast<UChar32>(c))) unicode::append_utf8(key, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
  }
  return key;
}

// The key without a leading section number ("21asn1syntax" for "2.1 ASN.1 syntax" stays as is:
// only digits followed by a letter are taken off, and only when something is left).
std::string page_structure::without_section_number(const std::string& key) {
  std::size_t digits = 0;
  while (digits < key.size() && key[digits] >= '0' && key[digits] <= '9') ++digits;
  if (digits == 0 || digits == key.size()) return key;
  return key.substr(digits);
}

HeadingStyle page_structure::style_of(const StyledLine& line) {
  return {size_key(line.line.font_size), line.bold_share >= BOLD_LINE_SHARE, line.indented};
}

bool page_structure::has_letter(std::string_view text) {
  for (const char32_t c : unicode::code_points(text)) {
    if (u_isalpha(static_cast<UChar32>(c))) return true;
  }
  return false;
}

void page_structure::flatten(const std::vector<OutlineItem>& items, std::uint8_t depth, std::vector<FlatOutlineItem>& flat) {
  for (const OutlineItem& item : items) {
    flat.push_back({comparison_key(item.title), depth, item.page});
    flatten(item.children, static_cast<std::uint8_t>(depth + 1), flat);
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

}  // namespace veltrane
