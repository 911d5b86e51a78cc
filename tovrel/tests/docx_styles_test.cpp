/*
 * Feeds small hand-written style sheets, as XML text, to the two style readers and compares what
 * comes back. read_styles yields a map from style id to heading level. read_document_styles goes
 * further: it follows basedOn, joins in the numbering part, and keeps paragraph and character
 * styles in separate maps. The helpers wrap fragments into a whole sheet, so a case spells out
 * only the properties it is about.
 */
#include <gtest/gtest.h>

#include <optional>

#include "tovrel/docx.hpp"

namespace tovrel {
namespace {

// The root element declares the w prefix that the fragments use. The body goes in unchecked, which
// lets a test pass unbalanced XML.
std::string styles(std::string_view body) {
  return R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)" +
         std::string(body) + "</w:styles>";
}

TEST(ReadStyles, HeadingsByIdAndByName) {
  // Blanks are forgiven in a name but not in an id: " Heading  2 " gives level 2, while the id
  // "heading 3" with the name "Body" gives nothing. A leading zero in the id is accepted, so
  // "heading01" is level 1.
  const StyleHeadings headings = read_styles(styles(
      R"(<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/></w:style>)"
      R"(<w:style w:styleId="heading01"><w:name w:val="Custom"/></w:style>)"
      R"(<w:style w:styleId="Titre2"><w:name w:val=" Heading  2 "/></w:style>)"
      R"(<w:style w:styleId="Heading7"><w:name w:val="Heading 7"/></w:style>)"
      R"(<w:style w:styleId="heading 3"><w:name w:val="Body"/></w:style>)"
      R"(<w:style w:styleId="heading10"><w:name w:val="heading10"/></w:style>)"
      R"(<w:style w:styleId="Heading+4"/>)"
      R"(<w:style w:styleId="Quote"><w:name w:val="Quote"/></w:style>)"
      R"(<w:style w:styleId="Heading5"><w:name w:val="heading 6"/></w:style>)"
      R"(<w:style w:styleId="Other"><w:name w:val="heading &amp; 1"/></w:style>)"));
  // Heading5 maps to 6 because the name "heading 6" wins over the id. Ids absent here, such as
  // heading10 and Heading+4, must not be in the map at all.
  const StyleHeadings expected = {
      {"Heading1", 1}, {"heading01", 1}, {"Titre2", 2}, {"Heading7", 7}, {"Heading5", 6},
  };
  EXPECT_EQ(headings, expected);
}

TEST(ReadStyles, KeepsStylesFinishedBeforeDamage) {
  // The second style lacks its end tag, so the sheet breaks off inside it. Its name was already
  // readable, yet the style is dropped because it never finished.
  const StyleHeadings headings = read_styles(styles(
      R"(<w:style w:styleId="Titre1"><w:name w:val="heading 1"/></w:style>)"
      R"(<w:style w:styleId="Titre2"><w:name w:val="heading 2"/>)"));
  EXPECT_EQ(headings, (StyleHeadings{{"Titre1", 1}}));
  EXPECT_TRUE(read_styles("").empty());
}

// Id and name are pasted in without escaping, so they must hold no quotes, ampersands or angle
// brackets.
std::string paragraph_style(std::string_view id, std::string_view name, std::string_view inside) {
  return R"(<w:style w:type="paragraph" w:styleId=")" + std::string(id) + R"("><w:name w:val=")" + std::string(name) +
         "\"/>" + std::string(inside) + "</w:style>";
}

// The w:type value decides which of the two result maps the style lands in.
std::string character_style(std::string_view id, std::string_view name, std::string_view inside) {
  return R"(<w:style w:type="character" w:styleId=")" + std::string(id) + R"("><w:name w:val=")" + std::string(name) +
         "\"/>" + std::string(inside) + "</w:style>";
}

