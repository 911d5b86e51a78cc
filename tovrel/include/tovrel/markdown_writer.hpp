#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovrel {

// One piece of a paragraph with uniform formatting.
struct TextRun {
  std::string text;
  bool bold = false;
  bool italic = false;
};

using TableRow = std::vector<std::string>;

// A Markdown pipe table; the header's width decides the columns (short rows are padded, long
// rows cut). No header gives the empty text.
std::string render_table(const TableRow& header, const std::vector<TableRow>& rows);

// The same table as tab-separated lines, cells neither escaped nor trimmed.
std::string render_plain_table(const TableRow& header, const std::vector<TableRow>& rows);

// Makes one cell safe for a pipe table: backslashes doubled, bars escaped, line breaks as <br>.
std::string escape_table_cell(std::string_view cell);

// A paragraph's Markdown: runs of equal formatting grouped, each formatted group's core wrapped in
// emphasis markers with its surrounding white space kept outside them.
std::string render_runs(const std::vector<TextRun>& runs);

// The runs' texts joined, formatting ignored.
std::string runs_plain_text(const std::vector<TextRun>& runs);

}  // namespace tovrel

namespace tovrel {

// A backtick fence for a code block holding content: three backticks, or one more than the
// longest backtick run that begins a line of the content (after up to three spaces), so that no
// line of the content can close the block early.
std::string code_fence(std::string_view content);

// The fence, the info word, a line feed, the content, a line feed and the closing fence; no line
// feed after it.
std::string fenced_code_block(std::string_view info, std::string_view content);

}  // namespace tovrel
