#include "tovrel/markdown_writer.hpp"

#include <algorithm>
#include <cstdio>

#include "converter/unicode_text.hpp"

namespace tovrel {

namespace {

// An entity reference is "&", a name or a number, ";"; longer runs are not one. The longest named
// entity of HTML is 31 characters, and code points take at most 7 decimal or 6 hex digits.
constexpr std::size_t LONGEST_ENTITY_NAME = 31;
constexpr std::size_t LONGEST_DECIMAL_REFERENCE = 7;
constexpr std::size_t LONGEST_HEX_REFERENCE = 6;
// An ordered list marker has at most nine digits.
constexpr std::size_t LONGEST_LIST_NUMBER = 9;
constexpr std::size_t SHORTEST_FENCE = 3;
constexpr std::size_t SHORTEST_RULE = 3;

bool is_ascii_alphanumeric(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_ascii_punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}
bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// The characters escape_markdown_inline may escape.
bool is_inline_significant(char c) {
  switch (c) {
    case '\\': case '`': case '*': case '_': case '[': case ']': case '<': case '&': return true;
    default: return false;
  }
}

std::size_t next_inline_significant(std::string_view text, std::size_t pos) {
  while (pos < text.size() && !is_inline_significant(text[pos])) ++pos;
  return pos;
}

template <typename Predicate>
std::size_t count_while(std::string_view text, std::size_t pos, Predicate predicate) {
  std::size_t end = pos;
  while (end < text.size() && predicate(text[end])) ++end;
  return end - pos;
}

bool starts_entity_reference(std::string_view text, std::size_t ampersand) {
  std::size_t pos = ampersand + 1;
  std::size_t digits = 0;
  if (pos < text.size() && text[pos] == '#') {
    ++pos;
    const bool hex = pos < text.size() && (text[pos] == 'x' || text[pos] == 'X');
    if (hex) ++pos;
    digits = count_while(text, pos, hex ? is_hex_digit : is_ascii_digit);
    if (digits == 0 || digits > (hex ? LONGEST_HEX_REFERENCE : LONGEST_DECIMAL_REFERENCE)) return false;
  } else {
    if (pos >= text.size() || !is_ascii_letter(text[pos])) return false;
    digits = count_while(text, pos, is_ascii_alphanumeric);
    if (digits > LONGEST_ENTITY_NAME) return false;
  }
  pos += digits;
  return pos < text.size() && text[pos] == ';';
}

// "<" opening a tag, a comment, a declaration or an autolink.
bool starts_html(std::string_view text, std::size_t less_than) {
  if (less_than + 1 >= text.size()) return false;
  const char next = text[less_than + 1];
  return is_ascii_letter(next) || next == '/' || next == '!' || next == '?';
}

// A run of "*" or "_" that cannot open or close emphasis: blanks on both sides, or for "_" letters
// or digits on both sides (inside a word).
bool is_inert_delimiter_run(std::string_view text, std::size_t start, std::size_t end) {
  if (start == 0 || end >= text.size()) return false;
  const char before = text[start - 1];
  const char after = text[end];
  const bool blank_before = is_blank(before) || is_line_end(before);
  const bool blank_after = is_blank(after) || is_line_end(after);
  if (blank_before && blank_after) return true;
  return text[start] == '_' && is_ascii_alphanumeric(before) && is_ascii_alphanumeric(after);
}

bool backslash_needs_escape(std::string_view text, std::size_t pos) {
  // A backslash escapes punctuation and, before a line feed, makes a hard break; before anything
  // else it is written as it is. At the end of the text the next character is not known.
  if (pos + 1 >= text.size()) return true;
  const char next = text[pos + 1];
  return is_ascii_punctuation(next) || is_line_end(next);
}

// Where the block marker that opens a line sits; npos when the line opens no block. Under another
// line of the same paragraph a line of "=" or "-" underlines it as a heading; as the first line,
// only three or more "-" make a rule.
std::size_t block_marker_to_escape(std::string_view line, bool first_line) {
  const std::size_t start = count_while(line, 0, is_blank);
  if (start >= line.size()) return std::string_view::npos;
  const char first = line[start];
  const std::string_view rest = line.substr(start);
  switch (first) {
    case '#':
    case '>':
      return start;
    case '-':
    case '+':
    case '*':
      if (start + 1 == line.size() || is_blank(line[start + 1])) return start;
      break;
    default:
      break;
  }
  if (first == '-' || first == '=') {
    const bool only_marks = rest.find_first_not_of(std::string{first, ' ', '\t'}) == std::string_view::npos;
    const auto dashes = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '-'));
    const bool rule = first == '-' && dashes >= SHORTEST_RULE;
    if (only_marks && (!first_line || rule)) return start;
  }
  if (first == '~' && count_while(rest, 0, [](char c) { return c == '~'; }) >= SHORTEST_FENCE) return start;
  // Under a line with a bar, a line of dashes, colons and bars makes the two a table.
  const bool table_delimiter_row = rest.find_first_not_of("-:| \t") == std::string_view::npos &&
                                   rest.find('-') != std::string_view::npos &&
                                   rest.find('|') != std::string_view::npos;
  if (!first_line && table_delimiter_row) return start + rest.find('-');
  if (is_ascii_digit(first)) {
    const std::size_t digits = count_while(rest, 0, is_ascii_digit);
    const std::size_t mark = start + digits;
    if (digits <= LONGEST_LIST_NUMBER && mark < line.size() && (line[mark] == '.' || line[mark] == ')') &&
        (mark + 1 == line.size() || is_blank(line[mark + 1]))) {
      return mark;
    }
  }
  return std::string_view::npos;
}

