/*
 * Takes footnotes and math out of Markdown before parsing and puts them back afterwards.
 * `prepare_markdown` first removes footnote definitions, then replaces each formula and each
 * reference to a defined footnote with a marker: a private-use character, a decimal index and a
 * closing character. The index points into the vectors of `PreparedMarkdown`. After parsing,
 * `split_markers` cuts text into plain pieces and marker pieces, while `restore_markers` gives
 * back the source spelling. Both need the same `PreparedMarkdown` that the markers were written
 * for.
 */
#include "markdown_prepass.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

namespace ferlune {
namespace {

// Private-use characters: no document means them, and the parser passes them as text.
constexpr std::string_view kFormulaOpen = "\xEE\x80\x80";    // U+E000
constexpr std::string_view kReferenceOpen = "\xEE\x80\x82";  // U+E002
// The three markers are three bytes long in UTF-8 and begin with 0xEE. `split_markers` searches
// for that byte, and `marker_at` uses one length for both opening markers.
constexpr std::string_view kMarkerClose = "\xEE\x80\x81";    // U+E001

constexpr std::string_view kFence = "```";
// The line feeds belong to the delimiters, so "$$x$$" on a single line is not a display formula.
constexpr std::string_view kDisplayOpen = "$$\n";
constexpr std::string_view kDisplayClose = "\n$$";
constexpr std::size_t kContinuationIndent = 4;  // a footnote's later lines are indented this much

// --- lines -----------------------------------------------------------------------------

struct Line {
  std::string_view text;  // without its line feed
  std::size_t begin = 0;  // offset in the whole text
  std::size_t end = 0;    // offset after its line feed (or the text's end)
};

// The lines are views into `text`, and their [begin, end) ranges join up to the whole of it. A
// final line feed adds no empty line: "a\n" is one line.
std::vector<Line> lines_of(std::string_view text) {
  std::vector<Line> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t feed = text.find('\n', begin);
    const std::size_t stop = feed == std::string_view::npos ? text.size() : feed;
    lines.push_back({text.substr(begin, stop - begin), begin, feed == std::string_view::npos ? stop : feed + 1});
    begin = lines.back().end;
  }
  return lines;
}

bool is_blank(std::string_view line) {
  // Counting "\r" makes the empty lines of a file with CRLF endings blank as well.
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

std::size_t leading_spaces(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  // A line of nothing but spaces counts as indented by its full length.
  return first == std::string_view::npos ? line.size() : first;
}

// An ATX heading ends its block at its line end, so a definition may follow it directly.
bool is_atx_heading(std::string_view line) {
  const std::size_t indent = leading_spaces(line);
  if (indent > 3) return false;
  std::size_t hashes = 0;
  while (indent + hashes < line.size() && line[indent + hashes] == '#') ++hashes;
  if (hashes == 0 || hashes > 6) return false;
  // The marks need white space or the line's end after them, so "#tag" is no heading.
  return indent + hashes == line.size() || line[indent + hashes] == ' ' || line[indent + hashes] == '\t';
}

// A fence line: its character and length, when `line` opens or closes one.
struct FenceMark {
  char character = 0;
  std::size_t length = 0;
};

std::optional<FenceMark> fence_mark(std::string_view line) {
  const std::size_t indent = leading_spaces(line);
  if (indent > 3 || indent >= line.size()) return std::nullopt;
  const char character = line[indent];
  if (character != '`' && character != '~') return std::nullopt;
  std::size_t length = 0;
  while (indent + length < line.size() && line[indent + length] == character) ++length;
  if (length < 3) return std::nullopt;
  // The text after an opening backtick fence may hold no backtick; a line such as "```a```" is
  // inline code.
  if (character == '`' && line.find('`', indent + length) != std::string_view::npos) return std::nullopt;
  return FenceMark{character, length};
}

// A closing fence uses the same character, is at least as long and has only white space after it.
// "~~~~" closes "~~~", but "~~~ cpp" does not.
bool closes(const FenceMark& open, std::string_view line) {
  const auto mark = fence_mark(line);
  if (!mark || mark->character != open.character || mark->length < open.length) return false;
  return is_blank(line.substr(leading_spaces(line) + mark->length));
}

// --- footnote definitions --------------------------------------------------------------

// "[^label]:" at the very start of `line`: the label and where the content begins.
std::optional<std::pair<std::string_view, std::size_t>> definition_start(std::string_view line) {
  if (!line.starts_with("[^")) return std::nullopt;
  const std::size_t close = line.find(']', 2);
  // Rejects an empty label, "[^]:", and a bracket that no colon follows.
  if (close == std::string_view::npos || close == 2 || close + 1 >= line.size() || line[close + 1] != ':') {
    return std::nullopt;
  }
  std::size_t content = close + 2;
  while (content < line.size() && (line[content] == ' ' || line[content] == '\t')) ++content;
  // For "[^1]: Text" the label is "1" and the content begins at 6.
  return std::pair{line.substr(2, close - 2), content};
}

// A later line of a definition: indented four spaces or more, with only blank lines before it.
std::size_t continuation_end(const std::vector<Line>& lines, std::size_t after) {
  std::size_t end = after;
  std::size_t at = after;
  while (at < lines.size()) {
    std::size_t next = at;
    while (next < lines.size() && lines[next].text.empty()) ++next;
    if (next >= lines.size() || leading_spaces(lines[next].text) < kContinuationIndent ||
        is_blank(lines[next].text)) {
      break;
    }
    // `end` moves only past an indented line, so empty lines after the last one stay in the text.
    // When the lines from `after` on are "    a", "", "    b", "" and "c", the result is `after` +
    // 3.
    end = at = next + 1;
  }
  return end;
}

std::string definition_content(std::string_view first, const std::vector<Line>& lines, std::size_t from,
                                std::size_t to) {
  std::string content(first);
  for (std::size_t at = from; at < to; ++at) {
    std::string_view line = lines[at].text;
    // Only one level of indentation goes, so deeper indentation keeps its meaning inside the
    // footnote: six spaces become two.
    if (line.starts_with("    ")) line.remove_prefix(kContinuationIndent);
    else if (line.starts_with('\t')) line.remove_prefix(1);
    content += '\n';
    content += line;
  }
  return content;
}

struct Extracted {
  std::string text;
  std::vector<FootnoteDefinition> definitions;
};

// Takes out every definition that starts a block outside a fence; each leaves an empty line,
// so the paragraphs around it stay apart.
Extracted extract_definitions(std::string_view markdown) {
  const std::vector<Line> lines = lines_of(markdown);
  Extracted out;
  out.text.reserve(markdown.size());
  std::optional<FenceMark> fence;
  // Says whether the current line may start a definition. That holds at the beginning and after a
  // blank line, a heading, a closed fence or another definition. Inside a paragraph "[^1]:" stays
  // ordinary text.
  bool block_start = true;
  for (std::size_t at = 0; at < lines.size();) {
    const Line& line = lines[at];
    const auto start = !fence && block_start ? definition_start(line.text) : std::nullopt;
    if (start) {
      const std::size_t end = continuation_end(lines, at + 1);
      // Lines `at + 1` up to `end` are the continuation, and the scan resumes at `end`, so none of
      // them is copied to the text.
      out.definitions.push_back({std::string(start->first),
                                 definition_content(line.text.substr(start->second), lines, at + 1, end)});
      out.text += '\n';
      at = end;
      continue;  // a block starts after it
    }
    if (fence) {
      const bool closed = closes(*fence, line.text);
      if (closed) fence.reset();
      block_start = closed;
    } else {
      // A line that opens a fence leaves `block_start` false, and the lines inside are tested only
      // for the closing fence.
      fence = fence_mark(line.text);
      block_start = !fence && (is_blank(line.text) || is_atx_heading(line.text));
    }
    // Copies the original range, line feed included, so a last line without one gains none.
    out.text += markdown.substr(line.begin, line.end - line.begin);
    ++at;
  }
  return out;
}

// --- code, math and references ---------------------------------------------------------

// Where the preview leaves math alone: three-backtick stretches (shortest, across lines) and
// single-backtick spans within a line. Answers [begin, end) pairs in order.
std::vector<std::pair<std::size_t, std::size_t>> backtick_code(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> code;
  std::size_t at = 0;
  while ((at = text.find('`', at)) != std::string_view::npos) {
    if (text.substr(at, kFence.size()) == kFence) {
      const std::size_t close = text.find(kFence, at + kFence.size());
      // Without a closing fence the three backticks are not code as a whole, and the
      // single-backtick rule below is tried instead.
      if (close != std::string_view::npos) {
        code.emplace_back(at, close + kFence.size());
        at = close + kFence.size();
        continue;
      }
    }
    std::size_t end = at + 1;
    while (end < text.size() && text[end] != '`' && text[end] != '\n') ++end;
    // A span needs at least one character, so two adjacent backticks enclose nothing and the scan
    // moves on by one.
    if (end < text.size() && text[end] == '`' && end > at + 1) {
      code.emplace_back(at, end + 1);
      at = end + 1;
      continue;
    }
    ++at;
  }
  return code;
}

void append_marker(std::string& out, std::string_view open, std::size_t index) {
  out += open;
  out += std::to_string(index);
  out += kMarkerClose;
}

// Writes markers into text and records in `PreparedMarkdown` what each stands for. Indices run on
// from one `mark` call to the next, so the body and the footnotes can share the same vectors.
class MarkerWriter {
 public:
  MarkerWriter(PreparedMarkdown& prepared, const std::map<std::string, std::size_t, std::less<>>& labels)
      : prepared_(prepared), labels_(labels) {}

  // Backtick code is copied as it stands, so a "$" or "[^label]" inside it gets no marker. Only
  // the stretches between go through `prose`.
  std::string mark(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t last = 0;
    for (const auto& [begin, end] : backtick_code(text)) {
      prose(out, text.substr(last, begin - last));
      out += text.substr(begin, end - begin);
      last = end;
    }
    prose(out, text.substr(last));
    return out;
  }

 private:
  // Display formulas first, then inline ones between them, as the preview takes them.
  void prose(std::string& out, std::string_view text) {
    // Without a "$" there can be no formula, so only references are looked for.
    if (text.find('$') == std::string_view::npos) {
      references(out, text);
      return;
    }
    std::size_t last = 0;
    std::size_t at = 0;
    while ((at = text.find(kDisplayOpen, at)) != std::string_view::npos) {
      // The body holds at least one character; the close is the first after it.
      const std::size_t close = text.find(kDisplayClose, at + kDisplayOpen.size() + 1);
      // With no close after this opening, no later opening can have one either, so the search
      // ends.
      if (close == std::string_view::npos) break;
      // The text before the formula is handled first, which gives its formulas and references
      // lower indices and keeps them in reading order.
      inline_math(out, text.substr(last, at - last));
      const std::string_view body = text.substr(at + kDisplayOpen.size(), close - at - kDisplayOpen.size());
      // The body is trimmed for the converter, while the source keeps its delimiters and white
      // space for `restore_markers`.
      formula(out, trimmed(body), true, text.substr(at, close + kDisplayClose.size() - at));
      last = at = close + kDisplayClose.size();
    }
    inline_math(out, text.substr(last));
  }

  // "$x$": a "$" neither after nor before another, text without "$" or a line feed, a "$" not
  // followed by another.
  void inline_math(std::string& out, std::string_view text) {
    std::size_t last = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
      // Skips a "$" that touches another on either side, so no part of a "$$" opens an inline
      // formula.
      if (text[at] != '$' || (at > 0 && text[at - 1] == '$') || (at + 1 < text.size() && text[at + 1] == '$')) continue;
      std::size_t close = at + 1;
      while (close < text.size() && text[close] != '$' && text[close] != '\n') ++close;
      // After a failed opening the scan moves on by one character, so the "$" that failed as a
      // close may still open a formula. "$5 and $6" does match, with the formula "5 and ".
      if (close >= text.size() || text[close] != '$' || close == at + 1) continue;
      if (close + 1 < text.size() && text[close + 1] == '$') continue;
      references(out, text.substr(last, at - last));
      formula(out, text.substr(at + 1, close - at - 1), false, text.substr(at, close + 1 - at));
      last = close + 1;
      // The loop's own step then moves past the closing "$".
      at = close;
    }
    references(out, text.substr(last));
  }

  void formula(std::string& out, std::string_view tex, bool display, std::string_view source) {
    prepared_.formulas.push_back({std::string(tex), display, std::string(source)});
    append_marker(out, kFormulaOpen, prepared_.formulas.size() - 1);
  }

  // "[^label]" of a defined footnote.
  void references(std::string& out, std::string_view text) {
    std::size_t last = 0;
    std::size_t at = 0;
    while ((at = text.find("[^", at)) != std::string_view::npos) {
      // Stopping at a line feed too keeps a label on one line.
      const std::size_t close = text.find_first_of("]\n", at + 2);
      if (close == std::string_view::npos || text[close] != ']' || close == at + 2) {
        at += 2;
        continue;
      }
      const auto label = labels_.find(text.substr(at + 2, close - at - 2));
      // A label nobody defined stays in the text as typed.
      if (label == labels_.end()) {
        at = close;
        continue;
      }
      out += text.substr(last, at - last);
      // There is one entry for each use, holding the index of the footnote. Two uses of the same
      // label get markers 0 and 1, and both entries name the same footnote.
      prepared_.references.push_back(label->second);
      append_marker(out, kReferenceOpen, prepared_.references.size() - 1);
      last = at = close + 1;
    }
    out += text.substr(last);
  }

  static std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
  }

