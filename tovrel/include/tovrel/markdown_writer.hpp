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
  // Already Markdown (a link or picture reference the converter built): written without escaping.
  bool markdown = false;
  // Code: consecutive code runs are written as one code span, their text as it is.
  bool code = false;
};

using TableRow = std::vector<std::string>;

// A Markdown pipe table; the header's width decides the columns (short rows are padded, long
// rows cut). No header gives the empty text.
std::string render_table(const TableRow& header, const std::vector<TableRow>& rows);

// The same table as tab-separated lines, cells neither escaped nor trimmed.
std::string render_plain_table(const TableRow& header, const std::vector<TableRow>& rows);

// Makes one cell safe for a pipe table: backslashes doubled, bars escaped, line breaks as <br>.
std::string escape_table_cell(std::string_view cell);

// The same table for cells that already hold Markdown (escaped text, links, emphasis): only bars
// are escaped and line breaks written as <br>, so the escapes inside the cells keep their meaning.
std::string render_markdown_table(const TableRow& header, const std::vector<TableRow>& rows);

// escape_table_cell for a cell that already holds Markdown: backslashes are left alone.
std::string escape_markdown_table_cell(std::string_view cell);

// A paragraph's Markdown: runs of equal formatting grouped, each formatted group's core wrapped in
// emphasis markers with its surrounding white space kept outside them. Run text is escaped with
// escape_markdown_inline (runs marked as Markdown are not); line starts are the caller's, who knows
// whether the text begins a line.
std::string render_runs(const std::vector<TextRun>& runs);

// Text as an inline code span: a fence of backticks longer than any inside it, line breaks as
// blanks; blanks alone stay blanks.
std::string code_span(std::string_view code);

// The runs' texts joined, formatting ignored.
std::string runs_plain_text(const std::vector<TextRun>& runs);

// Text from a document made safe inside a line of Markdown: backslash, backtick, "*", "_", "[",
// "]", and "<" or "&" where they would start raw HTML, an autolink or an entity, get a backslash
// where they could take effect ("5 * 3", "snake_case" and "a < b" stay as they are). A neighbour
// outside the text counts as one that could make a marker take effect.
std::string escape_markdown_inline(std::string_view text);

// Escapes, at the start of each line of Markdown (after any blanks), what would open a block:
// "#", ">", a list marker ("-", "+" or "*" before a blank, digits before "." or ")" and a blank),
// a line of only "-" or "=" (thematic break or heading underline) and a "~~~" fence. The emphasis
// and link syntax the writer adds never begins with one of these.
std::string escape_markdown_line_starts(std::string_view markdown);

// Where escape_markdown_line_starts puts its backslash in one line of Markdown (the first line of
// a block, or a later one); npos when the line opens no block.
std::size_t line_start_marker(std::string_view line, bool first_line);

// Plain text written as a block of its own: escape_markdown_inline, then the line starts.
std::string escape_markdown_text(std::string_view text);

// Link text or picture alt text: escape_markdown_inline, with line breaks as blanks (a blank line
// would end the link before its target).
std::string escape_link_text(std::string_view text);

// A link or picture target that stays one target between "(" and ")": blanks, parentheses, angle
// brackets and control characters percent-encoded, backslashes doubled. Ordinary targets are
// unchanged.
std::string escape_link_destination(std::string_view target);

// Line feeds inside a paragraph's Markdown written as hard breaks (a backslash before the line
// feed), which a bare line feed is not. The text is expected trimmed.
std::string write_hard_breaks(std::string_view markdown);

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
