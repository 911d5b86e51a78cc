/*
 * Runs whole Word archives, built in memory, through convert_bytes and compares the Markdown,
 * plain text, title, images, warnings or error with exact values. A test typically fills a
 * DocxParts with XML for the styles, numbering, relationships and body, adds loose ZIP entries,
 * packs it with build_docx and hands the bytes to convert_docx. Where the main part itself must be
 * absent or misdeclared, write_zip builds the archive directly. Tests share helpers but no state,
 * and the expected strings pin separators and trailing newlines exactly.
 */
#include <gtest/gtest.h>

#include "support/docx_builder.hpp"
#include "tovrel/docx.hpp"
#include "tovrel/tovrel.hpp"

namespace tovrel {
namespace {

using testing::build_docx;
using testing::document_xml;
using testing::DocxParts;
using testing::relationships_xml;
using testing::ZipEntry;

// Written into relationships by image_relationship alone; the footnotes relationship further down
// spells out its own type.
constexpr std::string_view IMAGE_TYPE =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

// Names the format outright, so even plain text is treated as a Word document and ends in a ZIP
// error.
Result<ConversionResult> convert_docx(const std::string& bytes, ConversionOptions options = {}) {
  return convert_bytes(byte_view(bytes), "docx", options);
}

// The description supplies the alt text and embed the relationship id that leads to the image
// part. Both are pasted into attributes without XML escaping, so they must not contain a double
// quote, an ampersand or a less-than sign.
std::string picture_paragraph(std::string_view embed, std::string_view description) {
  return "<w:p><w:r><w:drawing><wp:inline><wp:docPr id=\"1\" descr=\"" + std::string(description) +
         "\"/><a:graphic><a:graphicData><a:blip r:embed=\"" + std::string(embed) +
         "\"/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
}

// The target is relative to the folder of the part that owns the relationships: for the main part,
// media/a.png means the entry word/media/a.png. It is pasted in unescaped, like the arguments of
// picture_paragraph.
std::string image_relationship(std::string_view id, std::string_view target) {
  return "<Relationship Id=\"" + std::string(id) + "\" Type=\"" + std::string(IMAGE_TYPE) +
         "\" Target=\"" + std::string(target) + "\"/>";
}

TEST(DocxConverter, WithoutStylesNumberingOrRelationships) {
  DocxParts parts;
  // Each paragraph would normally lean on a part that is absent here. Heading3 is recognised from
  // the style id itself, Titre1 needs the styles part to count as a heading, and numbering 4 has
  // no definition, so its item falls back to a bullet.
  parts.document = document_xml(
      "<w:p><w:pPr><w:pStyle w:val=\"Heading3\"/></w:pPr><w:r><w:t>Section</w:t></w:r></w:p>"
      "<w:p><w:pPr><w:pStyle w:val=\"Titre1\"/></w:pPr><w:r><w:t>Not a heading</w:t></w:r></w:p>"
      "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"4\"/></w:numPr></w:pPr><w:r><w:t>item</w:t></w:r></w:p>");
  const Result<ConversionResult> result = convert_docx(build_docx(parts));
  ASSERT_TRUE(result) << result.error().display_text();
  EXPECT_EQ(result->markdown, "### Section\n\nNot a heading\n\n- item\n");
  // The only heading is of level 3, which does not supply a title.
  EXPECT_FALSE(result->title);
}

TEST(DocxConverter, StylesAndNumberingParts) {
  DocxParts parts;
  parts.styles =
      "<w:styles><w:style w:styleId=\"Titre1\"><w:name w:val=\"heading 1\"/></w:style></w:styles>";
  // The lookup takes two steps: numbering 4 points to abstract numbering 3, whose level 1 is
  // lowerLetter. That is an ordered format, and the items come out as 1. and 2. because the
  // Markdown uses digits whatever the letter style.
  parts.numbering =
      "<w:numbering><w:abstractNum w:abstractNumId=\"3\"><w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"lowerLetter\"/></w:lvl>"
      "</w:abstractNum><w:num w:numId=\"4\"><w:abstractNumId w:val=\"3\"/></w:num></w:numbering>";
  parts.document = document_xml(
      "<w:p><w:pPr><w:pStyle w:val=\"Titre1\"/></w:pPr><w:r><w:t>Le titre</w:t></w:r></w:p>"
      "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"4\"/></w:numPr></w:pPr><w:r><w:t>a</w:t></w:r></w:p>"
      "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"4\"/></w:numPr></w:pPr><w:r><w:t>b</w:t></w:r></w:p>");
  const Result<ConversionResult> result = convert_docx(build_docx(parts));
  ASSERT_TRUE(result);
  // Items deeper than any open item nest one step under it; here there is none.
  EXPECT_EQ(result->markdown, "# Le titre\n\n1. a\n2. b\n");
  EXPECT_EQ(result->title, "Le titre");
}

TEST(DocxConverter, MissingMainPartIsMalformed) {
  // A readable archive with one valid entry, so the error can come only from the absent main part
  // and not from the ZIP reader.
  const std::string archive = testing::write_zip({{"word/styles.xml", "<w:styles/>"}});
  const Result<ConversionResult> result = convert_docx(archive);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display_text(), "malformed document: missing word/document.xml");
}

TEST(DocxConverter, NonZipInputFails) {
  const Result<ConversionResult> result = convert_docx("this is not a Word document");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display_text(), "failed to read ZIP archive");
}

