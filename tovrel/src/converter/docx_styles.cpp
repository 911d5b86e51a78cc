#include "converter/docx_style_ids.hpp"
#include "converter/unicode_text.hpp"
#include "converter/xml_event_reader.hpp"
#include "tovrel/docx.hpp"

namespace tovrel {

namespace {

constexpr std::string_view HEADING_PREFIX = "heading";
constexpr std::uint8_t HIGHEST_STYLE_HEADING_LEVEL = 9;

std::optional<std::uint8_t> heading_number(std::string_view digits) {
  const std::optional<std::uint8_t> number = text::parse_small_number(digits);
  if (!number || *number < 1 || *number > HIGHEST_STYLE_HEADING_LEVEL) return std::nullopt;
  return number;
}

// "heading3" as a style id; the rest is taken as written, so "heading 3" is no id match.
std::optional<std::uint8_t> level_from_style_id(std::string_view id) {
  const std::string lowered = text::ascii_lowercase(id);
  if (!std::string_view(lowered).starts_with(HEADING_PREFIX)) return std::nullopt;
  return heading_number(id.substr(HEADING_PREFIX.size()));
}

// Word's built-in names ("heading 3") and their variants in case and spacing.
std::optional<std::uint8_t> level_from_style_name(std::string_view name) {
  const std::string lowered = text::ascii_lowercase(name);
  const std::string_view trimmed = text::trim_whitespace(lowered);
  if (!trimmed.starts_with(HEADING_PREFIX)) return std::nullopt;
  return heading_number(text::trim_whitespace(trimmed.substr(HEADING_PREFIX.size())));
}

std::optional<std::string> raw_attribute(const xml::Event& event, std::string_view local) {
  const std::optional<std::string_view> value = xml::attribute_by_local_name(event.node, local);
  if (!value) return std::nullopt;
  return text::replace_invalid_utf8(*value);
}

}  // namespace

std::optional<std::uint8_t> heading_level_in_style_id(std::string_view style_id) {
  return level_from_style_id(style_id);
}

StyleHeadings read_styles(std::string_view styles_xml) {
  StyleHeadings headings;
  std::optional<std::string> style_id;
  std::optional<std::uint8_t> level;
  xml::EventReader reader(styles_xml);
  while (std::optional<xml::Event> event = reader.next()) {
    const std::string_view name = event->local_name();
    if (event->kind == xml::EventKind::Start || event->kind == xml::EventKind::Empty) {
      if (name == "style") {
        style_id = raw_attribute(*event, "styleId");
        level = style_id ? level_from_style_id(*style_id) : std::nullopt;
      } else if (name == "name" && style_id) {
        if (std::optional<std::string> value = raw_attribute(*event, "val")) {
          if (std::optional<std::uint8_t> named = level_from_style_name(*value)) level = named;
        }
      }
    } else if (event->kind == xml::EventKind::End && name == "style" && style_id && level) {
      headings.insert_or_assign(*style_id, *level);
    }
  }
  return headings;
}

}  // namespace tovrel