void append_percent_encoded(std::string& out, unsigned char c) {
  char encoded[4];
  std::snprintf(encoded, sizeof encoded, "%%%02X", c);
  out += encoded;
}

std::string_view emphasis_marker(bool bold, bool italic) {
  if (bold && italic) return "***";
  return bold ? "**" : "*";
}

// The group's text: run text escaped (consecutive runs together, since a document splits its
// text into runs anywhere), code runs as one code span, Markdown runs as they are.
std::string group_markdown(const std::vector<TextRun>& runs, std::size_t start, std::size_t end) {
  if (end == start + 1 && !runs[start].markdown && !runs[start].code) {
    return escape_markdown_inline(runs[start].text);
  }
  std::string out;
  std::string pending_text;
  std::string pending_code;
  const auto flush = [&] {
    out += escape_markdown_inline(pending_text);
    pending_text.clear();
    out += code_span(pending_code);
    pending_code.clear();
  };
  for (std::size_t index = start; index < end; ++index) {
    const TextRun& run = runs[index];
    if (run.code && !run.markdown) {
      if (!pending_text.empty()) flush();
      pending_code += run.text;
    } else if (!run.markdown) {
      if (!pending_code.empty()) flush();
      pending_text += run.text;
    } else {
      flush();
      out += run.text;
    }
  }
  flush();
  return out;
}

using CellEscaper = std::string (*)(std::string_view);

std::string render_table_with(const TableRow& header, const std::vector<TableRow>& rows,
                              CellEscaper escape_cell) {
  if (header.empty()) return {};
  std::string out = "|";
  for (const std::string& cell : header) out += " " + escape_cell(cell) + " |";
  out += "\n|";
  for (std::size_t column = 0; column < header.size(); ++column) out += "---|";
  out += "\n";
  for (const TableRow& row : rows) {
    out += "|";
    for (std::size_t column = 0; column < header.size(); ++column) {
      out += " ";
      if (column < row.size()) out += escape_cell(row[column]);
      out += " |";
    }
    out += "\n";
  }
  return out;
}

void append_group(std::string& out, std::string_view text, bool bold, bool italic) {
  if (!bold && !italic) {
    out += text;
    return;
  }
  const std::string_view core = text::trim_whitespace(text);
  if (core.empty()) return;
  const std::size_t leading = text::trim_leading_whitespace(text).data() - text.data();
  const std::string_view marker = emphasis_marker(bold, italic);
  out += text.substr(0, leading);
  out += marker;
  out += core;
  out += marker;
  out += text.substr(leading + core.size());
}

}  // namespace