TEST(DocxConverter, DeclaredSizesOverTheLimitAreRefusedBeforeReading) {
  DocxParts parts;
  ZipEntry bomb{"word/media/huge.bin", "tiny"};
  // The entry holds 4 bytes but declares 600 * 1024 * 1024 = 629,145,600, which still fits 32-bit
  // unsigned arithmetic. Nothing in the body refers to it, so the limit must cover entries the
  // conversion would never open.
  bomb.declared_size = 600u * 1024 * 1024;
  parts.extra_entries.push_back(bomb);
  const Result<ConversionResult> result = convert_docx(build_docx(parts));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ConvertErrorKind::InputTooLarge);
}

TEST(DocxConverter, MainPartLyingAboutItsSizeIsAnIoError) {
  // Over 100,000 real bytes stand behind a declared size of 100. The small declaration passes the
  // size limit, so the mismatch surfaces only when the part is read, and it must end in an error
  // rather than a document cut off at 100 bytes.
  ZipEntry liar{"word/document.xml", document_xml(std::string(100'000, ' ')), testing::ZipMethod::Deflate};
  liar.declared_size = 100;
  const Result<ConversionResult> result = convert_docx(testing::write_zip({liar}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display_text(), "I/O error");
}

TEST(DocxConverter, PartThatIsNotUtf8IsAnIoError) {
  DocxParts parts;
  // The byte 0xFF cannot occur anywhere in UTF-8. Bad encoding in a side part stops the whole
  // conversion, whereas broken XML in the same part is tolerated, as
  // DamagedStylesAndRelationshipsKeepWhatWasRead shows.
  parts.styles = "<w:styles>\xFF</w:styles>";
  const Result<ConversionResult> result = convert_docx(build_docx(parts));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ConvertErrorKind::Io);
}

TEST(DocxConverter, PicturesWithTheImportOptionsKeepAltTextAndReadNoBytes) {
  DocxParts parts;
  parts.relationships = relationships_xml(image_relationship("rId5", "media/image1.png"));
  parts.document = document_xml(picture_paragraph("rId5", "Chart") + picture_paragraph("rId5", ""));
  parts.extra_entries.push_back({"word/media/image1.png", "\x89PNG\r\n\x1A\n data"});
  const Result<ConversionResult> result = convert_docx(build_docx(parts));
  ASSERT_TRUE(result);
  // The Markdown uses the last component of the target as the picture's name. In the plain text,
  // two placeholders joined by a blank line and closed by one newline become "Chart", two
  // newlines, nothing and the last newline, which makes three newlines in a row.
  EXPECT_EQ(result->markdown, "![Chart](image1.png)\n\n![](image1.png)\n");
  // Outputs are finished before the pictures are named, so an empty alt text leaves its line.
  EXPECT_EQ(result->plain_text, "Chart\n\n\n");
  // The default options do not ask for extraction, so the image bytes are not returned and their
  // absence is not a warning.
  EXPECT_TRUE(result->images.empty());
  EXPECT_TRUE(result->warnings.empty());
}

TEST(DocxConverter, TitleNamesPicturesLikeThePlainText) {
  DocxParts parts;
  parts.relationships = relationships_xml(image_relationship("rId5", "media/logo.png"));
  // The picture opens the heading and the text run keeps its leading space through xml:space, so
  // the space between the alt text and "Credits" comes from the document.
  parts.document = document_xml(
      "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:drawing><wp:docPr descr=\"Logo\"/>"
      "<a:blip r:embed=\"rId5\"/></w:drawing></w:r><w:r><w:t xml:space=\"preserve\"> Credits</w:t></w:r></w:p>");
  const Result<ConversionResult> result = convert_docx(build_docx(parts));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->markdown, "# ![Logo](logo.png) Credits\n");
  // The title must hold the alt text, neither image syntax nor an internal placeholder.
  EXPECT_EQ(result->title, "Logo Credits");
}

TEST(DocxConverter, PictureTargetAndAltTextCannotAddLinks) {
  DocxParts parts;
  // Both values try to close the image syntax early and start a link of their own.
  parts.relationships = relationships_xml(image_relationship("rId5", "media/a.png) [click](javascript:alert(2)"));
  parts.document = document_xml(picture_paragraph("rId5", "x](javascript:alert(3)) ![y"));
  const Result<ConversionResult> result = convert_docx(build_docx(parts));
  ASSERT_TRUE(result);
  // The two halves are neutralised differently. Square brackets in the alt text get a backslash,
  // while parentheses and spaces in the target are percent-encoded: ")" becomes %29, " " becomes
  // %20 and "(" becomes %28. The one unescaped "](" left is the separator the converter wrote.
  // Plain text has no such syntax, so it keeps the alt text as given.
  EXPECT_EQ(result->markdown, "![x\\](javascript:alert(3)) !\\[y](a.png%29%20[click]%28javascript:alert%282%29)\n");
  EXPECT_EQ(result->plain_text, "x](javascript:alert(3)) ![y\n");
}

// Replacing placeholders one by one copied the whole Markdown once per picture.
TEST(DocxConverter, FiftyThousandPicturesAreNamed) {
  constexpr std::size_t pictures = 50'000;
  std::string runs;
  for (std::size_t index = 0; index < pictures; ++index) {
    runs += "<w:r><w:drawing><wp:docPr descr=\"F\"/><a:blip r:embed=\"rId5\"/></w:drawing></w:r>";
  }
  DocxParts parts;
  parts.relationships = relationships_xml(image_relationship("rId5", "media/i.png"));
  // The same runs appear in a level 1 heading and in a body paragraph, so the Markdown and plain
  // text each need 100,000 names and the title another 50,000.
  parts.document = document_xml("<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>" + runs + "</w:p>" +
                                "<w:p>" + runs + "</w:p>");
  const Result<ConversionResult> result = convert_docx(build_docx(parts));
  ASSERT_TRUE(result);
  std::size_t references = 0;
  // Moving on by one character after a hit is enough for an exact count, because two occurrences
  // of this text cannot overlap.
  for (std::size_t pos = 0; (pos = result->markdown.find("![F](i.png)", pos)) != std::string::npos; ++pos) {
    ++references;
  }
  EXPECT_EQ(references, 2 * pictures);
  // No placeholder may survive the replacement.
  EXPECT_EQ(result->markdown.find("__img_"), std::string::npos);
  EXPECT_EQ(result->plain_text, std::string(pictures, 'F') + "\n\n" + std::string(pictures, 'F') + "\n");
  EXPECT_EQ(result->title, std::string(pictures, 'F'));
}

TEST(DocxConverter, ExtractedPicturesStopAtTheTotalLimit) {
  DocxParts parts;
  // The body never uses rId3, and its target is not in the archive. The single warning expected
  // below shows that unused relationships are not loaded.
  parts.relationships = relationships_xml(image_relationship("rId1", "media/a.png") +
                                          image_relationship("rId2", "media/b.png") +
                                          image_relationship("rId3", "media/missing.png"));
  parts.document = document_xml(picture_paragraph("rId1", "") + picture_paragraph("rId2", ""));
  parts.extra_entries.push_back({"word/media/a.png", std::string(600, 'a')});
  parts.extra_entries.push_back({"word/media/b.png", std::string(500, 'b')});
  ConversionOptions options;
  options.extract_images = true;
  // The first picture takes 600 of the 1000 bytes. The second would bring the total to 1100, so it
  // is left out with a warning while the conversion still succeeds.
  options.max_total_image_bytes = 1000;
  const Result<ConversionResult> result = convert_docx(build_docx(parts), options);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->images.size(), 1u);
  EXPECT_EQ(result->images[0].first, "a.png");
  ASSERT_EQ(result->warnings.size(), 1u);
  EXPECT_EQ(result->warnings[0], (ConversionWarning{WarningCode::ResourceLimitReached,
                                                    "total image bytes exceeded limit (1000)",
                                                    std::string("word/media/b.png")}));
  // Same input and limits as before; strict mode alone turns the warning into a failure.
  options.strict = true;
  EXPECT_FALSE(convert_docx(build_docx(parts), options));
}

// Puts the size of the bytes it was given into its answer, so the resulting alt text proves that
// the image data reached it.
class CountingDescriber final : public ImageDescriber {
 public:
  Result<std::string> describe(ByteView image, std::string_view, std::string_view) override {
    return "described " + std::to_string(image.size()) + " bytes";
  }
};

TEST(DocxConverter, DescriberReceivesTheLoadedPictures) {
  DocxParts parts;
  // The path climbs from word/ to the archive root and back down, so it must be normalised to
  // word/media/a.png before the entry can be found.
  parts.relationships = relationships_xml(image_relationship("rId1", "../word/media/a.png"));
  parts.document = document_xml(picture_paragraph("rId1", "own alt"));
  parts.extra_entries.push_back({"word/media/a.png", std::string(42, 'a')});
  ConversionOptions options;
  // Extraction stays off. A describer is reason enough to load the bytes, but they are not
  // returned in images, and its text replaces the document's own alt text.
  options.image_describer = std::make_shared<CountingDescriber>();
  const Result<ConversionResult> result = convert_docx(build_docx(parts), options);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->markdown, "![described 42 bytes](a.png)\n");
  EXPECT_TRUE(result->images.empty());
}

