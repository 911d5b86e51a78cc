/*
 * Walks the text once, front to back, and hands out start, empty, end and text events as views
 * into it. next() handles text itself and passes anything starting with "<" to read_markup(),
 * which picks a skipper or a tag reader by the opening characters. Start tags push their name on a
 * stack that end tags must match. stop() latches the end state, after which next() keeps returning
 * nothing.
 */
#include "converter/xml_stream_reader.hpp"

#include <algorithm>

#include "converter/xml_chars.hpp"

namespace tovrel::xml {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

}  // namespace

std::optional<std::string_view> attribute_by_local_name(std::span<const Attribute> attributes,
                                                        std::string_view local) {
  for (const Attribute& attribute : attributes) {
    if (xml::local_name(attribute.name) == local) return attribute.value;
  }
  return std::nullopt;
}

std::optional<std::string_view> relationship_attribute(std::span<const Attribute> attributes,
                                                       std::string_view full_name,
                                                       std::string_view suffix) {
  // The first attribute meeting either test wins, so order in the tag matters: asked for "r:id" or
  // ":id", a tag with x:id before r:id yields the value of x:id.
  for (const Attribute& attribute : attributes) {
    if (attribute.name == full_name || attribute.name.ends_with(suffix)) return attribute.value;
  }
  return std::nullopt;
}

std::string text_content(const StreamEvent& event) {
  return resolve_references(event.text).value_or(std::string());
}

StreamEventReader::StreamEventReader(std::string_view xml) : text_(xml) {
  if (text_.starts_with(BYTE_ORDER_MARK)) pos_ = BYTE_ORDER_MARK.size();
}

std::optional<StreamEvent> StreamEventReader::next() {
  while (!finished_) {
    // Input that runs out inside an element counts as damaged: "<a>b" gives a Start, a Text, then
    // nothing, with damaged() true.
    if (pos_ >= text_.size()) return stop(!open_elements_.empty());
    if (text_[pos_] != '<') {
      const std::size_t end = std::min(text_.find('<', pos_), text_.size());
      const std::string_view text = text_.substr(pos_, end - pos_);
      pos_ = end;
      // Text outside the root element is not part of the document.
      if (!open_elements_.empty()) return StreamEvent{EventKind::Text, {}, text, {}};
      continue;
    }
    // No event here has two meanings: a skipped construct has moved pos_ forward and the loop goes
    // on, while an error has set finished_ and the loop ends.
    if (std::optional<StreamEvent> event = read_markup()) return event;
  }
  return std::nullopt;
}

std::optional<StreamEvent> StreamEventReader::stop(bool damaged) {
  finished_ = true;
  damaged_ = damaged_ || damaged;
  return std::nullopt;
}

// An event for a tag; none for a comment, a processing instruction, a CDATA section or a
// declaration, which are passed over, and none at an error, which ends the reading.
std::optional<StreamEvent> StreamEventReader::read_markup() {
  const std::string_view rest = text_.substr(pos_);
  // The comment and CDATA tests must come before the plain "<!" test, which would match both and
  // look for a declaration's end instead.
  if (rest.starts_with("<!--")) return skip_past("-->") ? std::nullopt : stop(true);
  if (rest.starts_with("<![CDATA[")) return skip_past("]]>") ? std::nullopt : stop(true);
  if (rest.starts_with("<?")) return skip_past("?>") ? std::nullopt : stop(true);
  if (rest.starts_with("<!")) return skip_declaration() ? std::nullopt : stop(true);
  if (rest.starts_with("</")) return read_end_tag();
  return read_start_tag();
}

bool StreamEventReader::skip_past(std::string_view terminator) {
  // The search begins after the two opening characters, so in "<?>" the question mark is not taken
  // for part of the terminator.
  const std::size_t found = text_.find(terminator, pos_ + 2);
  if (found == std::string_view::npos) return false;
  pos_ = found + terminator.size();
  return true;
}

bool StreamEventReader::skip_declaration() {
  const std::size_t end = declaration_end(text_, pos_);
  if (end == std::string_view::npos) return false;
  pos_ = end + 1;
  return true;
}

std::optional<StreamEvent> StreamEventReader::read_end_tag() {
  const std::size_t name_start = pos_ + 2;
  const std::size_t name_end = skip_name(text_, name_start);
  const std::size_t close = skip_spaces(text_, name_end);
  const std::string_view name = text_.substr(name_start, name_end - name_start);
  if (name.empty() || close >= text_.size() || text_[close] != '>') return stop(true);
  // Names are compared as written, prefix included, and only the innermost open element may be
  // closed: "<a><b></a>" stops at "</a>".
  if (open_elements_.empty() || open_elements_.back() != name) return stop(true);
  open_elements_.pop_back();
  pos_ = close + 1;
  return StreamEvent{EventKind::End, name, {}, {}};
}

std::optional<StreamEvent> StreamEventReader::read_start_tag() {
  const std::size_t name_start = pos_ + 1;
  std::size_t pos = skip_name(text_, name_start);
  if (pos == name_start) return stop(true);
  const std::string_view name = text_.substr(name_start, pos - name_start);
  // Events carry a span over this vector, so clearing it here invalidates the attributes of an
  // earlier tag's event.
  attributes_.clear();
  while (true) {
    const std::size_t after_spaces = skip_spaces(text_, pos);
    if (after_spaces >= text_.size()) return stop(true);
    const char c = text_[after_spaces];
    if (c == '>') {
      open_elements_.push_back(name);
      pos_ = after_spaces + 1;
      return StreamEvent{EventKind::Start, name, {}, attributes_};
    }
    if (c == '/') {
      if (after_spaces + 1 >= text_.size() || text_[after_spaces + 1] != '>') return stop(true);
      pos_ = after_spaces + 2;
      return StreamEvent{EventKind::Empty, name, {}, attributes_};
    }
    if (after_spaces == pos) return stop(true);  // attributes are separated by white space
    const std::size_t attribute_end = skip_name(text_, after_spaces);
    if (attribute_end == after_spaces) return stop(true);
    std::size_t value_start = skip_spaces(text_, attribute_end);
    if (value_start >= text_.size() || text_[value_start] != '=') return stop(true);
    value_start = skip_spaces(text_, value_start + 1);
    if (value_start >= text_.size() || (text_[value_start] != '"' && text_[value_start] != '\'')) {
      return stop(true);
    }
    const std::size_t closing = text_.find(text_[value_start], value_start + 1);
    if (closing == std::string_view::npos) return stop(true);
    // For <a id="r1"> at offset 0 the attribute name spans 3 to 5, the quotes sit at 6 and 9, and
    // the value is the two bytes from 7.
    attributes_.push_back({text_.substr(after_spaces, attribute_end - after_spaces),
                           text_.substr(value_start + 1, closing - value_start - 1)});
    pos = closing + 1;
  }
}

}  // namespace tovrel::xml