  // Both are held by reference, so the objects must outlive the writer and stay where they are.
  PreparedMarkdown& prepared_;
  const std::map<std::string, std::size_t, std::less<>>& labels_;
};

// --- markers back out of the text ------------------------------------------------------

struct Marker {
  TextPiece::Kind kind;
  std::size_t index;
  // Counts bytes from the opening character through the closing one.
  std::size_t length;
};

// Recognizes a marker that starts exactly at `at`. Private-use characters may also come from the
// input itself, so opening, digits, close and index must all fit; otherwise the text is left as it
// is.
std::optional<Marker> marker_at(std::string_view text, std::size_t at, const PreparedMarkdown& prepared) {
  const std::string_view rest = text.substr(at);
  TextPiece::Kind kind;
  if (rest.starts_with(kFormulaOpen)) kind = TextPiece::Kind::Formula;
  else if (rest.starts_with(kReferenceOpen)) kind = TextPiece::Kind::FootnoteReference;
  else return std::nullopt;
  const std::size_t digits = kFormulaOpen.size();
  const std::size_t close = rest.find(kMarkerClose, digits);
  if (close == std::string_view::npos || close == digits) return std::nullopt;
  std::size_t index = 0;
  const auto [end, error] = std::from_chars(rest.data() + digits, rest.data() + close, index);
  // The number must reach right up to the closing character, so "1x" is refused.
  if (error != std::errc() || end != rest.data() + close) return std::nullopt;
  const std::size_t count = kind == TextPiece::Kind::Formula ? prepared.formulas.size() : prepared.references.size();
  // An index beyond the recorded entries is not a marker, which keeps later lookups within the
  // vectors.
  if (index >= count) return std::nullopt;
  return Marker{kind, index, close + kMarkerClose.size()};
}

