/*
 * Runs PowerPoint packages built in memory through the converter and compares Markdown, plain
 * text, title, images and warnings with exact values. Small helpers write the XML of shapes,
 * paragraphs and runs; deck wraps shapes into slides, a test then alters the parts, and build_pptx
 * turns them into bytes last, so later changes to the parts have no effect. The tests also fix how
 * faults are graded: a missing or cut-off slide costs a warning, missing or damaged notes pass
 * silently, and a missing presentation part, a slide that is not UTF-8 or a spent read budget
 * fails the conversion.
 */
#include <gtest/gtest.h>

#include "support/office_builder.hpp"
#include "tovrel/office.hpp"
#include "tovrel/tovrel.hpp"

namespace tovrel {
namespace {

using testing::build_pptx;
using testing::notes_xml;
using testing::picture_shape;
using testing::PptxParts;
using testing::relationship;
using testing::relationship_type;
using testing::slide_xml;
using testing::table_frame;
using testing::text_shape;
using testing::ZipEntry;

Result<ConversionResult> convert_pptx(const std::string& bytes, ConversionOptions options = {}) {
  return convert_bytes(byte_view(bytes), "pptx", options);
}

// For tests that expect success. A fatal assertion needs a function returning void, so a failure
// is recorded here with its message and an empty result is returned; the caller's comparisons then
// run on that instead of reading a missing value.
ConversionResult converted(const std::string& bytes, ConversionOptions options = {}) {
  Result<ConversionResult> result = convert_pptx(bytes, options);
  EXPECT_TRUE(result) << (result ? "" : result.error().display_text());
  return result ? std::move(result).value() : ConversionResult{};
}

// Makes one slide per string, each without relationships. Tests that need notes, pictures or links
// set them on parts.slides before building.
PptxParts deck(std::vector<std::string> slide_shapes) {
  PptxParts parts;
  for (const std::string& shapes : slide_shapes) parts.slides.push_back({slide_xml(shapes)});
  return parts;
}

std::string notes_relationship(std::string_view id, std::string_view target) {
  return relationship(id, relationship_type("notesSlide"), target);
}

std::string image_relationship(std::string_view id, std::string_view target) {
  return relationship(id, relationship_type("image"), target);
}

TEST(PptxConverter, WorkedExample) {
  PptxParts parts = deck({text_shape({"Intro"}, "title") + text_shape({"Hello"}),
                          table_frame({{"A", "B"}, {"1", "2"}})});
  // Targets on a slide are relative to ppt/slides/, so this one arrives at
  // ppt/notesSlides/notesSlide1.xml, the entry added on the next line.
  parts.slides[0].relationships = notes_relationship("rId2", "../notesSlides/notesSlide1.xml");
  parts.extra_entries.push_back({"ppt/notesSlides/notesSlide1.xml", notes_xml("Say hi")});
  const ConversionResult result = converted(build_pptx(parts));
  EXPECT_EQ(result.markdown,
            "## Slide 1: Intro\n"
            "\n"
            "Hello\n"
            "\n"
            "> Note: Say hi\n"
            "\n"
            "---\n"
            "\n"
            "## Slide 2\n"
            "\n"
            "| A | B |\n"
            "|---|---|\n"
            "| 1 | 2 |\n");
  // Plain text drops what Markdown adds: no slide numbers, no rule and no "Note:" label. Cells are
  // separated by tabs, and two blank lines part the slides.
  EXPECT_EQ(result.plain_text, "Intro\n\nHello\n\nSay hi\n\n\nA\tB\n1\t2\n");
  EXPECT_EQ(result.title, "Intro");
  EXPECT_TRUE(result.warnings.empty());
}

// Two similar gaps end differently. Without the presentation's relationships no slide can be
// found, which counts as an empty deck without a warning; without the presentation part itself the
// conversion fails.
TEST(PptxConverter, MissingPartsOfThePresentation) {
  PptxParts without_relationships = deck({text_shape({"Hello"})});
  without_relationships.with_presentation_relationships = false;
  const ConversionResult empty = converted(build_pptx(without_relationships));
  EXPECT_EQ(empty.markdown, "");
  EXPECT_EQ(empty.plain_text, "");
  EXPECT_TRUE(empty.warnings.empty());

  PptxParts without_presentation = deck({text_shape({"Hello"})});
  without_presentation.with_presentation = false;
  const Result<ConversionResult> failed = convert_pptx(build_pptx(without_presentation));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display_text(), "malformed document: missing ppt/presentation.xml");