// A note's picture is named by the notes part's own relationships, whose ids the body's reuse.
TEST(DocxConverter, PicturesOfNotesAreReadThroughTheNotesPartsRelationships) {
  DocxParts parts;
  // The id rId5 is used twice on purpose: here it means body.png, in the footnotes part's
  // relationships note.png. Looking up the note's picture in the wrong map would still succeed,
  // but with the wrong file.
  parts.relationships = relationships_xml(
      image_relationship("rId5", "media/body.png") +
      "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes\" "
      "Target=\"footnotes.xml\"/>");
  parts.document = document_xml(picture_paragraph("rId5", "Body") +
                                "<w:p><w:r><w:t>See</w:t></w:r><w:r><w:footnoteReference w:id=\"2\"/></w:r></w:p>");
  parts.extra_entries.push_back({"word/footnotes.xml", "<w:footnotes><w:footnote w:id=\"2\">" +
                                                           picture_paragraph("rId5", "Note") + "</w:footnote></w:footnotes>"});
  parts.extra_entries.push_back({"word/_rels/footnotes.xml.rels", relationships_xml(image_relationship("rId5", "media/note.png"))});
  parts.extra_entries.push_back({"word/media/body.png", "\x89PNG\r\n\x1A\n body"});
  parts.extra_entries.push_back({"word/media/note.png", "\x89PNG\r\n\x1A\n note"});
  ConversionOptions options;
  options.extract_images = true;
  const Result<ConversionResult> result = convert_docx(build_docx(parts), options);
  ASSERT_TRUE(result) << result.error().display_text();
  // The note's w:id is 2, yet its label is 1, so labels do not follow the ids in the document.
  EXPECT_EQ(result->markdown, "![Body](body.png)\n\nSee[^1]\n\n[^1]: ![Note](note.png)\n");
  ASSERT_EQ(result->images.size(), 2U);
  EXPECT_EQ(result->images[1].first, "note.png");
  // Comparing the bytes as well as the name rules out the body picture being stored under the
  // note's name.
  EXPECT_EQ(std::string(result->images[1].second.begin(), result->images[1].second.end()), "\x89PNG\r\n\x1A\n note");
}

