/*
 * Renders a parsed document as Markdown by appending to one output string, page by page and block
 * by block. Each block type has its own writer, and text passes through escaping that adds a
 * backslash only where a character would be read as syntax. The writers look at how the output
 * ends to decide on empty lines, so blocks must be rendered in document order into the same
 * string. Tables become pipe tables, or HTML when merged cells call for it and the options allow
 * it.
 */
#include "veltrane/render.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "parser/unicode_text.hpp"

namespace veltrane {

// The inline Markdown of a block; at its start, the characters that would open a block construct
// are escaped too.
void render_block_inlines(const RenderOptions& options, std::string& out, const std::vector<InlineElement>& inlines,
                          bool block_start);

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_ascii_punctuation(char c) { return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~'); }
// Bytes of other scripts count as word characters: they never open Markdown syntax.
bool is_word_byte(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || static_cast<unsigned char>(c) >= 0x80; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Positions outside the text read as a space, so the escape rules treat both ends of a text like a
// blank and need no bounds checks of their own.
char char_at(std::string_view text, std::size_t index) { return index < text.size() ? text[index] : ' '; }
char char_before(std::string_view text, std::size_t index) { return index > 0 ? text[index - 1] : ' '; }

// "&name;", "&#123;" or "&#x1F;" at the position: read as a character reference if left alone.
bool starts_entity(std::string_view text, std::size_t at) {
  // At least one digit must follow "&#" or "&#x", and the closing semicolon is required: "&lt;"
  // and "&#65;" count, while "&#;" and the "&T" of "AT&T" do not.
  std::size_t index = at + 1;
  if (index < text.size() && text[index] == '#') {
    ++index;
    const bool hex = index < text.size() && (text[index] == 'x' || text[index] == 'X');
    if (hex) ++index;
    const std::size_t digits = index;
    while (index < text.size() && (hex ? is_hex_digit(text[index]) : is_ascii_digit(text[index]))) ++index;
    return index > digits && index < text.size() && text[index] == ';';
  }
  if (index >= text.size() || !is_ascii_letter(text[index])) return false;
  while (index < text.size() && (is_ascii_letter(text[index]) || is_ascii_digit(text[index]))) ++index;
  return index < text.size() && text[index] == ';';
}

// "<" that Markdown would read as raw HTML (a tag, a comment, a declaration) or as an autolink
// ("<scheme:...>", "<name@host>"); "#include <stdio.h>" or "a < b" read as text and stay as they are.
bool starts_markup(std::string_view text, std::size_t at) {
  std::size_t index = at + 1;
  if (index >= text.size()) return false;
  if (text[index] == '!' || text[index] == '?') return true;
  const std::size_t closing = text.find('>', index);
  // Without a closing ">" this stays empty, which rules out an autolink. In "vector<std::string>"
  // the inside is "std::string"; its colon and lack of blanks make it look like a scheme, so the
  // "<" gets escaped.
  const std::string_view inside = text.substr(index, closing == std::string_view::npos ? 0 : closing - index);
  if (!inside.empty() && inside.find_first_of(" \t\n<") == std::string_view::npos &&
      (inside.find('@') != std::string_view::npos || inside.find(':') != std::string_view::npos)) {
    return true;
  }
  if (text[index] == '/') ++index;
  if (index >= text.size() || !is_ascii_letter(text[index])) return false;
  while (index < text.size() && (is_ascii_letter(text[index]) || is_ascii_digit(text[index]) || text[index] == '-')) ++index;
  // The character after the tag name decides: "<b>", "<br/>" and "<a href" count as tags, while in
  // "<stdio.h>" the name stops at the dot and the text stays as it is.
  const char next = char_at(text, index);
  return is_blank(next) || next == '>' || (next == '/' && char_at(text, index + 1) == '>') || index >= text.size();
}

// Whether the character at the position would be read as Markdown syntax if left alone.
bool needs_escape(std::string_view text, std::size_t index, bool in_table) {
  const char c = text[index];
  switch (c) {
    case '`': return true;
    // Before a letter or digit a backslash is literal, so "C:\dir" stays as written. At the end of
    // the text it is doubled, because it would otherwise escape whatever is appended next, such as
    // a closing "**".
    case '\\': return index + 1 >= text.size() || is_ascii_punctuation(text[index + 1]);
    // Blanks on both sides keep an asterisk from opening or closing emphasis: "2 * 3" stays, "2*3"
    // becomes "2\*3".
    case '*': return !(is_blank(char_before(text, index)) && is_blank(char_at(text, index + 1)));
    // Within a word an underscore opens no emphasis (snake_case stays as written).
    case '_': return !(is_word_byte(char_before(text, index)) && is_word_byte(char_at(text, index + 1)));
    // Breaking the closing bracket is enough to prevent a link or a reference, so "[1]" stays
    // readable and "[1](x)" becomes "[1\](x)".
    case ']': return char_at(text, index + 1) == '(' || char_at(text, index + 1) == '[' || char_at(text, index + 1) == ':';
    case '~': return char_before(text, index) == '~' || char_at(text, index + 1) == '~';
    case '|': return in_table;
    case '<': return starts_markup(text, index);
    case '&': return starts_entity(text, index);
    default: return false;
  }
}

// At the start of a block, characters that would make it a heading, a quote, a list or a rule.
std::size_t block_start_escape(std::string_view text) {
  // The result is the index that needs the backslash, or npos for none. "# x" and "--" give 0,
  // while "-5" gives npos because a digit follows the sign.
  const char first = char_at(text, 0);
  if ((first == '#' || first == '>' || first == '+' || first == '-' || first == '=') &&
      (is_blank(char_at(text, 1)) || char_at(text, 1) == first || text.size() == 1)) {
    return 0;
  }
  std::size_t digits = 0;
  while (digits < text.size() && is_ascii_digit(text[digits])) ++digits;
  // A list number has at most nine digits in Markdown. The delimiter is escaped rather than the
  // digit, since a backslash before a digit would show up: "2019. Text" gives 4 and becomes
  // "2019\. Text", while "3.5" is left alone because no blank follows the dot.
  if (digits > 0 && digits <= 9 && (char_at(text, digits) == '.' || char_at(text, digits) == ')') && is_blank(char_at(text, digits + 1))) return digits;
  return std::string_view::npos;
}

// Text inside raw HTML: "<" and an entity-like "&" as references, so that the preview shows them.
void append_html_text(std::string& out, std::string_view text) {
  for (std::size_t index = 0; index < text.size(); ++index) {
    const char c = text[index];
    if (c == '<') out += "&lt;";
    else if (c == '&' && starts_entity(text, index)) out += "&amp;";
    else out += c;
  }
}

std::string escaped_text(std::string_view text, bool in_table, bool block_start) {
  std::string out;
  const std::size_t start_escape = block_start ? block_start_escape(text) : std::string_view::npos;
  for (std::size_t index = 0; index < text.size(); ++index) {
    // One test joins both rules, so a character that meets both still gets a single backslash.
    // npos never equals an index, which switches the block-start rule off.
    if (index == start_escape || needs_escape(text, index, in_table)) out += '\\';
    out += text[index];
  }
  return out;
}

std::string wrapped(std::string text, std::string_view open, std::string_view close) {
  return std::string(open) + std::move(text) + std::string(close);
}

std::string inline_text(const RenderOptions& options, const InlineText& element, bool block_start) {
  // Escaping has to come before the wrapping below, or the added marks would be escaped too. The
  // wraps nest from the inside out, strikethrough first and underline last: bold italic x gives
  // "***x***".
  std::string text = options.escape_markdown ? escaped_text(element.text, false, block_start) : element.text;
  if (element.strikethrough) text = wrapped(std::move(text), "~~", "~~");
  if (element.italic) text = wrapped(std::move(text), "*", "*");
  if (element.bold) text = wrapped(std::move(text), "**", "**");
  if (element.superscript) text = wrapped(std::move(text), "<sup>", "</sup>");
  if (element.subscript) text = wrapped(std::move(text), "<sub>", "</sub>");
  if (element.underline) text = wrapped(std::move(text), "<u>", "</u>");
  return text;
}

// A letter marker: the code point base + n, or the first letter when that is no character.
std::string letter_marker(char32_t first, std::uint32_t n) {
  // The sum is taken in 64 bits because a large n would wrap around in 32 bits and could land on a
  // valid but unrelated character. With first 'a', n = 3 gives 'c'; a surrogate or a value above
  // U+10FFFF falls back to the first letter.
  const std::uint64_t code = static_cast<std::uint64_t>(first) - 1 + n;
  std::string marker;
  unicode::append_utf8(marker, code <= 0x10FFFF && unicode::is_scalar_value(static_cast<std::uint32_t>(code))
                                   ? static_cast<char32_t>(code)
                                   : first);
  return marker;
}

std::string list_marker(const RenderOptions& options, const ListItemInfo& list) {
  if (list.unordered) return std::string(1, options.bullet);
  // An ordered item without a number is written as number 1.
  const std::uint32_t n = list.number.value_or(1);
  switch (list.numbering) {
    case ListNumbering::Decimal: return std::to_string(n) + ".";
    case ListNumbering::LowerAlpha: return letter_marker(U'a', n) + ".";
    case ListNumbering::UpperAlpha: return letter_marker(U'A', n) + ".";
    case ListNumbering::LowerRoman: {
      std::string roman = to_roman(n);
      // to_roman puts out capital ASCII letters only, so a fixed shift turns them into lower case.
      std::transform(roman.begin(), roman.end(), roman.begin(), [](char c) { return static_cast<char>(c - 'A' + 'a'); });
      return roman + ".";
    }
    case ListNumbering::UpperRoman: return to_roman(n) + ".";
  }
  return std::to_string(n) + ".";
}

void render_text_block(const RenderOptions& options, std::string& out, const TextBlock& block) {
  if (block.inlines.empty()) return;
  // A block of white space alone writes nothing, which avoids a bare "#" or a list marker without
  // content.
  if (unicode::trim_white_space(plain_text_of_inlines(block.inlines)).empty()) return;
  // The heading test comes first, so a block with both a heading level and list data becomes a
  // heading. is_list_item follows the same precedence and must change together with this branch.
  if (block.heading_level) {
    // Deeper headings are flattened to the limit: level 5 with a maximum of 3 gives "###".
    out.append(std::min(*block.heading_level, options.max_heading_level), '#');
    out += ' ';
    // Heading text follows "# " and so cannot open another block; the block-start escape is not
    // needed here.
    render_inlines(options, out, block.inlines);
    out += "\n\n";
  } else if (!block.list) {
    render_block_inlines(options, out, block.inlines, true);
    out += "\n\n";
  } else {
    for (std::uint8_t level = 0; level < block.list->level; ++level) out += "  ";
    out += list_marker(options, *block.list);
    out += ' ';
    render_block_inlines(options, out, block.inlines, true);
    // A single newline keeps neighbouring items together in one list; render_markdown adds the
    // empty line once a block of another type follows.
    out += '\n';
  }
}

std::string cell_plain_text(const TableCell& cell) {
  std::string text;
  for (std::size_t index = 0; index < cell.content.size(); ++index) {
    // The blocks of a cell are joined by a space, so the last word of one does not run into the
    // first of the next.
    if (index > 0) text += ' ';
    text += plain_text_of_inlines(cell.content[index].inlines);
  }
  return text;
}

std::string pipe_cell_text(const TableCell& cell) {
  std::string text = cell_plain_text(cell);
  // A pipe-table row must stay on one line, so line breaks turn into spaces. The pipes are escaped
  // afterwards, as a bare one would start a new cell; this happens whatever escape_markdown says.
  std::replace(text.begin(), text.end(), '\n', ' ');
  return escaped_text(unicode::trim_white_space(text), true, false);
}

std::string_view alignment_piece(CellAlignment alignment) {
  switch (alignment) {
    case CellAlignment::Center: return " :---: |";
    case CellAlignment::Right: return " ---: |";
    case CellAlignment::Default:
    case CellAlignment::Left: return " --- |";
  }
  return " --- |";
}

void render_pipe_table(std::string& out, const Table& table) {
  // Needs at least one row, which render_table checks before the call.
  if (table.rows.front().cells.empty()) return;
  for (std::size_t index = 0; index < table.rows.size(); ++index) {
    out += '|';
    for (const TableCell& cell : table.rows[index].cells) out += " " + pipe_cell_text(cell) + " |";
    out += '\n';
    // A pipe table cannot do without a header, so the first row takes that role even when
    // header_rows is 0. The delimiter row takes its column count and alignments from this row
    // alone.
    if (index == 0) {
      out += '|';
      for (const TableCell& cell : table.rows[0].cells) out += alignment_piece(cell.alignment);
      out += '\n';
    }
  }
  out += '\n';
}

void render_html_table(std::string& out, const Table& table) {
  out += "<table>\n";
  // A header count beyond the rows puts every row in the header.
  const std::size_t header_rows = std::min<std::size_t>(table.header_rows, table.rows.size());
  if (header_rows > 0) {
    out += "<thead>\n";
    for (std::size_t index = 0; index < header_rows; ++index) render_html_table_row(out, table.rows[index].cells, true);
    out += "</thead>\n";
  }
  out += "<tbody>\n";
  for (std::size_t index = header_rows; index < table.rows.size(); ++index) {
    render_html_table_row(out, table.rows[index].cells, false);
  }
  out += "</tbody>\n";
  out += "</table>\n\n";
}

void render_table(const RenderOptions& options, std::string& out, const Table& table) {
  if (table.rows.empty()) return;
  // Pipe tables have no way to express merged cells, so one cell spanning several rows or columns
  // is enough to ask for HTML. With html_tables off, such a cell is written once as an ordinary
  // one.
  const bool spans = std::any_of(table.rows.begin(), table.rows.end(), [](const TableRow& row) {
    return std::any_of(row.cells.begin(), row.cells.end(), [](const TableCell& cell) { return cell.rowspan > 1 || cell.colspan > 1; });
  });
  if (options.html_tables && spans) render_html_table(out, table);
  else render_pipe_table(out, table);
}

// A fence longer than any run of backticks inside, so that the listing cannot close it.
void render_code_block(std::string& out, const CodeBlock& code) {
  std::size_t longest = 0, run = 0;
  for (const char c : code.text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  // Three backticks are the minimum for a fence. A listing with a run of three gets a fence of
  // four, and one with no backticks gets three.
  const std::string fence(std::max<std::size_t>(3, longest + 1), '`');
  out += fence + "\n" + code.text + "\n" + fence + "\n\n";
}

bool is_list_item(const Block& block) {
  const auto* text = std::get_if<TextBlock>(&block);
  return text != nullptr && text->list.has_value() && !text->heading_level;
}

void render_block(const RenderOptions& options, std::string& out, const Block& block) {
  if (const auto* text = std::get_if<TextBlock>(&block)) {
    render_text_block(options, out, *text);
  } else if (const auto* table = std::get_if<Table>(&block)) {
    render_table(options, out, *table);
  } else if (const auto* image = std::get_if<ImageBlock>(&block)) {
    out += "![" + image->alt.value_or("") + "](" + options.image_prefix + image->src + ")\n\n";
  } else if (std::holds_alternative<HorizontalRule>(block)) {
    // The newline in front keeps "---" away from a text line, which it would otherwise turn into a
    // heading.
    out += "\n---\n\n";
  } else if (std::holds_alternative<Spacer>(block) || std::holds_alternative<Break>(block)) {
    // Spacers and breaks in a row do not pile up: once the output ends with an empty line, further
    // ones add nothing.
    if (!out.ends_with("\n\n")) out += "\n\n";
  } else if (const auto* raw = std::get_if<RawBlock>(&block)) {
    // Raw text goes out unescaped, whatever escape_markdown says.
    out += raw->text + "\n\n";
  } else if (const auto* code = std::get_if<CodeBlock>(&block)) {
    render_code_block(out, *code);
  }
}

}  // namespace

// Greedy subtraction from the largest value down. The subtractive pairs sit in the table, so its
// descending order is essential: 1994 gives M, CM, XC, IV. Zero gives an empty string, and values
// from 4000 on simply repeat M.
std::string to_roman(std::uint32_t n) {
  static constexpr std::array<std::pair<std::uint32_t, std::string_view>, 13> SYMBOLS = {{
      {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
      {40, "XL"}, {10, "X"}, {9, "IX"}, {5, "V"}, {4, "IV"}, {1, "I"},
  }};
  std::string roman;
  for (const auto& [value, symbol] : SYMBOLS) {
    while (n >= value) {
      roman += symbol;
      n -= value;
    }
  }
  return roman;
}

// Styling and link targets are dropped, line breaks become newlines and images contribute their
// alt text. render_text_block uses the result to detect empty blocks, so an image without alt text
// does not count as content there.
std::string plain_text_of_inlines(const std::vector<InlineElement>& inlines) {
  std::string text;
  for (const InlineElement& element : inlines) {
    if (const auto* run = std::get_if<InlineText>(&element)) text += run->text;
    else if (std::holds_alternative<InlineLineBreak>(element)) text += '\n';
    else if (const auto* link = std::get_if<InlineLink>(&element)) text += link->text;
    else if (const auto* image = std::get_if<InlineImage>(&element)) text += image->alt.value_or("");
  }
  return text;
}

void render_inlines(const RenderOptions& options, std::string& out, const std::vector<InlineElement>& inlines) {
  render_block_inlines(options, out, inlines, false);
}

void render_block_inlines(const RenderOptions& options, std::string& out, const std::vector<InlineElement>& inlines,
                          bool block_start) {
  for (const InlineElement& element : inlines) {
    if (const auto* run = std::get_if<InlineText>(&element)) {
      // Addresses are compared rather than contents, so a later element equal to the first is not
      // mistaken for it. Only the very first run can open a block.
      out += inline_text(options, *run, block_start && &element == &inlines.front());
    } else if (std::holds_alternative<InlineLineBreak>(element)) {
      // Two spaces before the newline make a hard break in Markdown; without the option the lines
      // flow together.
      out += options.hard_breaks ? "  \n" : " ";
    } else if (const auto* link = std::get_if<InlineLink>(&element)) {
      out += "[" + link->text + "](" + link->url;
      if (link->title) out += " \"" + *link->title + "\"";
      out += ")";
    } else if (const auto* image = std::get_if<InlineImage>(&element)) {
      out += "![" + image->alt.value_or("") + "](" + options.image_prefix + image->src + ")";
    }
  }
}

void render_html_table_row(std::string& out, const std::vector<TableCell>& cells, bool is_header) {
  const std::string_view tag = is_header ? "th" : "td";
  out += "<tr>";
  for (const TableCell& cell : cells) {
    out += "<" + std::string(tag);
    // A span of 0 or 1 needs no attribute, as one row and one column are the HTML default.
    if (cell.rowspan > 1) out += " rowspan=\"" + std::to_string(cell.rowspan) + "\"";
    if (cell.colspan > 1) out += " colspan=\"" + std::to_string(cell.colspan) + "\"";
    out += ">";
    // Plain text is used because Markdown marks within the HTML table would show up literally.
    append_html_text(out, cell_plain_text(cell));
    out += "</" + std::string(tag) + ">";
  }
  out += "</tr>\n";
}

std::string render_markdown(const PdfDocument& document, const RenderOptions& options) {
  std::string out;
  for (const Page& page : document.pages) {
    // The filter goes by the page's own number, not by its position in the document.
    if (!options.pages.contains(page.number)) continue;
    for (const Block& block : page.blocks) {
      // A list ends with an empty line, so that what follows is no part of its last item.
      if (!is_list_item(block) && out.ends_with('\n') && !out.ends_with("\n\n")) out += '\n';
      render_block(options, out, block);
    }
  }
  return out;
}

}  // namespace veltrane