  const Result<ConversionResult> not_zip = convert_pptx("not a presentation");
  ASSERT_FALSE(not_zip);
  EXPECT_EQ(not_zip.error().kind(), ConvertErrorKind::Zip);
}

TEST(PptxConverter, SlideIdWithoutRelationshipUsesUpItsNumber) {
  PptxParts parts = deck({text_shape({"one"}), text_shape({"three"})});
  // The middle id has no relationship, so it yields neither a slide nor a separator. Numbers
  // follow the position in this list and not the slides written, which is why the second slide
  // shown is number 3.
  parts.presentation =
      "<p:presentation xmlns:p=\"p\" xmlns:r=\"r\"><p:sldIdLst><p:sldId id=\"256\" r:id=\"rIdSlide1\"/>"
      "<p:sldId id=\"257\" r:id=\"rIdNowhere\"/><p:sldId id=\"258\" r:id=\"rIdSlide2\"/></p:sldIdLst></p:presentation>";
  EXPECT_EQ(converted(build_pptx(parts)).markdown, "## Slide 1\n\none\n\n---\n\n## Slide 3\n\nthree\n");
}

// Targets are relative to ppt/presentation.xml: relative, absolute, climbing and package-path ones
// all arrive.
TEST(PptxConverter, SlideTargetsResolvedAgainstThePresentationPart) {
  // From the folder ppt/, the climbing target goes up to the package root and down again. The last
  // one, taken strictly, would be ppt/ppt/slides/slide1.xml, which the package does not hold, yet
  // the slide must still be found.
  const std::pair<std::string, std::string> cases[] = {
      {"slides/slide1.xml", "ppt/slides/slide1.xml"},
      {"/ppt/slides/slide1.xml", "ppt/slides/slide1.xml"},
      {"../ppt/slides/slide1.xml", "ppt/slides/slide1.xml"},
      // Some writers give the package path itself.
      {"ppt/slides/slide1.xml", "ppt/slides/slide1.xml"},
  };
  for (const auto& [target, part] : cases) {
    PptxParts parts;
    parts.presentation_relationships = relationship("rIdSlide1", relationship_type("slide"), target);
    parts.presentation =
        "<p:presentation xmlns:p=\"p\" xmlns:r=\"r\"><p:sldIdLst><p:sldId r:id=\"rIdSlide1\"/></p:sldIdLst></p:presentation>";
    // The slide is added as a plain entry, so the path in the package stays fixed while the target
    // varies.
    parts.extra_entries.push_back({part, slide_xml(text_shape({"found"}))});
    EXPECT_EQ(converted(build_pptx(parts)).markdown, "## Slide 1\n\nfound\n") << target;
  }
}

TEST(PptxConverter, MissingSlidePartWarnsAndTheOthersStay) {
  PptxParts parts = deck({text_shape({"first"}), text_shape({"third"})});
  // Stores the second slide under the name slide3.xml. The relationships below also name
  // slide2.xml, which then has no part behind it.
  parts.slides[1].target = "slides/slide3.xml";
  parts.presentation_relationships =
      relationship("rIdSlide1", relationship_type("slide"), "slides/slide1.xml") +
      relationship("rIdSlide2", relationship_type("slide"), "slides/slide2.xml") +
      relationship("rIdSlide3", relationship_type("slide"), "slides/slide3.xml");
  parts.presentation =
      "<p:presentation xmlns:p=\"p\" xmlns:r=\"r\"><p:sldIdLst><p:sldId r:id=\"rIdSlide1\"/><p:sldId r:id=\"rIdSlide2\"/>"
      "<p:sldId r:id=\"rIdSlide3\"/></p:sldIdLst></p:presentation>";
  const ConversionResult result = converted(build_pptx(parts));
  EXPECT_EQ(result.markdown, "## Slide 1\n\nfirst\n\n---\n\n## Slide 3\n\nthird\n");
  ASSERT_EQ(result.warnings.size(), 1u);
  // The warning names the resolved package path, not the target as the relationship spells it. The
  // missing slide keeps its number, so the next heading is Slide 3.
  EXPECT_EQ(result.warnings[0], (ConversionWarning{WarningCode::SkippedElement,
                                                   "slide file not found: ppt/slides/slide2.xml",
                                                   "ppt/slides/slide2.xml"}));
}

TEST(PptxConverter, PlaceholderTypesAndTitles) {
  struct Case {
    std::string shapes;
    std::string markdown;
  };
  // A ctrTitle serves as a title just like title, while subTitle is ordinary text without a
  // bullet. Of two titles the first makes the heading and the second does not appear. Placeholders
  // such as body and other get bullets; a shape without a placeholder type does not.
  const Case cases[] = {
      {text_shape({"Big"}, "ctrTitle") + text_shape({"small"}, "subTitle"), "## Slide 1: Big\n\nsmall\n"},
      {text_shape({"First"}, "title") + text_shape({"Second"}, "title") + text_shape({"body"}, "body"),
       "## Slide 1: First\n\n- body\n"},
      // Paragraphs stay apart; those of the body and content placeholders are bulleted by the master.
      {text_shape({"a", "b"}), "## Slide 1\n\na\n\nb\n"},
      {text_shape({"  spaced  "}, "other"), "## Slide 1\n\n- spaced\n"},
      // A title over two paragraphs stays on its heading line.
      {text_shape({"Two", "lines"}, "title"), "## Slide 1: Two lines\n"},
      {"", "## Slide 1\n"},
  };
  for (const Case& entry : cases) {
    const ConversionResult result = converted(build_pptx(deck({entry.shapes})));
    EXPECT_EQ(result.markdown, entry.markdown);
  }
  const ConversionResult two_line_title = converted(build_pptx(deck({text_shape({"Two", "lines"}, "title")})));
  EXPECT_EQ(two_line_title.title, "Two lines");
  EXPECT_EQ(two_line_title.plain_text, "Two lines\n");
  // An empty slide still has its numbered heading in Markdown but leaves nothing in plain text.
  EXPECT_EQ(converted(build_pptx(deck({""}))).plain_text, "");
}

// Writes a shape without a placeholder, that is, a text box: its paragraphs get a bullet only if
// their own properties ask for one. The body is inserted as XML, so the caller escapes it.
std::string raw_shape(std::string_view body) {
  return "<p:sp><p:nvSpPr><p:nvPr/></p:nvSpPr><p:txBody>" + std::string(body) + "</p:txBody></p:sp>";
}

TEST(PptxConverter, RunsParagraphsAndLineBreaks) {
  // Neighbouring runs join without a blank, since one word may be split over several runs. A line
  // break becomes a backslash at the line end, which is Markdown's hard break. In the field case
  // "page " also loses its trailing blank.
  const std::pair<std::string, std::string> cases[] = {
      {raw_shape("<a:p><a:r><a:t>Hel</a:t></a:r><a:r><a:t>lo</a:t></a:r></a:p>"), "Hello"},
      {raw_shape("<a:p><a:r><a:t>one</a:t></a:r><a:br/><a:r><a:t>two</a:t></a:r></a:p>"), "one\\\ntwo"},
      {raw_shape("<a:p><a:r><a:t>one</a:t></a:r><a:br><a:rPr/></a:br><a:r><a:t>two</a:t></a:r></a:p>"), "onetwo"},
      // Field text (a slide number) is not a run.
      {raw_shape("<a:p><a:r><a:t>page </a:t></a:r><a:fld type=\"slidenum\"><a:t>7</a:t></a:fld></a:p>"), "page"},
      {raw_shape("<a:p><a:r><a:t>a &amp; &#x263A;</a:t></a:r></a:p>"), "a & \u263A"},
  };
  for (const auto& [shape, text] : cases) {
    EXPECT_EQ(converted(build_pptx(deck({shape}))).markdown, "## Slide 1\n\n" + text + "\n") << shape;
  }
}

TEST(PptxConverter, TableCells) {
  // A Markdown table row must stay on one line, so both a second paragraph and a line break inside
  // a cell turn into a blank: x and y give "x y", l1 and l2 give "l1 l2". Blanks around the cell's
  // text are trimmed.
  const std::string frame =
      "<p:graphicFrame><a:graphic><a:graphicData><a:tbl><a:tr>"
      "<a:tc><a:txBody><a:p><a:r><a:t>x</a:t></a:r></a:p><a:p><a:r><a:t>y</a:t></a:r></a:p></a:txBody></a:tc>"
      "<a:tc><a:txBody><a:p><a:r><a:t>l1</a:t></a:r><a:br/><a:r><a:t>l2</a:t></a:r></a:p></a:txBody></a:tc>"
      "<a:tc><a:txBody><a:p><a:r><a:t>  pad  </a:t></a:r></a:p></a:txBody></a:tc><a:tc/>"
      "</a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
  EXPECT_EQ(converted(build_pptx(deck({frame}))).markdown, "## Slide 1\n\n| x y | l1 l2 | pad |\n|---|---|---|\n");
  // One row gives the header and the separator only.
  EXPECT_EQ(converted(build_pptx(deck({table_frame({{"h1", "h2"}})}))).markdown, "## Slide 1\n\n| h1 | h2 |\n|---|---|\n");
  // A frame holding a chart gives nothing.
  EXPECT_EQ(converted(build_pptx(deck({"<p:graphicFrame><a:graphic><a:graphicData><c:chart r:id=\"rId9\"/>"
                                       "</a:graphicData></a:graphic></p:graphicFrame>"})))
                .markdown,
            "## Slide 1\n");
}

TEST(PptxConverter, GroupsAndAlternateContentAreWalkedThrough) {
  // The group and the alternate-content elements add nothing of their own; the shapes inside them
  // come out in document order, from both branches.
  const std::string shapes = "<p:grpSp>" + text_shape({"grouped"}) + "</p:grpSp><mc:AlternateContent><mc:Choice>" +
                             text_shape({"choice"}) + "</mc:Choice><mc:Fallback>" + text_shape({"fallback"}) +
                             "</mc:Fallback></mc:AlternateContent>";
  EXPECT_EQ(converted(build_pptx(deck({shapes}))).markdown, "## Slide 1\n\ngrouped\n\nchoice\n\nfallback\n");
}

TEST(PptxConverter, DamagedSlideKeepsWhatWasRead) {
  PptxParts parts = deck({""});
  const std::string whole = slide_xml(text_shape({"kept"}) + text_shape({"lost"}));
  // Cuts the XML right after the word "lost", so its text is there but its shape is never closed.
  // Only the finished shape before it survives, which shows that an unfinished one is not written
  // out.
  parts.slides[0].xml = whole.substr(0, whole.find("lost") + 4);
  const ConversionResult result = converted(build_pptx(parts));
  EXPECT_EQ(result.markdown, "## Slide 1\n\nkept\n");
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_EQ(result.warnings[0].code, WarningCode::MalformedSegment);
  EXPECT_TRUE(result.warnings[0].message.starts_with("XML parse error in slide: "));
  EXPECT_FALSE(result.warnings[0].location);
}

std::string placeholder_shape(std::string_view type, std::string_view paragraphs) {
  // An empty type writes a placeholder with an index alone, as content placeholders have it. That
  // still counts as a placeholder and so gets bullets, unlike raw_shape.
  const std::string placeholder = type.empty() ? "<p:ph idx=\"1\"/>" : "<p:ph type=\"" + std::string(type) + "\"/>";
  return "<p:sp><p:nvSpPr><p:nvPr>" + placeholder + "</p:nvPr></p:nvSpPr><p:txBody>" + std::string(paragraphs) +
         "</p:txBody></p:sp>";
}

std::string slide_paragraph(std::string_view properties, std::string_view runs) {
  // Paragraph properties come before the runs, as the format orders them; an empty argument leaves
  // them out.
  return "<a:p>" + std::string(properties) + std::string(runs) + "</a:p>";
}

std::string slide_run(std::string_view text, std::string_view properties = "") {
  return "<a:r>" + std::string(properties) + "<a:t>" + std::string(text) + "</a:t></a:r>";
}

TEST(PptxConverter, BulletsLevelsEmphasisAndLinks) {
  // Levels count from zero: lvl 1 is the second level and is indented by two blanks. A paragraph's
  // own setting wins over its shape's default, so buNone removes a placeholder's bullet and
  // buAutoNum or buChar gives a text box a list. Consecutive numbered paragraphs count on, 1 then
  // 2. The blanks around " and " stay outside the emphasis marks, and a leading "# " is escaped so
  // that it does not become a heading.
  const std::vector<std::tuple<std::string_view, std::string, std::string_view>> cases = {
      {"content placeholder paragraphs are bulleted, by level",
       placeholder_shape("", slide_paragraph("", slide_run("one")) +
                                 slide_paragraph("<a:pPr lvl=\"1\"/>", slide_run("one.one")) +
                                 slide_paragraph("", slide_run("two"))),
       "- one\n  - one.one\n- two\n"},
      {"a bullet switched off", placeholder_shape("body", slide_paragraph("<a:pPr><a:buNone/></a:pPr>", slide_run("plain"))),
       "plain\n"},
      {"numbered paragraphs in a text box",
       raw_shape(slide_paragraph("<a:pPr><a:buAutoNum type=\"arabicPeriod\"/></a:pPr>", slide_run("first")) +
                 slide_paragraph("<a:pPr><a:buAutoNum type=\"arabicPeriod\"/></a:pPr>", slide_run("second"))),
       "1. first\n2. second\n"},
      {"a bullet character in a text box", raw_shape(slide_paragraph("<a:pPr><a:buChar char=\"•\"/></a:pPr>", slide_run("dot"))),
       "- dot\n"},
      {"bold and italic runs", raw_shape(slide_paragraph("", slide_run("big", "<a:rPr b=\"1\"/>") + slide_run(" and ") +
                                                                 slide_run("slanted", "<a:rPr i=\"1\"/>"))),
       "**big** and *slanted*\n"},
      {"a linked run", raw_shape(slide_paragraph("", slide_run("see ") +
                                                         slide_run("the site", "<a:rPr><a:hlinkClick r:id=\"rIdLink\"/></a:rPr>"))),
       "see [the site](https://example.org/a%20b)\n"},
      {"text that would open a block", raw_shape(slide_paragraph("", slide_run("# not a heading"))), "\\# not a heading\n"},
  };
  for (const auto& [name, shape, expected] : cases) {
    PptxParts parts = deck({shape});
    // Each case gets this relationship, though only the linked run uses it. The External mode
    // marks the target as an address rather than a part of the package. Its blank must come out as
    // %20, because a bare blank would break the Markdown link.
    parts.slides[0].relationships =
        "<Relationship Id=\"rIdLink\" Type=\"" + relationship_type("hyperlink") +
        "\" Target=\"https://example.org/a b\" TargetMode=\"External\"/>";
    EXPECT_EQ(converted(build_pptx(parts)).markdown, "## Slide 1\n\n" + std::string(expected)) << name;
  }
}

// The image pass finds a picture's placeholder by its encoded name.
TEST(PptxConverter, PictureNamesWithBlanksAndBrackets) {
  PptxParts parts = deck({picture_shape("Plan", "rId5")});
  parts.slides[0].relationships = image_relationship("rId5", "../media/my image (1).png");
  parts.extra_entries.push_back({"ppt/media/my image (1).png", "\x89PNG\r\n\x1A\nrest"});
  ConversionOptions options;
  options.extract_images = true;
  const ConversionResult result = converted(build_pptx(parts), options);
  // The reference is encoded, since a blank or a closing parenthesis would end it early, while the
  // extracted file keeps its real name. Code that matches the two has to convert between these
  // forms.
  EXPECT_EQ(result.markdown, "## Slide 1\n\n![Plan](my%20image%20%281%29.png)\n");
  ASSERT_EQ(result.images.size(), 1U);
  EXPECT_EQ(result.images[0].first, "my image (1).png");
}

TEST(PptxConverter, PictureWithDescriptionWithoutReadingBytes) {
  PptxParts parts = deck({picture_shape("Logo", "rId5")});
  parts.slides[0].relationships = image_relationship("rId5", "../media/image1.png");
  // The bytes are damaged on purpose: they are never read.
  ZipEntry picture{"ppt/media/image1.png", "\x89PNG"};
  // A wrong checksum would be noticed by a read. With neither extraction nor a describer set, the
  // name and the description are enough for the reference.
  picture.declared_crc = 1;
  parts.extra_entries.push_back(picture);
  const ConversionResult result = converted(build_pptx(parts));
  EXPECT_EQ(result.markdown, "## Slide 1\n\n![Logo](image1.png)\n");
  EXPECT_EQ(result.plain_text, "\nLogo\n");
  EXPECT_TRUE(result.images.empty());
}

TEST(PptxConverter, DescriberGetsTheSlidePicturesBytes) {
  class SizeDescriber final : public ImageDescriber {
   public:
    // Returns the size, so the expected text proves that the whole picture arrived: 8 signature
    // bytes and the 4 of "rest" make 12.
    Result<std::string> describe(ByteView image, std::string_view, std::string_view) override {
      return std::to_string(image.size()) + " bytes";
    }
  };
  // The picture is on the second slide, so its relationship id must be looked up among that
  // slide's relationships and not the first one's.
  PptxParts parts = deck({text_shape({"T"}, "title"), picture_shape("Logo", "rId5")});
  parts.slides[1].relationships = image_relationship("rId5", "../media/image1.png");
  parts.extra_entries.push_back({"ppt/media/image1.png", "\x89PNG\r\n\x1A\nrest"});
  ConversionOptions options;
  options.image_describer = std::make_shared<SizeDescriber>();
  const ConversionResult result = converted(build_pptx(parts), options);
  // The describer's answer takes the place of the picture's own description "Logo". Reading the
  // bytes for it does not make them part of the result's images, as extraction is off.
  EXPECT_EQ(result.markdown, "## Slide 1: T\n\n---\n\n## Slide 2\n\n![12 bytes](image1.png)\n");
  EXPECT_TRUE(result.images.empty());
}

// Line breaks in an attribute (as pandoc writes them) would end the image reference.
TEST(PptxConverter, AlternativeTextLineBreaksBecomeSpaces) {
  // Each line break or tab is replaced one for one: the two line feeds give two blanks, and the
  // final carriage return leaves one at the end.
  PptxParts parts = deck({picture_shape("fig:\n\nmap.png\tx\r", "rId5")});
  parts.slides[0].relationships = image_relationship("rId5", "../media/map.png");
  EXPECT_EQ(converted(build_pptx(parts)).markdown, "## Slide 1\n\n![fig:  map.png x ](map.png)\n");
}

TEST(PptxConverter, PictureWithoutRelationshipGivesNothing) {
  // Covers two ways to lack a target: an id that no relationship defines, and a picture element
  // that names no id at all. Neither leaves an empty reference behind, even though both have a
  // description.
  PptxParts parts = deck({picture_shape("Lost", "rIdMissing") + "<p:pic><p:nvPicPr><p:cNvPr descr=\"no blip\"/></p:nvPicPr></p:pic>"});
  EXPECT_EQ(converted(build_pptx(parts)).markdown, "## Slide 1\n");
}

TEST(PptxConverter, PictureBytesAgainstTheTotalLimit) {
  // Each picture is 30 MiB against a total of 50 MiB (52,428,800 bytes). The first fits; the
  // second would bring the sum to 62,914,560, so it is left out with a warning.
  constexpr std::size_t picture_bytes = 31'457'280;
  PptxParts parts = deck({picture_shape("one", "rId1") + picture_shape("two", "rId2") + picture_shape("three", "rId3")});
  parts.slides[0].relationships = image_relationship("rId1", "../media/1.png") +
                                  image_relationship("rId2", "../media/2.png") +
                                  image_relationship("rId3", "../media/3.png");
  std::string bytes(picture_bytes, 'p');
  parts.extra_entries.push_back({"ppt/media/1.png", bytes});
  parts.extra_entries.push_back({"ppt/media/2.png", bytes});
  // Never read: its checksum is wrong, which a read would report.
  ZipEntry third{"ppt/media/3.png", "small"};
  third.declared_crc = 1;
  parts.extra_entries.push_back(third);
  ConversionOptions options;
  options.extract_images = true;
  const ConversionResult result = converted(build_pptx(parts), options);
  ASSERT_EQ(result.images.size(), 1u);
  EXPECT_EQ(result.images[0].first, "1.png");
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_EQ(result.warnings[0], (ConversionWarning{WarningCode::ResourceLimitReached,
                                                   "total image bytes exceeded limit (52428800)", "ppt/media/2.png"}));
  // The limit affects the extracted files only; all three references stay in the text.
  EXPECT_EQ(result.markdown, "## Slide 1\n\n![one](1.png)\n\n![two](2.png)\n\n![three](3.png)\n");
}

TEST(PptxConverter, NotesAsQuote) {
  PptxParts parts = deck({text_shape({"T"}, "title")});
  parts.slides[0].relationships = notes_relationship("rId1", "../notesSlides/notesSlide1.xml");
  // The argument closes the helper's paragraph and opens another, so the notes hold two
  // paragraphs. The label goes on the first line alone, while the quote mark is repeated on each.
  parts.extra_entries.push_back({"ppt/notesSlides/notesSlide1.xml", notes_xml("first</a:t></a:r></a:p><a:p><a:r><a:t>second")});
  const ConversionResult result = converted(build_pptx(parts));
  EXPECT_EQ(result.markdown, "## Slide 1: T\n\n> Note: first\n> second\n");
  EXPECT_EQ(result.plain_text, "T\n\nfirst\nsecond\n");
}

TEST(PptxConverter, OfSeveralNotesRelationshipsTheLowestIdWins) {
  PptxParts parts = deck({""});
  // The rId7 relationship is written first, so picking by order in the file, or by number, would
  // give the other notes.
  parts.slides[0].relationships = notes_relationship("rId7", "../notesSlides/b.xml") +
                                  notes_relationship("rId10", "../notesSlides/a.xml");
  parts.extra_entries.push_back({"ppt/notesSlides/a.xml", notes_xml("from rId10")});
  parts.extra_entries.push_back({"ppt/notesSlides/b.xml", notes_xml("from rId7")});
  // Ids compare as text: "rId10" comes before "rId7".
  EXPECT_EQ(converted(build_pptx(parts)).markdown, "## Slide 1\n\n> Note: from rId10\n");
}

TEST(PptxConverter, MissingOrDamagedNotesGiveNoNotes) {
  // The empty optional stands for a relationship whose part is absent; the other value is notes
  // XML that breaks off inside a tag. Both must leave the slide's own text intact.
  for (const std::optional<std::string>& notes : {std::optional<std::string>(), std::optional<std::string>("<p:notes><p:sp")}) {
    PptxParts parts = deck({text_shape({"body"})});
    parts.slides[0].relationships = notes_relationship("rId1", "../notesSlides/notesSlide1.xml");
    if (notes) parts.extra_entries.push_back({"ppt/notesSlides/notesSlide1.xml", *notes});
    const ConversionResult result = converted(build_pptx(parts));
    EXPECT_EQ(result.markdown, "## Slide 1\n\nbody\n");
    EXPECT_TRUE(result.warnings.empty());
  }
}

TEST(PptxConverter, ReadErrorOfASlideFailsTheConversion) {
  PptxParts parts = deck({""});
  parts.slides[0].xml = "caf\xE9";  // not UTF-8
  const Result<ConversionResult> result = convert_pptx(build_pptx(parts));
  ASSERT_FALSE(result);
  // Unlike broken XML, which keeps what was read and warns, a slide that cannot be read as text
  // ends the whole conversion.
  EXPECT_EQ(result.error().kind(), ConvertErrorKind::Io);
}

TEST(PptxConverter, ResultTitleIsTheFirstSlideTitle) {
  const ConversionResult result =
      converted(build_pptx(deck({text_shape({"no title"}), text_shape({"Second"}, "title"), text_shape({"Third"}, "title")})));
  // The first slide has text but no title, so it is passed over instead of lending its text as the
  // title.
  EXPECT_EQ(result.title, "Second");
}

// 200,000 slide ids naming one slide would inflate it each time: the reads count against the
// uncompressed limit.
TEST(PptxConverter, ReadBudgetCountsEveryReadOfASlide) {
  // The slide holds a little over 10,000 bytes and the limit is 200,000, so one read is far below
  // it. Only the sum over repeated reads can pass it, which happens by the twentieth of the 100
  // ids.
  PptxParts parts = deck({text_shape({std::string(10'000, 'x')})});
  std::string ids;
  for (int index = 0; index < 100; ++index) ids += "<p:sldId r:id=\"rIdSlide1\"/>";
  parts.presentation = "<p:presentation xmlns:p=\"p\" xmlns:r=\"r\"><p:sldIdLst>" + ids + "</p:sldIdLst></p:presentation>";
  ConversionOptions options;
  options.max_uncompressed_bytes = 200'000;
  const Result<ConversionResult> result = convert_pptx(build_pptx(parts), options);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ConvertErrorKind::InputTooLarge);
  // The error carries the configured limit, not the number of bytes reached.
  EXPECT_EQ(result.error().limit(), 200'000u);
}

}  // namespace
}  // namespace tovrel
