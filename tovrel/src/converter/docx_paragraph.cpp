#include <algorithm>

#include "converter/docx_style_ids.hpp"
#include "converter/unicode_text.hpp"
#include "converter/xml_event_reader.hpp"
#include "tovrel/docx.hpp"
#include "tovrel/markdown_writer.hpp"

namespace tovrel {

namespace {

// Markdown has six heading levels; Word's seventh to ninth become the sixth.
constexpr std::uint8_t DEEPEST_MARKDOWN_HEADING = 6;
// The plain text indents list items by level; the Markdown by the markers of the enclosing items.
constexpr std::string_view PLAIN_LIST_INDENT_PER_LEVEL = "  ";

std::uint8_t markdown_heading_level(std::uint8_t level) {
  return std::clamp<std::uint8_t>(level, 1, DEEPEST_MARKDOWN_HEADING);
}

// A heading is one line in Markdown, so its breaks become blanks. A run of "#" at its end after a
// blank would be read as the heading's closing sequence and dropped.
std::string heading_line(std::string_view markdown) {
  std::string line(markdown);
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::erase(line, '\r');
  const std::size_t closing = line.find_last_not_of('#') + 1;
  if (closing < line.size() && (closing == 0 || line[closing - 1] == ' ' || line[closing - 1] == '\t')) {
    line.insert(closing, 1, '\\');
  }
  return escape_markdown_line_starts(line);
}

// A repeated anchor gets "-1", "-2", ... in the order the headings come.
std::string unique_heading_anchor(std::string anchor, DocumentOutputs& outputs) {
  std::uint32_t& uses = outputs.heading_anchor_uses[anchor];
  if (uses++ > 0) anchor += "-" + std::to_string(uses - 1);
  return anchor;
}

void emit_heading(std::uint8_t level, std::string_view markdown, std::string_view plain_text,
                  DocumentOutputs& outputs) {
  const std::uint8_t markdown_level = markdown_heading_level(level);
  const std::string line = heading_line(markdown);
  outputs.markdown += std::string(markdown_level, '#') + " " + line + "\n\n";
  outputs.plain_text += std::string(plain_text) + "\n\n";
  if (level == 1 && !outputs.title) outputs.title = std::string(plain_text);
  outputs.last_heading_anchor = unique_heading_anchor(heading_anchor(line), outputs);
}

bool is_blank_line(std::string_view line) { return text::trim_whitespace(line).empty(); }

std::string paragraph_block(std::string_view markdown) {
  const bool one_line =
      markdown.find('\n') == std::string_view::npos && markdown.find('\r') == std::string_view::npos;
  if (one_line) return escape_markdown_line_starts(markdown);
  return escape_markdown_line_starts(write_hard_breaks(markdown));
}

// The item's number: one more than the last of its counter, or 1 when an item of a lower level
// came after that last one.
std::uint32_t next_list_number(const ParagraphKind& kind, DocumentOutputs& outputs) {
  ListNesting& nesting = outputs.list_nesting;
  const std::pair<std::string, std::uint8_t> key{kind.numbering_id, kind.level};
  std::uint64_t last_lower_item = 0;
  for (auto level = nesting.last_item_at_level.begin();
       level != nesting.last_item_at_level.end() && level->first < kind.level; ++level) {
    last_lower_item = std::max(last_lower_item, level->second);
  }
  std::uint32_t& counter = outputs.list_counters[key];
  const auto counted = nesting.counter_last_item.find(key);
  if (counted != nesting.counter_last_item.end() && counted->second < last_lower_item) counter = 0;
  nesting.counter_last_item[key] = nesting.items_written;
  return ++counter;
}

// Markdown nests an item under the one before when it is indented to that item's content, past
// its marker; an item deeper than any open one nests one step under the deepest.
std::size_t list_item_indent(std::uint8_t level, ListNesting& nesting) {
  while (!nesting.open_items.empty() && nesting.open_items.back().level >= level) {
    nesting.open_items.pop_back();
  }
  return nesting.open_items.empty() ? 0 : nesting.open_items.back().content_indent;
}

void emit_list_item(const ParagraphKind& kind, std::string_view markdown,
                    std::string_view plain_text, DocumentOutputs& outputs) {
  ListNesting& nesting = outputs.list_nesting;
  ++nesting.items_written;
  const std::size_t indent = list_item_indent(kind.level, nesting);
  std::string marker = "- ";
  if (kind.ordered) marker = std::to_string(next_list_number(kind, outputs)) + ". ";
  nesting.last_item_at_level[kind.level] = nesting.items_written;
  nesting.open_items.push_back({kind.level, indent + marker.size()});

  std::string plain_indent;
  for (std::uint8_t level = 0; level < kind.level; ++level) plain_indent += PLAIN_LIST_INDENT_PER_LEVEL;
  outputs.markdown += std::string(indent, ' ') + marker + paragraph_block(markdown) + "\n";
  outputs.plain_text += plain_indent + std::string(plain_text) + "\n";
}

}  // namespace

void end_list(DocumentOutputs& outputs) { outputs.list_nesting.open_items.clear(); }

void end_code_block(DocumentOutputs& outputs) {
  std::vector<std::string>& lines = outputs.code_lines;
  std::size_t first = 0;
  std::size_t last = lines.size();
  while (first < last && is_blank_line(lines[first])) ++first;
  while (last > first && is_blank_line(lines[last - 1])) --last;
  std::string content;
  for (std::size_t index = first; index < last; ++index) {
    if (index > first) content += '\n';
    content += text::trim_trailing_whitespace(lines[index]);
  }
  lines.clear();
  if (content.empty()) return;
  outputs.markdown += fenced_code_block("", content) + "\n\n";
  outputs.plain_text += content + "\n\n";
}

std::string heading_anchor(std::string_view heading_text) {
  const std::string_view trimmed = text::trim_whitespace(heading_text);
  std::string anchor;
  bool pending_hyphen = false;
  for (std::size_t pos = 0; pos < trimmed.size(); ++pos) {
    char c = trimmed[pos];
    if (c == '<') {
      const std::size_t close = trimmed.find('>', pos);
      if (close != std::string_view::npos) {
        pos = close;
        continue;
      }
    }
    // Any blank, a no-break space too (LibreOffice writes one after a section number).
    if (const std::size_t blank = text::leading_whitespace_length(trimmed.substr(pos))) {
      pos += blank - 1;
      pending_hyphen = true;
      continue;
    }
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!kept) continue;
    if (pending_hyphen) anchor += '-';
    pending_hyphen = false;
    anchor += c;
  }
  return anchor;
}