// Gives the Markdown a marker replaced. For a reference the view points into `scratch`, so it
// holds only until `scratch` changes; for a formula it points into `prepared`.
std::string_view marker_source(const Marker& marker, const PreparedMarkdown& prepared, std::string& scratch) {
  if (marker.kind == TextPiece::Kind::Formula) return prepared.formulas[marker.index].source;
  scratch = "[^" + prepared.footnotes[prepared.references[marker.index]].label + "]";
  return scratch;
}

}  // namespace

PreparedMarkdown prepare_markdown(std::string_view markdown) {
  Extracted extracted = extract_definitions(markdown);
  PreparedMarkdown prepared;
  std::map<std::string, std::size_t, std::less<>> labels;
  // Labels are collected before any marking, so a reference may come before its definition. The
  // first definition of a label wins and later ones are dropped.
  for (auto& definition : extracted.definitions) {
    if (labels.contains(definition.label)) continue;
    // The current size is the index the footnote gets from the `push_back` below.
    labels.emplace(definition.label, prepared.footnotes.size());
    prepared.footnotes.push_back(std::move(definition));
  }
  MarkerWriter writer(prepared, labels);
  // The body is marked before the footnotes, so its formulas and references have the lowest
  // indices.
  prepared.text = writer.mark(extracted.text);
  // Marking adds to the formulas and references but not to `footnotes`, so the loop's iterators
  // stay valid.
  for (auto& footnote : prepared.footnotes) footnote.content = writer.mark(footnote.content);
  return prepared;
}

