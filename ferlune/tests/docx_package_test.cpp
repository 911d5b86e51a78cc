/*
 * Exports small Markdown texts to DOCX and checks the package from the outside. Most tests go
 * through the export helper, then query the unpacked entries and the parsed document as XML. The
 * time zone test instead calls the converter directly, because it compares the raw bytes of whole
 * packages. It also changes the TZ variable, which the whole process shares.
 */
#include "ferlune/markdown_to_docx.hpp"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/markdown_export.hpp"

namespace ferlune::testing {
namespace {

TEST(MarkdownToDocx, PackageHoldsEveryPartWellFormed) {
  const auto exported = export_ok("# H\n\n[l](https://example.com)\n\n![p](export-image-0)", {picture(4, 3)});
  // The count and the name checks work together: equal sizes plus every name found means no extra
  // part. A new part in the package has to be added here. The picture in the input accounts for
  // the media entry.
  const std::vector<std::string> expected = {"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                                             "word/document.xml", "word/styles.xml", "word/settings.xml",
                                             "docProps/core.xml", "docProps/app.xml", "word/media/image1.png"};
  EXPECT_EQ(exported.entries.size(), expected.size());
  for (const auto& name : expected) {
    ASSERT_TRUE(exported.entries.contains(name)) << name;
    if (!name.ends_with(".png")) parse_part(exported.entries, name);
  }
  const auto types = parse_part(exported.entries, "[Content_Types].xml");
  for (const char* extension : {"rels", "xml", "png"}) {
    EXPECT_TRUE(types.child("Types").find_child_by_attribute("Default", "Extension", extension)) << extension;
  }
  // Part names in the content types start with a slash, while the ZIP entry names above do not.
  for (const char* part : {"/word/document.xml", "/word/styles.xml", "/word/settings.xml", "/docProps/core.xml", "/docProps/app.xml"}) {
    EXPECT_TRUE(types.child("Types").find_child_by_attribute("Override", "PartName", part)) << part;
  }
  const auto body = exported.document.child("w:document").child("w:body");
  const auto section = body.last_child();
  EXPECT_STREQ(section.name(), "w:sectPr");
  // Page measures are in twentieths of a point: 11906 by 16838 is A4, 210 by 297 mm.
  EXPECT_EQ(section.child("w:pgSz").attribute("w:w").as_int(), 11906);
  EXPECT_EQ(section.child("w:pgSz").attribute("w:h").as_int(), 16838);
  const auto margins = section.child("w:pgMar");
  EXPECT_EQ(margins.attribute("w:top").as_int(), 1985);
  for (const char* side : {"w:left", "w:right", "w:bottom"}) EXPECT_EQ(margins.attribute(side).as_int(), 1701) << side;
  EXPECT_EQ(margins.attribute("w:header").as_int(), 851);
  EXPECT_EQ(margins.attribute("w:footer").as_int(), 992);
}

TEST(MarkdownToDocx, EmptyTextGivesAnEmptyBody) {
  const auto exported = export_ok("");
  const auto body = exported.document.child("w:document").child("w:body");
  EXPECT_STREQ(body.first_child().name(), "w:sectPr");
  // First and last child being the same node proves the section properties are the only content.
  EXPECT_EQ(body.first_child(), body.last_child());
}

TEST(MarkdownToDocx, StylesDefineTheHeadingsAndTheLinkStyle) {
  const auto styles = parse_part(export_ok("").entries, "word/styles.xml");
  const auto root = styles.child("w:styles");
  EXPECT_TRUE(root.find_child_by_attribute("w:style", "w:styleId", "Normal"));
  // Starts above any expected size so that Heading1 passes. Each level may equal the one before
  // but not exceed it, and after the loop this holds the size of Heading6. Sizes are in
  // half-points, so 32 is 16 pt and 22 is 11 pt.
  int previous_size = 100;
  for (int level = 1; level <= 6; ++level) {
    const std::string id = "Heading" + std::to_string(level);
    const auto style = root.find_child_by_attribute("w:style", "w:styleId", id.c_str());
    ASSERT_TRUE(style) << id;
    EXPECT_EQ(std::string(style.child("w:name").attribute("w:val").value()), "heading " + std::to_string(level));
    // Outline levels count from zero: Heading1 has level 0.
    EXPECT_EQ(style.child("w:pPr").child("w:outlineLvl").attribute("w:val").as_int(), level - 1);
    EXPECT_TRUE(style.child("w:rPr").child("w:b")) << id;
    const int size = style.child("w:rPr").child("w:sz").attribute("w:val").as_int();
    EXPECT_LE(size, previous_size) << id;
    previous_size = size;
  }
  EXPECT_EQ(root.find_child_by_attribute("w:style", "w:styleId", "Heading1").child("w:rPr").child("w:sz").attribute("w:val").as_int(), 32);
  EXPECT_EQ(previous_size, 22);
  const auto link = root.find_child_by_attribute("w:style", "w:styleId", "Hyperlink");
  ASSERT_TRUE(link);
  EXPECT_STREQ(link.attribute("w:type").value(), "character");
  EXPECT_STREQ(link.child("w:rPr").child("w:u").attribute("w:val").value(), "single");
  // One paragraph per code block, apart from the next one.
  const auto code = root.find_child_by_attribute("w:style", "w:styleId", "CodeBlock");
  EXPECT_GT(code.child("w:pPr").child("w:spacing").attribute("w:after").as_int(), 0);
}

TEST(MarkdownToDocx, PropertiesFollowSchemaOrder) {
  // Nested marks put several properties on one run, since a run with a single property could not
  // show a wrong order.
  const auto exported = export_ok(
      "[**_~~`x`~~_**](https://e.com) **_~~y~~_** <sup>2</sup>\n\n```\nz\n```\n\n> - [ ] q\n\n> [!NOTE]\n> n");
  const std::vector<std::string> run_order = {"w:rStyle", "w:rFonts", "w:b", "w:bCs", "w:i", "w:iCs", "w:strike",
                                              "w:color", "w:sz", "w:szCs", "w:u", "w:shd", "w:vertAlign"};
  const std::vector<std::string> paragraph_order = {"w:pStyle", "w:keepNext", "w:keepLines", "w:numPr", "w:pBdr",
                                                    "w:shd", "w:spacing", "w:ind", "w:contextualSpacing", "w:jc"};
  const auto check = [](const pugi::xpath_node_set& nodes, const std::vector<std::string>& order) {
    for (const auto& node : nodes) {
      // Position in the order list of the previous property. Gaps are fine, steps back are not:
      // w:b (2), w:color (7), w:i (4) fails at w:i.
      std::size_t last = 0;
      for (const auto& child : node.node().children()) {
        const auto at = std::find(order.begin(), order.end(), child.name());
        // A property absent from the list fails too, so a newly written one must be entered at its
        // schema position. The assertion leaves only the lambda, and the next check still runs.
        ASSERT_NE(at, order.end()) << child.name();
        const auto position = static_cast<std::size_t>(at - order.begin());
        EXPECT_GE(position, last) << child.name();
        last = position;
      }
    }
  };
  check(exported.document.select_nodes("//w:rPr"), run_order);
  check(exported.document.select_nodes("//w:pPr"), paragraph_order);
}

// The entry times are fixed, and ZIP keeps local time: the bytes must not follow the clock or
// the time zone.
TEST(MarkdownToDocx, SameInputGivesTheSameBytesInEveryTimeZone) {
  const std::string markdown = "# A\n\n- b\n\n![c](export-image-0)";
  const char* saved = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer getenv returned; afterwards that pointer is
  // only tested for null.
  const std::string saved_zone = saved ? saved : "";
  std::vector<std::string> packages;
  for (const char* zone : {"UTC0", "JST-9", "PST8PDT"}) {
    setenv("TZ", zone, 1);
    // Makes the C library read the changed TZ before the conversion. POSIX signs run backwards:
    // JST-9 is nine hours ahead of UTC.
    tzset();
    const auto docx = markdown_to_docx(markdown, {picture(4, 3)});
    ASSERT_TRUE(docx);
    packages.push_back(*docx);
  }
  // An unset TZ differs from an empty one, so it is removed rather than set to "".
  if (saved) setenv("TZ", saved_zone.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  EXPECT_EQ(packages[0], packages[1]);
  EXPECT_EQ(packages[0], packages[2]);
}

}  // namespace
}  // namespace ferlune::testing
