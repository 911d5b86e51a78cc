/*
 * Finds code in Markdown by walking its lines for fences and handing the prose between them to a
 * scan for inline spans. That scan cuts the prose into paragraphs at blank lines and pairs
 * backtick runs within each. All offsets refer to the whole text. Regions are appended from left
 * to right, and region_at depends on that order for its binary search.
 */
#include "ferlune/code_regions.hpp"

#include <algorithm>
#include <optional>

namespace ferlune {
namespace {

// A fence may be indented by at most this many spaces; four make an indented code line.
constexpr std::size_t kMaxFenceIndent = 3;
constexpr std::size_t kMinFenceLength = 3;

// On a last line without a line feed, end and next are both the text's size, which ends the loops
// that step by next.
struct Line {
  std::size_t begin;
  std::size_t end;   // before the line feed
  std::size_t next;  // after the line feed
};

Line line_at(std::string_view text, std::size_t begin) {
  std::size_t end = text.find('\n', begin);
  if (end == std::string_view::npos) return {begin, text.size(), text.size()};
  return {begin, end, end + 1};
}

struct Fence {
  char marker;
  std::size_t length;
};

// Counting stops at the end of the view, so a caller bounds the run by cutting the view. A start
// at or past the end gives 0.
std::size_t run_length(std::string_view text, std::size_t at, char c) {
  std::size_t length = 0;
  while (at + length < text.size() && text[at + length] == c) ++length;
  return length;
}

std::optional<Fence> fence_on(std::string_view line) {
  std::size_t indent = 0;
  while (indent < line.size() && line[indent] == ' ') ++indent;
  // The second test also turns away empty and all-space lines, before line[indent] is read.
  if (indent > kMaxFenceIndent || indent >= line.size()) return std::nullopt;
  const char marker = line[indent];
  if (marker != '`' && marker != '~') return std::nullopt;
  const std::size_t length = run_length(line, indent, marker);
  if (length < kMinFenceLength) return std::nullopt;
  // A backtick fence's info string cannot hold a backtick (that would be inline code).
  if (marker == '`' && line.find('`', indent + length) != std::string_view::npos) return std::nullopt;
  return Fence{marker, length};
}

bool closes(std::string_view line, const Fence& open) {
  std::size_t indent = 0;
  while (indent < line.size() && line[indent] == ' ') ++indent;
  if (indent > kMaxFenceIndent) return false;
  // A longer run closes too: a fence of four is closed by five backticks but not by three. A blank
  // line gives a run of 0 and closes nothing.
  const std::size_t length = run_length(line, indent, open.marker);
  if (length < open.length) return false;
  // Only blanks may follow the run, so "```cpp" inside a block does not end it. The carriage
  // return is accepted for texts with CRLF line ends.
  for (std::size_t i = indent + length; i < line.size(); ++i) {
    if (line[i] != ' ' && line[i] != '\t' && line[i] != '\r') return false;
  }
  return true;
}

bool is_blank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// Inline code spans in one paragraph, text[begin, end).
void find_spans_in_paragraph(std::string_view text, std::size_t begin, std::size_t end,
                             std::vector<CodeRegion>& out) {
  // Only the end is cut off, so offsets in this view equal offsets in text and no search can run
  // past the paragraph.
  const std::string_view paragraph = text.substr(0, end);
  std::size_t at = begin;
  while (at < end) {
    std::size_t tick = paragraph.find('`', at);
    if (tick == std::string_view::npos) return;
    std::size_t length = run_length(paragraph, tick, '`');
    if (tick > 0 && text[tick - 1] == '\\') {
      // An escaped backtick is literal; the rest of the run may still open a span.
      ++tick;
      --length;
      if (length == 0) {
        // The escaped backtick was the whole run, so scanning resumes after it. In a run of two
        // after a backslash, the second backtick would go on as an opener of length 1.
        at = tick;
        continue;
      }
    }
    // The closer: the next run of exactly the opener's length.
    std::optional<std::size_t> close;
    for (std::size_t search = tick + length; search < end;) {
      std::size_t candidate = paragraph.find('`', search);
      if (candidate == std::string_view::npos) break;
      std::size_t candidate_length = run_length(paragraph, candidate, '`');
      if (candidate_length == length) {
        close = candidate + candidate_length;
        break;
      }
      // A run of another length is skipped whole, so in "`` a ` b ``" the single backtick is
      // content. Backslashes are not examined here, because they escape nothing inside code.
      search = candidate + candidate_length;
    }
    if (close) {
      // The region includes the backticks on both sides.
      out.push_back({tick, *close});
      at = *close;
    } else {
      // Only the opener is passed over, so later runs get their chance: in "`` a `b`" the pair
      // stays text and `b` becomes a span.
      at = tick + length;
    }
  }
}

// Inline code spans in text[begin, end), which holds no fenced block; a span never crosses
// a blank line.
void find_code_spans(std::string_view text, std::size_t begin, std::size_t end, std::vector<CodeRegion>& out) {
  std::optional<std::size_t> paragraph_begin;
  for (std::size_t at = begin; at < end;) {
    Line line = line_at(text, at);
    const std::size_t line_end = std::min(line.end, end);
    if (is_blank(text.substr(line.begin, line_end - line.begin))) {
      if (paragraph_begin) find_spans_in_paragraph(text, *paragraph_begin, line.begin, out);
      paragraph_begin.reset();
    } else if (!paragraph_begin) {
      paragraph_begin = line.begin;
    }
    at = line.next;
  }
  // A paragraph that reaches the end of the range without a blank line after it is still open
  // here.
  if (paragraph_begin) find_spans_in_paragraph(text, *paragraph_begin, end, out);
}

}  // namespace

std::vector<CodeRegion> find_code_regions(std::string_view text) {
  std::vector<CodeRegion> regions;
  std::size_t prose_begin = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    Line line = line_at(text, at);
    auto fence = fence_on(text.substr(line.begin, line.end - line.begin));
    if (!fence) {
      at = line.next;
      continue;
    }
    // The prose before the fence is scanned before the block is added, which keeps the regions in
    // order.
    find_code_spans(text, prose_begin, line.begin, regions);
    std::size_t block_end = text.size();
    for (std::size_t inner = line.next; inner < text.size();) {
      Line candidate = line_at(text, inner);
      if (closes(text.substr(candidate.begin, candidate.end - candidate.begin), *fence)) {
        block_end = candidate.end;
        break;
      }
      inner = candidate.next;
    }
    regions.push_back({line.begin, block_end});
    // Prose resumes at the closing line's line feed, which reads as an empty line and so starts no
    // paragraph. Line scanning moves on to the line after it.
    prose_begin = block_end;
    at = block_end;
    if (at < text.size()) at = line_at(text, at).next;
  }
  find_code_spans(text, prose_begin, text.size(), regions);
  return regions;
}

const CodeRegion* region_at(const std::vector<CodeRegion>& regions, std::size_t offset) {
  // This finds the first region that begins after offset, so only the one before it can hold it.
  // With regions [2, 5) and [9, 12), offset 4 gives the first and offset 5 gives none. The answer
  // points into the vector and lasts only as long as its elements stay in place.
  auto after = std::upper_bound(regions.begin(), regions.end(), offset,
                                [](std::size_t value, const CodeRegion& region) { return value < region.begin; });
  if (after == regions.begin()) return nullptr;
  const CodeRegion& candidate = *std::prev(after);
  return offset < candidate.end ? &candidate : nullptr;
}

}  // namespace ferlune