// Text pieces are views into `text`, which must outlive them. "a", formula marker 0 and "b" give
// three pieces: the text "a", the formula with index 0 and the text "b".
std::vector<TextPiece> split_markers(std::string_view text, const PreparedMarkdown& prepared) {
  std::vector<TextPiece> pieces;
  std::size_t last = 0;
  for (std::size_t at = text.find('\xEE'); at != std::string_view::npos; at = text.find('\xEE', at)) {
    const auto marker = marker_at(text, at, prepared);
    if (!marker) {
      // Other characters from U+E000 to U+EFFF share this lead byte; they stay part of the
      // surrounding text.
      ++at;
      continue;
    }
    if (at > last) pieces.push_back({TextPiece::Kind::Text, text.substr(last, at - last)});
    pieces.push_back({marker->kind, {}, marker->index});
    last = at = at + marker->length;
  }
  // Empty input still gives one empty text piece, so the result has at least one element.
  if (last < text.size() || pieces.empty()) pieces.push_back({TextPiece::Kind::Text, text.substr(last)});
  return pieces;
}

std::string restore_markers(std::string_view text, const PreparedMarkdown& prepared) {
  // Without the lead byte there can be no marker, so the text is copied without splitting.
  if (text.find('\xEE') == std::string_view::npos) return std::string(text);
  std::string out;
  std::string scratch;
  for (const TextPiece& piece : split_markers(text, prepared)) {
    if (piece.kind == TextPiece::Kind::Text) out += piece.text;
    else out += marker_source({piece.kind, piece.index, 0}, prepared, scratch);
  }
  return out;
}

}  // namespace ferlune
