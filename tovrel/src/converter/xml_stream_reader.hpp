#pragma once

// Forward reading of an XML part without a tree: the same events as EventReader, in the same
// order, stopping at the same places, while holding only the names of the open elements and the
// attributes of the current tag. A tree costs several times the part's own size, which for the
// main part of a large document is most of the conversion's memory.
//
// Like EventReader, it processes no DTD and expands no entity; names and values are raw.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "converter/xml_event_reader.hpp"

namespace tovrel::xml {

struct Attribute {
  std::string_view name;   // as written, with its prefix
  std::string_view value;  // raw: references not resolved
};

struct StreamEvent {
  EventKind kind;
  std::string_view name;                  // the element's raw name; empty for Text
  std::string_view text;                  // a Text event's raw text
  std::span<const Attribute> attributes;  // of a Start or Empty event, valid until the next event

  std::string_view local_name() const { return xml::local_name(name); }
};

// The raw value of the first attribute whose local name is local.
std::optional<std::string_view> attribute_by_local_name(std::span<const Attribute> attributes,
                                                        std::string_view local);

// The raw value of the attribute named exactly full_name ("r:id") or ending in suffix (":id").
std::optional<std::string_view> relationship_attribute(std::span<const Attribute> attributes,
                                                       std::string_view full_name,
                                                       std::string_view suffix);

// A Text event's content with references resolved; text with an unresolvable reference is empty.
std::string text_content(const StreamEvent& event);

class StreamEventReader {
 public:
  // The text must outlive the reader.
  explicit StreamEventReader(std::string_view xml);
  StreamEventReader(const StreamEventReader&) = delete;
  StreamEventReader& operator=(const StreamEventReader&) = delete;

  // The next event; none at the end of the input or at the first syntax error. Elements still
  // open there get no end event.
  std::optional<StreamEvent> next();

  // True when the input had a syntax error (or was cut off) before the point reached.
  bool damaged() const { return damaged_; }

 private:
  std::optional<StreamEvent> read_markup();
  std::optional<StreamEvent> read_start_tag();
  std::optional<StreamEvent> read_end_tag();
  bool skip_past(std::string_view terminator);
  bool skip_declaration();
  std::optional<StreamEvent> stop(bool damaged);

  std::string_view text_;
  std::size_t pos_ = 0;
  bool finished_ = false;
  bool damaged_ = false;
  std::vector<std::string_view> open_elements_;
  std::vector<Attribute> attributes_;
};

}  // namespace tovrel::xml