TEST(DocxConverter, HyperlinkWarningsFailStrictModeButBookmarkLinksDoNot) {
  DocxParts parts;
  // A bookmark link carries its target in w:anchor and needs no relationship, so strict mode finds
  // nothing to object to.
  parts.document = document_xml(
      "<w:p><w:hyperlink w:anchor=\"_Toc1\"><w:r><w:t>Contents entry</w:t></w:r></w:hyperlink></w:p>");
  ConversionOptions strict;
  strict.strict = true;
  const Result<ConversionResult> toc = convert_docx(build_docx(parts), strict);
  ASSERT_TRUE(toc);
  EXPECT_EQ(toc->markdown, "[Contents entry](#_Toc1)\n");

  parts.document = document_xml(
      "<w:p><w:hyperlink r:id=\"rId99\"><w:r><w:t>broken</w:t></w:r></w:hyperlink></w:p>");
  // No relationship has the id rId99. The strict error wraps the warning's code, its message and,
  // in the last parentheses, the place it concerns.
  const Result<ConversionResult> broken = convert_docx(build_docx(parts), strict);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().display_text(),
            "malformed document: strict mode: encountered warning [SkippedElement] hyperlink "
            "relationship 'rId99' not found in rels (rId99)");
}

TEST(DocxConverter, DamagedStylesAndRelationshipsKeepWhatWasRead) {
  DocxParts parts;
  // Both parts break off inside a start tag, after one complete entry. That entry must survive in
  // each: the style makes the heading, and the relationship, which has no Type, still resolves the
  // link.
  parts.styles = "<w:styles><w:style w:styleId=\"Titre1\"><w:name w:val=\"heading 1\"/></w:style><w:style";
  parts.relationships =
      "<Relationships><Relationship Id=\"rId1\" Target=\"https://example.com\"/><Relationship Id=";
  parts.document = document_xml(
      "<w:p><w:pPr><w:pStyle w:val=\"Titre1\"/></w:pPr><w:r><w:t>T</w:t></w:r></w:p>"
      "<w:p><w:hyperlink r:id=\"rId1\"><w:r><w:t>link</w:t></w:r></w:hyperlink></w:p>");
  const Result<ConversionResult> result = convert_docx(build_docx(parts));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->markdown, "# T\n\n[link](https://example.com)\n");
}

}  // namespace
}  // namespace tovrel
