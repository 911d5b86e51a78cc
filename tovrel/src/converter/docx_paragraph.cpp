#include <algorithm>

#include "converter/docx_style_ids.hpp"
#include "converter/unicode_text.hpp"
#include "converter/xml_event_reader.hpp"
#include "tovrel/docx.hpp"

namespace tovrel {

namespace {

// Markdown has six heading levels; Word's seventh to ninth become the sixth.
constexpr std::uint8_t DEEPEST_MARKDOWN_HEADING = 6;
constexpr std::string_view LIST_INDENT_PER_LEVEL = "  ";

std::uint8_t markdown_heading_level(std::uint8_t level) {
  return std::clamp<std::uint8_t>(level, 1, DEEPEST_MARKDOWN_HEADING);
}

void emit_heading(std::uint8_t level, std::string_view markdown, std::string_view plain_text,
                  DocumentOutputs& outputs) {
  const std::uint8_t markdown_level = markdown_heading_level(level);
  outputs.markdown += std::string(markdown_level, '#') + " " + std::string(markdown) + "\n\n";
  outputs.plain_text += std::string(plain_text) + "\n\n";
  if (level == 1 && !outputs.title) outputs.title = std::string(plain_text);
}

void emit_list_item(const ParagraphKind& kind, std::string_view markdown,
                    std::string_view plain_text, DocumentOutputs& outputs) {
  std::string indent;
  for (std::uint8_t level = 0; level < kind.level; ++level) indent += LIST_INDENT_PER_LEVEL;
  std::string marker = "- ";
  if (kind.ordered) {
    const std::uint32_t number = ++outputs.list_counters[{kind.numbering_id, kind.level}];
    marker = std::to_string(number) + ". ";
  }
  outputs.markdown += indent + marker + std::string(markdown) + "\n";
  outputs.plain_text += indent + std::string(plain_text) + "\n";
}

}  // namespace

void emit_paragraph(const ParagraphKind& kind, std::string_view markdown,
                    std::string_view plain_text, bool after_list, DocumentOutputs& outputs) {
  markdown = text::trim_whitespace(markdown);
  plain_text = text::trim_whitespace(plain_text);
  if (markdown.empty()) return;
  // A blank line ends the list, so that the text is not read as a continuation of its last item.
  const bool ends_list = after_list && kind.type != ParagraphKind::Type::ListItem;
  if (ends_list) {
    outputs.markdown += "\n";
    outputs.plain_text += "\n";
  }
  switch (kind.type) {
    case ParagraphKind::Type::Normal:
      outputs.markdown += std::string(markdown) + "\n\n";
      outputs.plain_text += std::string(plain_text) + "\n\n";
      break;
    case ParagraphKind::Type::Heading: emit_heading(kind.level, markdown, plain_text, outputs); break;
    case ParagraphKind::Type::ListItem: emit_list_item(kind, markdown, plain_text, outputs); break;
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