void emit_paragraph(const ParagraphKind& kind, std::string_view markdown,
                    std::string_view plain_text, bool after_list, DocumentOutputs& outputs) {
  if (kind.type == ParagraphKind::Type::Code) {
    // A code block after a list item would be read as part of the item.
    if (after_list && outputs.code_lines.empty()) {
      outputs.markdown += "\n";
      outputs.plain_text += "\n";
    }
    end_list(outputs);
    outputs.code_lines.emplace_back(plain_text);
    return;
  }
  markdown = text::trim_whitespace(markdown);
  plain_text = text::trim_whitespace(plain_text);
  if (markdown.empty()) return;
  end_code_block(outputs);
  // A blank line ends the list, so that the text is not read as a continuation of its last item.
  const bool ends_list = after_list && kind.type != ParagraphKind::Type::ListItem;
  if (ends_list) {
    outputs.markdown += "\n";
    outputs.plain_text += "\n";
  }
  if (kind.type != ParagraphKind::Type::ListItem) end_list(outputs);
  switch (kind.type) {
    case ParagraphKind::Type::Normal:
      outputs.markdown += paragraph_block(markdown);
      outputs.markdown += "\n\n";
      outputs.plain_text += plain_text;
      outputs.plain_text += "\n\n";
      break;
    case ParagraphKind::Type::Heading: emit_heading(kind.level, markdown, plain_text, outputs); break;
    case ParagraphKind::Type::ListItem: emit_list_item(kind, markdown, plain_text, outputs); break;
    case ParagraphKind::Type::Code: break;
  }
}

std::optional<std::uint8_t> heading_level_for_style(std::string_view style_id,
                                                    const StyleHeadings& headings) {
  if (std::optional<std::uint8_t> level = heading_level_in_style_id(style_id)) {
    return std::min(*level, DEEPEST_MARKDOWN_HEADING);
  }
  if (const auto found = headings.find(style_id); found != headings.end()) {
    return markdown_heading_level(found->second);
  }
  return std::nullopt;
}

bool read_toggle_property(const std::vector<std::pair<std::string, std::string>>& attributes) {
  for (const auto& [name, value] : attributes) {
    if (xml::local_name(name) != "val") continue;
    return !(text::equals_ignoring_ascii_case(value, "false") || value == "0");
  }
  return true;
}

const Relationship* find_relationship(const RelationshipMap& relationships, std::string_view id) {
  const auto found = relationships.find(id);
  return found == relationships.end() ? nullptr : &found->second;
}

std::string part_file_name(std::string_view part_name) {
  const std::size_t slash = part_name.rfind('/');
  return std::string(slash == std::string_view::npos ? part_name : part_name.substr(slash + 1));
}

}  // namespace tovrel
