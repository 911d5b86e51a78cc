/*
 * Reads a relationships part into a map from id to target and type, and does the path arithmetic
 * that goes with it. rels_path_for gives the place of a part's relationships, parse_relationships
 * reads their XML, and resolve_part_path turns a target into a package path through
 * normalize_part_path. The path functions work on strings alone and do not check that a part
 * exists.
 */
#include "converter/unicode_text.hpp"
#include "converter/xml_event_reader.hpp"
#include "tovrel/ooxml_package.hpp"

namespace tovrel {

namespace {

std::string relationship_attribute_value(std::string_view raw) {
  // If the references do not resolve, the raw value is kept with its invalid UTF-8 replaced, so
  // the relationship is not lost.
  if (std::optional<std::string> resolved = xml::resolve_references(raw)) return *resolved;
  return text::replace_invalid_utf8(raw);
}

}  // namespace

RelationshipMap parse_relationships(std::string_view xml_text) {
  RelationshipMap relationships;
  xml::EventReader reader(xml_text);
  while (std::optional<xml::Event> event = reader.next()) {
    if (event->kind != xml::EventKind::Start && event->kind != xml::EventKind::Empty) continue;
    if (event->local_name() != "Relationship") continue;
    std::optional<std::string> id;
    std::optional<std::string> target;
    std::string type;
    // Keys are matched whole: a prefixed "r:Id" is not the Id.
    for (pugi::xml_attribute attribute : event->node.attributes()) {
      const std::string_view key = attribute.name();
      if (key == "Id") id = relationship_attribute_value(attribute.value());
      if (key == "Target") target = relationship_attribute_value(attribute.value());
      if (key == "Type") type = relationship_attribute_value(attribute.value());
    }
    if (!id || !target) continue;
    // When an id occurs twice, the later entry wins.
    relationships.insert_or_assign(std::move(*id), Relationship{std::move(*target), std::move(type)});
  }
  return relationships;
}

// "ppt/slides/slide1.xml" gives "ppt/slides/_rels/slide1.xml.rels".
std::string rels_path_for(std::string_view part_name) {
  const std::size_t slash = part_name.rfind('/');
  if (slash == std::string_view::npos) return "_rels/" + std::string(part_name) + ".rels";
  return std::string(part_name.substr(0, slash)) + "/_rels/" +
         std::string(part_name.substr(slash + 1)) + ".rels";
}

std::string resolve_part_path(std::string_view source_part, std::string_view target) {
  const std::size_t slash = source_part.rfind('/');
  const std::string_view base =
      slash == std::string_view::npos ? std::string_view() : source_part.substr(0, slash);
  // A leading slash means the package root. Otherwise the target is relative to the source part's
  // folder: "../media/a.png" from "ppt/slides/slide1.xml" gives "ppt/media/a.png".
  if (target.starts_with('/') || base.empty()) return normalize_part_path(target);
  return normalize_part_path(std::string(base) + "/" + std::string(target));
}

std::string normalize_part_path(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  // At start == path.size() the last segment is empty and is dropped; the step past it then ends
  // the loop.
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, slash - start);
    if (segment == "..") {
      // A ".." with nothing left to remove is ignored, so "../../a" gives "a" and never climbs
      // above the root.
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = slash + 1;
  }
  std::string normalized;
  for (std::string_view segment : segments) {
    if (!normalized.empty()) normalized += '/';
    normalized += segment;
  }
  return normalized;
}

}  // namespace tovrel