namespace {

// One pass over a cell: "|" escaped, line breaks as <br> (a lone CR dropped), and with
// `double_backslashes` every backslash doubled first so the escapes added stay escapes. Cells
// that hold none of these, nearly all of them, are copied whole.
std::string escape_cell(std::string_view cell, bool double_backslashes) {
  const std::string_view significant = double_backslashes ? std::string_view("\\|\r\n") : std::string_view("|\r\n");
  if (cell.find_first_of(significant) == std::string_view::npos) return std::string(cell);
  std::string escaped;
  escaped.reserve(cell.size() + 8);
  for (std::size_t i = 0; i < cell.size(); ++i) {
    const char c = cell[i];
    if (c == '\\' && double_backslashes) {
      escaped += "\\\\";
    } else if (c == '|') {
      escaped += "\\|";
    } else if (c == '\n') {
      escaped += "<br>";
    } else if (c == '\r') {
      if (i + 1 < cell.size() && cell[i + 1] == '\n') {
        escaped += "<br>";
        ++i;
      }
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::string escape_table_cell(std::string_view cell) { return escape_cell(cell, true); }

std::string escape_markdown_table_cell(std::string_view cell) { return escape_cell(cell, false); }

std::string render_table(const TableRow& header, const std::vector<TableRow>& rows) {
  return render_table_with(header, rows, escape_table_cell);
}

std::string render_markdown_table(const TableRow& header, const std::vector<TableRow>& rows) {
  return render_table_with(header, rows, escape_markdown_table_cell);
}

std::string render_plain_table(const TableRow& header, const std::vector<TableRow>& rows) {
  if (header.empty()) return {};
  std::string out;
  auto append_line = [&](const TableRow& cells) {
    for (std::size_t column = 0; column < header.size(); ++column) {
      if (column > 0) out += "\t";
      if (column < cells.size()) out += cells[column];
    }
    out += "\n";
  };
  append_line(header);
  for (const TableRow& row : rows) append_line(row);
  return out;
}

std::string render_runs(const std::vector<TextRun>& runs) {
  std::string out;
  std::size_t start = 0;
  while (start < runs.size()) {
    const bool bold = runs[start].bold;
    const bool italic = runs[start].italic;
    std::size_t end = start;
    while (end < runs.size() && runs[end].bold == bold && runs[end].italic == italic) ++end;
    std::string group = group_markdown(runs, start, end);
    if (out.empty() && !bold && !italic) {
      out = std::move(group);
    } else {
      append_group(out, group, bold, italic);
    }
    start = end;
  }
  return out;
}

std::string code_span(std::string_view code) {
  if (code.empty()) return {};
  std::string content(code);
  for (char& c : content) {
    if (is_line_end(c)) c = ' ';
  }
  // Blanks alone would read as blanks, not as code.
  if (content.find_first_not_of(' ') == std::string::npos) return content;
  std::size_t longest = 0;
  for (std::size_t pos = 0; pos < content.size();) {
    const std::size_t run = count_while(content, pos, [](char c) { return c == '`'; });
    longest = std::max(longest, run);
    pos += std::max<std::size_t>(run, 1);
  }
  const std::string fence(longest + 1, '`');
  // A reader strips one blank from each end of a span that has blanks at both, and a backtick at
  // an end would join the fence.
  const bool pad = content.front() == '`' || content.back() == '`' ||
                   (content.front() == ' ' && content.back() == ' ');
  const std::string_view padding = pad ? " " : "";
  return fence + std::string(padding) + content + std::string(padding) + fence;
}

std::string runs_plain_text(const std::vector<TextRun>& runs) {
  std::string out;
  for (const TextRun& run : runs) out += run.text;
  return out;
}

std::string escape_markdown_inline(std::string_view text) {
  // Most text holds none of the characters looked at: it is copied in whole pieces.
  std::size_t pos = next_inline_significant(text, 0);
  if (pos == text.size()) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  out.append(text.substr(0, pos));
  while (pos < text.size()) {
    const char c = text[pos];
    if (!is_inline_significant(c)) {
      const std::size_t next = next_inline_significant(text, pos);
      out.append(text.substr(pos, next - pos));
      pos = next;
      continue;
    }
    if (c == '*' || c == '_') {
      const std::size_t end = pos + count_while(text, pos, [c](char d) { return d == c; });
      const bool inert = is_inert_delimiter_run(text, pos, end);
      for (; pos < end; ++pos) {
        if (!inert) out += '\\';
        out += c;
      }
      continue;
    }
    const bool escape = (c == '\\' && backslash_needs_escape(text, pos)) || c == '`' || c == '[' ||
                        c == ']' || (c == '<' && starts_html(text, pos)) ||
                        (c == '&' && starts_entity_reference(text, pos));
    if (escape) out += '\\';
    out += c;
    ++pos;
  }
  return out;
}

std::size_t line_start_marker(std::string_view line, bool first_line) {
  return block_marker_to_escape(line, first_line);
}

std::string escape_markdown_line_starts(std::string_view markdown) {
  if (markdown.find('\n') == std::string_view::npos &&
      block_marker_to_escape(markdown, true) == std::string_view::npos) {
    return std::string(markdown);
  }
  std::string out;
  out.reserve(markdown.size());
  std::size_t line_start = 0;
  while (line_start <= markdown.size()) {
    const std::size_t line_feed = markdown.find('\n', line_start);
    const std::size_t line_end = line_feed == std::string_view::npos ? markdown.size() : line_feed;
    const std::string_view line = markdown.substr(line_start, line_end - line_start);
    const std::size_t marker = block_marker_to_escape(line, line_start == 0);
    if (marker == std::string_view::npos) {
      out += line;
    } else {
      out += line.substr(0, marker);
      out += '\\';
      out += line.substr(marker);
    }
    if (line_feed == std::string_view::npos) break;
    out += '\n';
    line_start = line_feed + 1;
  }
  return out;
}

std::string escape_markdown_text(std::string_view text) {
  return escape_markdown_line_starts(escape_markdown_inline(text));
}

std::string escape_link_text(std::string_view text) {
  std::string flattened(text);
  for (char& c : flattened) {
    if (is_line_end(c)) c = ' ';
  }
  return escape_markdown_inline(flattened);
}

std::string escape_link_destination(std::string_view target) {
  std::string out;
  out.reserve(target.size());
  for (const char c : target) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == '(' || c == ')' || c == '<' || c == '>') {
      append_percent_encoded(out, byte);
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

std::string write_hard_breaks(std::string_view markdown) {
  if (markdown.find('\n') == std::string_view::npos && markdown.find('\r') == std::string_view::npos) {
    return std::string(markdown);
  }
  std::string out;
  out.reserve(markdown.size());
  for (std::size_t pos = 0; pos < markdown.size(); ++pos) {
    const char c = markdown[pos];
    if (c == '\r' && pos + 1 < markdown.size() && markdown[pos + 1] == '\n') continue;
    if (is_line_end(c)) {
      out += "\\\n";
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace tovrel

namespace tovrel {

namespace {
constexpr std::size_t MIN_FENCE_LENGTH = 3;
constexpr std::size_t MAX_FENCE_INDENT = 3;
}  // namespace

std::string code_fence(std::string_view content) {
  std::size_t longest = 0;
  std::size_t line_start = 0;
  while (line_start < content.size()) {
    std::size_t pos = line_start;
    while (pos < content.size() && pos - line_start < MAX_FENCE_INDENT && content[pos] == ' ') ++pos;
    const std::size_t run_start = pos;
    while (pos < content.size() && content[pos] == '`') ++pos;
    longest = std::max(longest, pos - run_start);
    const std::size_t line_end = content.find('\n', pos);
    if (line_end == std::string_view::npos) break;
    line_start = line_end + 1;
  }
  return std::string(std::max(MIN_FENCE_LENGTH, longest + 1), '`');
}

std::string fenced_code_block(std::string_view info, std::string_view content) {
  const std::string fence = code_fence(content);
  std::string block;
  // One more byte than needed: most callers end the block with a line feed.
  block.reserve(2 * fence.size() + info.size() + content.size() + 3);
  block += fence;
  block += info;
  block += '\n';
  block += content;
  block += '\n';
  block += fence;
  return block;
}

}  // namespace tovrel
