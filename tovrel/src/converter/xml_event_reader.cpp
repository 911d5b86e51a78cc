/*
 * Turns an XML text into a pull stream of start, end, empty-element and text events by walking a
 * pugixml tree without recursion. The constructor parses the whole input and, if that fails,
 * rescans the readable part with the tag scanner to find where reading must stop and which
 * elements were still open there. `next()` then moves a cursor through the tree in document order
 * and ends quietly at that point. Names and values come out raw, so callers pass values through
 * `resolve_references`.
 */
#include "converter/xml_event_reader.hpp"

#include <algorithm>

#include "converter/unicode_text.hpp"
#include "converter/xml_chars.hpp"
#include "converter/xml_tag_scanner.hpp"

namespace tovrel::xml {

namespace {

// Text not trimmed, and nothing resolved or normalised: values reach the converters raw.
constexpr unsigned PARSE_FLAGS = pugi::parse_ws_pcdata;
constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// A node without a known offset becomes npos, which in a damaged document compares as past the
// damage and in `closes_itself` finds no tag end.
std::size_t node_offset(pugi::xml_node node) {
  const std::ptrdiff_t offset = node.offset_debug();
  return offset < 0 ? std::string_view::npos : static_cast<std::size_t>(offset);
}

// Takes what follows "&#": "65" and "x41" (4 * 16 + 1) both give U+0041. Only a lowercase x
// selects hexadecimal, and an empty digit string is refused.
std::optional<char32_t> parse_character_reference(std::string_view digits) {
  int base = 10;
  if (!digits.empty() && digits.front() == 'x') {
    base = 16;
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value * base + static_cast<std::uint32_t>(digit);
    // Checked after every digit, so the next multiplication by 16 at most still fits in 32 bits
    // however long the digits run.
    if (value > 0x10FFFF) return std::nullopt;
  }
  // Surrogates are not characters and have no valid UTF-8 form.
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

std::optional<char32_t> resolve_reference(std::string_view name) {
  if (name == "lt") return U'<';
  if (name == "gt") return U'>';
  if (name == "amp") return U'&';
  if (name == "apos") return U'\'';
  if (name == "quot") return U'"';
  if (name.starts_with('#')) return parse_character_reference(name.substr(1));
  return std::nullopt;
}

}  // namespace

// Cuts at the first colon: "a:b" gives "b", and a name without a colon is returned whole.
std::string_view local_name(std::string_view raw_name) {
  const std::size_t colon = raw_name.find(':');
  return colon == std::string_view::npos ? raw_name : raw_name.substr(colon + 1);
}

std::string_view Event::local_name() const { return xml::local_name(raw_name()); }

std::optional<std::string_view> attribute_by_local_name(pugi::xml_node element,
                                                        std::string_view local) {
  for (pugi::xml_attribute attribute : element.attributes()) {
    if (xml::local_name(attribute.name()) == local) return std::string_view(attribute.value());
  }
  return std::nullopt;
}

// The first attribute in document order that passes either test wins, so an earlier suffix match
// is taken before a later exact one.
std::optional<std::string_view> relationship_attribute(pugi::xml_node element,
                                                       std::string_view full_name,
                                                       std::string_view suffix) {
  for (pugi::xml_attribute attribute : element.attributes()) {
    const std::string_view name = attribute.name();
    if (name == full_name || name.ends_with(suffix)) return std::string_view(attribute.value());
  }
  return std::nullopt;
}

// One unknown, malformed or unterminated reference fails the whole string, not just that part. The
// output is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<".
std::optional<std::string> resolve_references(std::string_view raw) {
  std::string resolved;
  resolved.reserve(raw.size());
  std::size_t pos = 0;
  while (pos < raw.size()) {
    const std::size_t ampersand = raw.find('&', pos);
    if (ampersand == std::string_view::npos) {
      resolved.append(raw.substr(pos));
      break;
    }
    resolved.append(raw.substr(pos, ampersand - pos));
    const std::size_t semicolon = raw.find(';', ampersand + 1);
    if (semicolon == std::string_view::npos) return std::nullopt;
    const std::optional<char32_t> character =
        resolve_reference(raw.substr(ampersand + 1, semicolon - ampersand - 1));
    if (!character) return std::nullopt;
    text::append_utf8(resolved, *character);
    pos = semicolon + 1;
  }
  return resolved;
}

// Text with a bad reference reads as empty, which the caller cannot tell from a node that has no
// text.
std::string text_content(const Event& event) {
  return resolve_references(event.node.value()).value_or(std::string());
}

EventReader::EventReader(std::string_view xml) : text_(xml) {
  const pugi::xml_parse_result parsed =
      document_.load_buffer(xml.data(), xml.size(), PARSE_FLAGS, pugi::encoding_utf8);
  cursor_ = document_.first_child();
  if (parsed) return;
  damaged_ = true;
  // A document cut off with elements still open is reported at its last byte; every other error
  // at the token that failed, which must not count as read.
  const auto error_offset = static_cast<std::size_t>(std::max<std::ptrdiff_t>(parsed.offset, 0));
  const bool cut_off = parsed.status == pugi::status_end_element_mismatch &&
                       error_offset + 1 >= xml.size();
  // The parser's offset is clamped to the input size because `substr` throws when started or cut
  // from a position it cannot accept, and the prefix must stay inside the text.
  const std::string_view read_before_error =
      cut_off ? xml : xml.substr(0, std::min(error_offset, xml.size()));
  // What the tag scanner completes before the error counts as read.
  TagScanner scanner(read_before_error,
                     read_before_error.starts_with(UTF8_BYTE_ORDER_MARK) ? UTF8_BYTE_ORDER_MARK.size() : 0);
  while (scanner.next()) {
  }
  damage_offset_ = scanner.position();
  // Open elements are stacked outermost first, so these offsets are already ascending, as the
  // binary search in `was_open_at_damage` needs.
  for (const OpenElement& element : scanner.open_elements()) {
    open_at_damage_.push_back(element.name_offset);
  }
}

bool EventReader::is_past_damage(pugi::xml_node node) const {
  return damaged_ && node_offset(node) >= damage_offset_;
}

bool EventReader::was_open_at_damage(pugi::xml_node element) const {
  return damaged_ &&
         std::binary_search(open_at_damage_.begin(), open_at_damage_.end(), node_offset(element));
}

// The tree holds `<a/>` and `<a></a>` alike as childless nodes, so the source is consulted:
// scanning from the name skips any ">" inside quoted attribute values.
bool EventReader::closes_itself(pugi::xml_node element) const {
  const std::size_t end = markup_end(text_, node_offset(element));
  return end != std::string_view::npos && text_[end - 1] == '/';
}

// `<a>x<b/></a>` yields Start a, Text x, Empty b, End a. Enter reports the node at the cursor,
// Exit reports its end, and After moves to the next sibling or back up to the parent.
std::optional<Event> EventReader::next() {
  while (!finished_) {
    switch (phase_) {
      case Phase::Enter: {
        const pugi::xml_node node = cursor_;
        if (!node || is_past_damage(node)) {
          finished_ = true;
          break;
        }
        if (node.type() == pugi::node_element) {
          if (pugi::xml_node child = node.first_child()) {
            // The phase stays Enter, so the next call reports the child; the end of this element
            // comes when After climbs back to it.
            cursor_ = child;
            return Event{EventKind::Start, node};
          }
          if (closes_itself(node)) {
            phase_ = Phase::After;
            return Event{EventKind::Empty, node};
          }
          phase_ = Phase::Exit;
          return Event{EventKind::Start, node};
        }
        phase_ = Phase::After;
        if (node.type() == pugi::node_pcdata) return Event{EventKind::Text, node};
        break;
      }
      case Phase::Exit:
        // An element whose end tag was never read gets no End event, and since its ancestors are
        // open too, the stream stops here.
        if (was_open_at_damage(cursor_)) {
          finished_ = true;
          break;
        }
        phase_ = Phase::After;
        return Event{EventKind::End, cursor_};
      case Phase::After: {
        if (pugi::xml_node sibling = cursor_.next_sibling()) {
          cursor_ = sibling;
          phase_ = Phase::Enter;
          break;
        }
        const pugi::xml_node parent = cursor_.parent();
        // The document node is no element, so reaching it ends the walk without an event.
        if (!parent || parent.type() == pugi::node_document) {
          finished_ = true;
          break;
        }
        cursor_ = parent;
        phase_ = Phase::Exit;
        break;
      }
    }
  }
  return std::nullopt;
}

}  // namespace tovrel::xml
