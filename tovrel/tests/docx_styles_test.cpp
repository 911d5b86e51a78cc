#include <gtest/gtest.h>

#include "tovrel/docx.hpp"

namespace tovrel {
namespace {

std::string styles(std::string_view body) {
  return R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)" +
         std::string(body) + "</w:styles>";
}

TEST(ReadStyles, HeadingsByIdAndByName) {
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
  const StyleHeadings expected = {
      {"Heading1", 1}, {"heading01", 1}, {"Titre2", 2}, {"Heading7", 7}, {"Heading5", 6},
  };
  EXPECT_EQ(headings, expected);
}

TEST(ReadStyles, KeepsStylesFinishedBeforeDamage) {
  const StyleHeadings headings = read_styles(styles(
      R"(<w:style w:styleId="Titre1"><w:name w:val="heading 1"/></w:style>)"
      R"(<w:style w:styleId="Titre2"><w:name w:val="heading 2"/>)"));
  EXPECT_EQ(headings, (StyleHeadings{{"Titre1", 1}}));
  EXPECT_TRUE(read_styles("").empty());
}

}  // namespace
}  // namespace tovrel
