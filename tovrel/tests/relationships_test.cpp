/*
 * Checks how the links between the parts of an Office package are read from XML and how their
 * targets turn into part paths. The parser gets small XML strings, well-formed and damaged, and
 * its map is compared with the expected entries. The path functions run over pairs of input and
 * result. Nothing is shared between the tests, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "tovrel/ooxml_package.hpp"

namespace tovrel {
namespace {

TEST(ParseRelationships, ReadsIdTargetAndType) {
  const RelationshipMap relationships = parse_relationships(
      R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://x/relationships/image" Target="media/image1.png"/>)"
      R"(<Relationship Id="rId2" Target="https://example.com/?a=1&amp;b=2" TargetMode="External"/>)"
      R"(<pr:Relationship Id="rId3" Target="prefixed.xml"/>)"
      R"(<Relationship r:Id="rId4" Target="not-an-id.xml"/>)"
      R"(<Relationship Id="rId5"/>)"
      R"(<Relationship Target="no-id.xml"/>)"
      R"(<Relationship Id="rId6" Target="first.xml"/><Relationship Id="rId6" Target="second.xml"/>)"
      R"(<Relationship Id="rId7" Target="x&unknown;y"/>)"
      R"(</Relationships>)");
  // rId4 is missing because its id attribute has a prefix, while a prefix on the element, as with
  // rId3, is accepted. Entries without a target or an id are left out, and of two with the same id
  // the last one wins.
  const RelationshipMap expected = {
      {"rId1", {"media/image1.png", "http://x/relationships/image"}},
      {"rId2", {"https://example.com/?a=1&b=2", ""}},
      {"rId3", {"prefixed.xml", ""}},
      {"rId6", {"second.xml", ""}},
      // Unresolvable references leave the value as written.
      {"rId7", {"x&unknown;y", ""}},
  };
  EXPECT_EQ(relationships, expected);
}

TEST(ParseRelationships, KeepsWhatWasReadBeforeDamage) {
  // The wrong end tag comes after the second start tag was read in full, so both entries count. In
  // the next input the text ends inside that tag, and only the first remains.
  const RelationshipMap relationships = parse_relationships(
      R"(<Relationships><Relationship Id="rId1" Target="a.xml"/><Relationship Id="rId2" Target="b.xml"></Relation></Relationships>)");
  EXPECT_EQ(relationships.size(), 2u);
  const RelationshipMap cut = parse_relationships(
      R"(<Relationships><Relationship Id="rId1" Target="a.xml"/><Relationship Id="rId2" Targ)");
  EXPECT_EQ(cut, (RelationshipMap{{"rId1", {"a.xml", ""}}}));
  EXPECT_TRUE(parse_relationships("not xml at all").empty());
}

TEST(RelsPathFor, Table) {
  EXPECT_EQ(rels_path_for("word/document.xml"), "word/_rels/document.xml.rels");
  EXPECT_EQ(rels_path_for("ppt/slides/slide1.xml"), "ppt/slides/_rels/slide1.xml.rels");
  EXPECT_EQ(rels_path_for("a.xml"), "_rels/a.xml.rels");
}

TEST(ResolvePartPath, Table) {
  // A relative target starts from the source's folder and one with a leading slash from the root.
  // Steps above the root are dropped, so a result cannot leave the package.
  const std::vector<std::tuple<std::string_view, std::string_view, std::string_view>> cases = {
      {"word/document.xml", "media/image1.png", "word/media/image1.png"},
      {"word/document.xml", "../media/image1.png", "media/image1.png"},
      {"word/document.xml", "/word/media/x.png", "word/media/x.png"},
      {"document.xml", "./media//x.png", "media/x.png"},
      {"/document.xml", "media/x.png", "media/x.png"},
      {"word/document.xml", "../../../../etc/passwd", "etc/passwd"},
  };
  for (const auto& [source, target, expected] : cases) {
    EXPECT_EQ(resolve_part_path(source, target), expected) << source << " + " << target;
  }
}

TEST(NormalizePartPath, Table) {
  EXPECT_EQ(normalize_part_path("a/./b//c/../d"), "a/b/d");
  EXPECT_EQ(normalize_part_path("../../x"), "x");
  EXPECT_EQ(normalize_part_path("/a/b/"), "a/b");
  EXPECT_EQ(normalize_part_path(""), "");
  EXPECT_EQ(normalize_part_path("a/.."), "");
}

}  // namespace
}  // namespace tovrel
