#include "tovrel/markdown_writer.hpp"

#include <algorithm>

#include "converter/unicode_text.hpp"

namespace tovrel {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string replaced;
  replaced.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t found; (found = text.find(from, start)) != std::string::npos;) {
    replaced.append(text, start, found - start);
    replaced += to;
    start = found + from.size();
  }
  replaced.append(text, start, std::string::npos);
  text = std::move(replaced);
}

std::string_view emphasis_marker(bool bold, bool italic) {
  if (bold && italic) return "***";
  return bold ? "**" : "*";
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

std::string escape_table_cell(std::string_view cell) {
  // Backslashes are doubled first so that the escapes added after them stay escapes.
  std::string escaped(cell);
  replace_all(escaped, "\\", "\\\\");
  replace_all(escaped, "|", "\\|");
  replace_all(escaped, "\r\n", "<br>");
  replace_all(escaped, "\n", "<br>");
  replace_all(escaped, "\r", "");
  return escaped;
}

std::string render_table(const TableRow& header, const std::vector<TableRow>& rows) {
  if (header.empty()) return {};
  std::string out = "|";
  for (const std::string& cell : header) out += " " + escape_table_cell(cell) + " |";
  out += "\n|";
  for (std::size_t column = 0; column < header.size(); ++column) out += "---|";
  out += "\n";
  for (const TableRow& row : rows) {
    out += "|";
    for (std::size_t column = 0; column < header.size(); ++column) {
      out += " ";
      if (column < row.size()) out += escape_table_cell(row[column]);
      out += " |";
    }
    out += "\n";
  }
  return out;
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
    std::string group_text;
    std::size_t end = start;
    for (; end < runs.size() && runs[end].bold == bold && runs[end].italic == italic; ++end) {
      group_text += runs[end].text;
    }
    append_group(out, group_text, bold, italic);
    start = end;
  }
  return out;
}

std::string runs_plain_text(const std::vector<TextRun>& runs) {
  std::string out;
  for (const TextRun& run : runs) out += run.text;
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