TEST(ReadDocumentStyles, WhatStylesGiveWithInheritance) {
  // Outline levels count from 0 in the XML and from 1 in the result, so w:val="2" reads as heading
  // level 3. The value 9 means body text and cancels the level inherited from Outline3.
  const std::string sheet = styles(
      paragraph_style("Heading1", "heading 1", R"(<w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="9"/></w:numPr></w:pPr>)") +
      paragraph_style("Chapter", "Chapter", R"(<w:basedOn w:val="Heading1"/>)") +
      paragraph_style("Outline3", "Outline three", R"(<w:pPr><w:outlineLvl w:val="2"/></w:pPr>)") +
      paragraph_style("BodyOutline", "Body outline", R"(<w:basedOn w:val="Outline3"/><w:pPr><w:outlineLvl w:val="9"/></w:pPr>)") +
      paragraph_style("ListBullet", "List Bullet", R"(<w:pPr><w:numPr><w:numId w:val="1"/></w:numPr></w:pPr>)") +
      paragraph_style("NoList", "No list", R"(<w:basedOn w:val="ListBullet"/><w:pPr><w:numPr><w:numId w:val="0"/></w:numPr></w:pPr>)") +
      paragraph_style("SourceCode", "Source Code", "") +
      paragraph_style("Listing", "Listing", R"(<w:rPr><w:rFonts w:ascii="Liberation Mono" w:hAnsi="Liberation Mono"/></w:rPr>)") +
      paragraph_style("LoopA", "Loop A", R"(<w:basedOn w:val="LoopB"/>)") +
      paragraph_style("LoopB", "Loop B", R"(<w:basedOn w:val="LoopA"/>)") +
      character_style("StrongEmphasis", "Strong Emphasis", "<w:rPr><w:b/></w:rPr>") +
      character_style("Emphasis", "Emphasis", "<w:rPr><w:i/></w:rPr>") +
      character_style("Plain", "Plain", R"(<w:basedOn w:val="StrongEmphasis"/><w:rPr><w:b w:val="0"/></w:rPr>)") +
      character_style("VerbatimChar", "Verbatim Char", "") +
      R"(<w:style w:type="table" w:styleId="Grid"><w:name w:val="Source Code"/></w:style>)");
  // List Bullet's level comes from the numbering level that names the style.
  const std::string numbering =
      R"(<w:numbering><w:abstractNum w:abstractNumId="3"><w:lvl w:ilvl="2"><w:pStyle w:val="ListBullet"/></w:lvl>)"
      "</w:abstractNum></w:numbering>";
  // No w:num element ties numbering id 1 to abstract definition 3, so level 2 is found through the
  // style id in w:pStyle alone.
  const DocumentStyles read = read_document_styles(sheet, numbering);
  // A missing id gives an empty optional, which the Grid check relies on. Ids used with the arrow
  // operator must therefore be in the sheet.
  const auto paragraph = [&](std::string_view id) {
    const auto found = read.paragraph.find(id);
    return found == read.paragraph.end() ? std::optional<StyleDefinition>() : found->second;
  };
  const auto character = [&](std::string_view id) {
    const auto found = read.character.find(id);
    return found == read.character.end() ? std::optional<StyleDefinition>() : found->second;
  };
  EXPECT_EQ(paragraph("Heading1")->heading_level, 1);
  EXPECT_EQ(paragraph("Chapter")->heading_level, 1) << "a heading through basedOn";
  EXPECT_EQ(paragraph("Chapter")->numbering_id, "9");
  EXPECT_EQ(paragraph("Outline3")->heading_level, 3) << "an outline level";
  EXPECT_EQ(paragraph("BodyOutline")->heading_level, std::nullopt) << "body-text outline level";
  EXPECT_EQ(paragraph("ListBullet")->numbering_id, "1");
  EXPECT_EQ(paragraph("ListBullet")->numbering_level, 2);
  // The style's own 0 replaces the inherited 1 and is reported as it stands, so a list switched
  // off in the style remains visible to the caller.
  EXPECT_EQ(paragraph("NoList")->numbering_id, "0");
  EXPECT_TRUE(paragraph("SourceCode")->code) << "by name";
  EXPECT_TRUE(paragraph("Listing")->code) << "by a monospace font";
  EXPECT_FALSE(paragraph("LoopA")->code) << "a basedOn loop ends";
  EXPECT_EQ(character("StrongEmphasis")->bold, true);
  EXPECT_EQ(character("Emphasis")->italic, true);
  EXPECT_EQ(character("Plain")->bold, false) << "its own setting over its base's";
  EXPECT_TRUE(character("VerbatimChar")->code);
  // Grid carries the name "Source Code", which marks a paragraph style as code, but its table type
  // keeps it out of the map.
  EXPECT_FALSE(paragraph("Grid")) << "table styles are no paragraph styles";
  EXPECT_TRUE(read_document_styles("").paragraph.empty());
}

}  // namespace
}  // namespace tovrel
