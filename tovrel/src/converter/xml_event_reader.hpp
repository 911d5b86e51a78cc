#pragma once

// Streaming-style reading of an XML part: start, empty-element, end and text events in document
// order, stopping quietly at the end of the input or at the first syntax error.
//
// The tree comes from pugixml, which keeps every node read before an error. Two things the
// converters rely on are not in its tree and are recovered here from the text itself: whether a
// childless element was written as an empty element (<w:p/>) or as a start and end tag, and which
// elements were still open when the error came (their end events never happened, so what they
// were collecting must be dropped). No DTD is processed and no entity beyond the five predefined
// ones and character references is ever expanded; nothing is fetched.
//
// Traversal follows sibling and parent links, so a deeply nested part cannot exhaust the stack.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace tovrel::xml {

enum class EventKind { Start, Empty, End, Text };

struct Event {
  EventKind kind;
  pugi::xml_node node;  // the element, or the text node of a Text event

  std::string_view raw_name() const { return node.name(); }
  std::string_view local_name() const;
};

// The part after the first ":", or the whole name.
std::string_view local_name(std::string_view raw_name);

// Raw (unresolved) value of the first attribute whose local name is local; none without one.
std::optional<std::string_view> attribute_by_local_name(pugi::xml_node element,
                                                        std::string_view local);

// Raw value of a relationship attribute: the one named exactly full_name ("r:id") or ending in
// suffix (":id").
std::optional<std::string_view> relationship_attribute(pugi::xml_node element,
                                                       std::string_view full_name,
                                                       std::string_view suffix);

// Resolves the five predefined entities and character references; none when any reference
// cannot be resolved.
std::optional<std::string> resolve_references(std::string_view raw);

// A Text event's content with references resolved; text with an unresolvable reference is empty.
std::string text_content(const Event& event);

class EventReader {
 public:
  // The text must outlive the reader.
  explicit EventReader(std::string_view xml);
  EventReader(const EventReader&) = delete;
  EventReader& operator=(const EventReader&) = delete;

  // The next event; none at the end of the input or at the first syntax error.
  std::optional<Event> next();

  // True when the input had a syntax error (or was cut off) somewhere.
  bool damaged() const { return damaged_; }

 private:
  enum class Phase { Enter, Exit, After };

  bool is_past_damage(pugi::xml_node node) const;
  bool was_open_at_damage(pugi::xml_node element) const;
  bool closes_itself(pugi::xml_node element) const;

  std::string_view text_;
  pugi::xml_document document_;
  pugi::xml_node cursor_;
  Phase phase_ = Phase::Enter;
  bool finished_ = false;
  bool damaged_ = false;
  std::size_t damage_offset_ = 0;
  std::vector<std::size_t> open_at_damage_;  // name offsets, ascending
};

}  // namespace tovrel::xml
