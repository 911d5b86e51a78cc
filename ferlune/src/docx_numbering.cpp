/*
 * Builds the numbering part in two layers: first four shared definitions with their levels, then
 * one w:num per list instance that points at the definition matching its kind and delimiter.
 * Instances stay separate even when they share a definition, which lets an ordered list carry its
 * own start. The abstract definitions must come before the first w:num, because the format fixes
 * that order.
 */
#include "docx_numbering.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "docx_xml.hpp"

namespace ferlune {
namespace {

enum AbstractNumbering : unsigned { kBullets = 0, kTasks = 1, kDecimalDot = 2, kDecimalParenthesis = 3 };

// The preview's browser draws a disc, a circle, then a square, and keeps the square below.
constexpr std::array<const char*, 3> kBulletCharacters = {"\u2022", "\u25E6", "\u25AA"};

unsigned abstract_numbering(const ListInstance& list) {
  switch (list.kind) {
    case ListInstance::Kind::Bullet: return kBullets;
    case ListInstance::Kind::Task: return kTasks;
    case ListInstance::Kind::Ordered: return list.delimiter == ')' ? kDecimalParenthesis : kDecimalDot;
  }
  return kBullets;
}

void add_level(pugi::xml_node abstract, unsigned id, unsigned level) {
  auto lvl = child_with(abstract, "w:lvl", "w:ilvl", std::to_string(level).c_str());
  child_with(lvl, "w:start", "w:val", "1");
  if (id == kBullets) {
    child_with(lvl, "w:numFmt", "w:val", "bullet");
    // Levels past the third reuse the square: level 5 gives min(5, 2) = 2, the last character.
    child_with(lvl, "w:lvlText", "w:val", kBulletCharacters[std::min<std::size_t>(level, kBulletCharacters.size() - 1)]);
  } else if (id == kTasks) {
    // The item's box takes the marker's place.
    child_with(lvl, "w:numFmt", "w:val", "none");
    child_with(lvl, "w:suff", "w:val", "nothing");
    child_with(lvl, "w:lvlText", "w:val", "");
  } else {
    child_with(lvl, "w:numFmt", "w:val", "decimal");
    // Word replaces %n by the counter of level n, counted from 1 while w:ilvl counts from 0: level
    // 2 with a parenthesis gives "%3)".
    const std::string text = fmt::format("%{}{}", level + 1, id == kDecimalParenthesis ? ")" : ".");
    child_with(lvl, "w:lvlText", "w:val", text.c_str());
  }
  child_with(lvl, "w:lvlJc", "w:val", "left");
  auto indent = child_with(lvl.append_child("w:pPr"), "w:ind", "w:left",
                           std::to_string((level + 1) * kListIndentTwips).c_str());
  // At level 0 the text starts at 720 twips and the marker at 720 - 360 = 360; at level 2 the text
  // starts at 2160.
  indent.append_attribute("w:hanging") = kListHangingTwips;
}

void add_abstract(pugi::xml_node root, unsigned id) {
  auto abstract = child_with(root, "w:abstractNum", "w:abstractNumId", std::to_string(id).c_str());
  child_with(abstract, "w:multiLevelType", "w:val", "hybridMultilevel");
  for (unsigned level = 0; level < kListLevels; ++level) add_level(abstract, id, level);
}

}  // namespace

// Shifted by one because Word reads a numId of 0 as no numbering: instance 0 gets 1.
unsigned numbering_id(std::size_t instance) { return static_cast<unsigned>(instance) + 1; }

std::string numbering_part(const std::vector<ListInstance>& lists) {
  XmlPart part("w:numbering");
  auto root = part.root();
  root.append_attribute("xmlns:w") = kWordNamespace;
  for (unsigned id : {kBullets, kTasks, kDecimalDot, kDecimalParenthesis}) add_abstract(root, id);
  for (std::size_t instance = 0; instance < lists.size(); ++instance) {
    const ListInstance& list = lists[instance];
    auto num = child_with(root, "w:num", "w:numId", std::to_string(numbering_id(instance)).c_str());
    child_with(num, "w:abstractNumId", "w:val", std::to_string(abstract_numbering(list)).c_str());
    // Without an override an ordered list would go on counting where the one before stopped.
    if (list.kind != ListInstance::Kind::Ordered) continue;
    // Overrides the list's own level alone; the other levels keep the definition's start of 1.
    auto override_level = child_with(num, "w:lvlOverride", "w:ilvl", std::to_string(list.level).c_str());
    child_with(override_level, "w:startOverride", "w:val", std::to_string(list.start).c_str());
  }
  return part.text();
}

}  // namespace ferlune
