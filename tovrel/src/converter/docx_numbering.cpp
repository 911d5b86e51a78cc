/*
 * Reads the numbering part into a map that tells, for a numbering id and level, whether the list
 * is ordered. The formats belong to abstract definitions and each num element points to one of
 * them, so NumberingReader collects the two sides separately as read_numbering feeds it the
 * events. build joins them after the last event, so it doesn't matter which side comes first.
 */
#include <array>

#include "converter/unicode_text.hpp"
#include "converter/xml_event_reader.hpp"
#include "tovrel/docx.hpp"

namespace tovrel {

namespace {

// Number formats written as numbers or letters; every other format (bullet, none, ...) is a
// bulleted list.
constexpr std::array<std::string_view, 6> ORDERED_NUMBER_FORMATS = {
    "decimal", "upperRoman", "lowerRoman", "upperLetter", "lowerLetter", "decimalZero"};

bool is_ordered_format(std::optional<std::string_view> format) {
  if (!format) return false;
  for (std::string_view ordered : ORDERED_NUMBER_FORMATS) {
    if (*format == ordered) return true;
  }
  return false;
}

std::optional<std::string> raw_attribute(const xml::Event& event, std::string_view local) {
  const std::optional<std::string_view> value = xml::attribute_by_local_name(event.node, local);
  if (!value) return std::nullopt;
  return text::replace_invalid_utf8(*value);
}

struct LevelFormat {
  std::uint8_t level;
  bool ordered;
};

// The three optional members tell which elements the reader stands in; on_close clears them, so
// that a format or link met elsewhere is not put down to the element before.
class NumberingReader {
 public:
  void on_open(const xml::Event& event) {
    const std::string_view name = event.local_name();
    if (name == "abstractNum") {
      abstract_id_ = raw_attribute(event, "abstractNumId");
      if (abstract_id_) abstract_levels_.try_emplace(*abstract_id_);
    } else if (name == "lvl" && abstract_id_) {
      const std::optional<std::string> ilvl = raw_attribute(event, "ilvl");
      // A level without a readable number leaves level_ empty, and its numFmt is then ignored.
      level_ = ilvl ? text::parse_small_number(*ilvl) : std::nullopt;
    } else if (name == "numFmt" && abstract_id_ && level_) {
      const bool ordered = is_ordered_format(xml::attribute_by_local_name(event.node, "val"));
      abstract_levels_[*abstract_id_].push_back({*level_, ordered});
    } else if (name == "num") {
      numbering_id_ = raw_attribute(event, "numId");
    } else if (name == "abstractNumId" && numbering_id_) {
      if (std::optional<std::string> linked = raw_attribute(event, "val")) {
        // If a numbering id occurs twice, its last link counts.
        links_.insert_or_assign(*numbering_id_, std::move(*linked));
      }
    }
  }

  void on_close(const xml::Event& event) {
    const std::string_view name = event.local_name();
    if (name == "abstractNum") abstract_id_.reset();
    if (name == "lvl") level_.reset();
    if (name == "num") numbering_id_.reset();
  }

  NumberingMap build() const {
    NumberingMap numbering;
    // With numbering 5 linked to abstract 2, whose level 0 is decimal and level 1 bullet, the map
    // gets (5, 0) as true and (5, 1) as false. Several numberings may share one abstract
    // definition. A link to an unknown one adds no entries.
    for (const auto& [numbering_id, abstract_id] : links_) {
      const auto levels = abstract_levels_.find(abstract_id);
      if (levels == abstract_levels_.end()) continue;
      for (const LevelFormat& format : levels->second) {
        numbering.insert_or_assign({numbering_id, format.level}, format.ordered);
      }
    }
    return numbering;
  }

 private:
  std::map<std::string, std::vector<LevelFormat>, std::less<>> abstract_levels_;
  std::map<std::string, std::string, std::less<>> links_;  // numbering id → abstract id
  std::optional<std::string> abstract_id_;
  std::optional<std::uint8_t> level_;
  std::optional<std::string> numbering_id_;
};

}  // namespace

NumberingMap read_numbering(std::string_view numbering_xml) {
  NumberingReader numbering;
  xml::EventReader reader(numbering_xml);
  while (std::optional<xml::Event> event = reader.next()) {
    if (event->kind == xml::EventKind::Start || event->kind == xml::EventKind::Empty) {
      numbering.on_open(*event);
    } else if (event->kind == xml::EventKind::End) {
      numbering.on_close(*event);
    }
  }
  return numbering.build();
}

}  // namespace tovrel
