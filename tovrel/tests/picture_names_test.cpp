/*
 * Checks how pictures taken out of Word, slide and workbook packages are named, so that two
 * pictures do not end up in one file and a reference in the Markdown leads to the right bytes. The
 * builders turn lists of relationship ids and targets into whole packages in memory, with picture
 * bytes that carry a telling word. One table-driven test converts each package and follows its
 * references from the Markdown to the extracted file, comparing that word. The other calls the
 * naming class directly, where the order of calls matters because one object remembers the names
 * it has given.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "converter/image_pass.hpp"
#include "support/docx_builder.hpp"
#include "support/office_builder.hpp"
#include "tovrel/ooxml_package.hpp"
#include "tovrel/tovrel.hpp"

namespace tovrel {
namespace {

using namespace testing;

// A picture's bytes: the signature, then its own word, so each file shows whose it is.
std::string picture(std::string_view word) { return "\x89PNG\r\n\x1A\n" + std::string(word); }

std::string image_type() { return relationship_type("image"); }

std::string docx_picture(std::string_view embed) {
  // The description is left empty, so the Markdown reference has empty brackets; the pattern in
  // reference_targets allows for that.
  return "<w:p><w:r><w:drawing><wp:inline><wp:docPr id=\"1\" descr=\"\"/><a:graphic><a:graphicData><a:blip r:embed=\"" +
         std::string(embed) + "\"/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
}

// A body placing the pictures of the given relationship ids, and a footnote placing others
// through a notes part of its own (its part name given relative to word/).
std::string docx(const std::vector<std::pair<std::string, std::string>>& body_pictures,
                 const std::vector<ZipEntry>& media, std::string_view notes_part = "",
                 const std::vector<std::pair<std::string, std::string>>& note_pictures = {}) {
  DocxParts parts;
  std::string body;
  std::string relationships;
  for (const auto& [id, target] : body_pictures) {
    body += docx_picture(id);
    relationships += relationship(id, image_type(), target);
  }
  if (!notes_part.empty()) {
    body += "<w:p><w:r><w:t>See</w:t></w:r><w:r><w:footnoteReference w:id=\"2\"/></w:r></w:p>";
    // This relationship sits in the same list as the body's pictures, so its id must differ from
    // theirs.
    relationships += relationship("rIdNotes", relationship_type("footnotes"), notes_part);
    std::string note;
    std::string note_relationships;
    for (const auto& [id, target] : note_pictures) {
      // Ids count only within the part that owns them. The body and the note may both use rId1 for
      // different files, because the note's relationships go into a list of their own.
      note += docx_picture(id);
      note_relationships += relationship(id, image_type(), target);
    }
    // Picture targets of the note resolve against this part's folder. With "notes/footnotes.xml"
    // the part is word/notes/footnotes.xml, so the target media/image1.png means
    // word/notes/media/image1.png and not the body's word/media/image1.png.
    const std::string part = "word/" + std::string(notes_part);
    parts.extra_entries.push_back({part, "<w:footnotes><w:footnote w:id=\"2\">" + note + "</w:footnote></w:footnotes>"});
    parts.extra_entries.push_back({rels_path_for(part), relationships_xml(note_relationships)});
  }
  parts.document = document_xml(body);
  parts.relationships = relationships_xml(relationships);
  // Appended rather than assigned, since the notes part and its relationships may already be in
  // the list.
  parts.extra_entries.insert(parts.extra_entries.end(), media.begin(), media.end());
  return build_docx(parts);
}

// One slide per list of picture targets (relative to ppt/slides/).
std::string pptx(const std::vector<std::vector<std::string>>& slides, const std::vector<ZipEntry>& media) {
  PptxParts parts;
  for (const std::vector<std::string>& targets : slides) {
    std::string shapes;
    std::string relationships;
    for (std::size_t index = 0; index < targets.size(); ++index) {
      // Numbering starts again at rIdP0 on each slide, which is fine because every slide carries
      // its own relationships.
      const std::string id = "rIdP" + std::to_string(index);
      shapes += picture_shape("", id);
      relationships += relationship(id, image_type(), targets[index]);
    }
    parts.slides.push_back({slide_xml(shapes), relationships});
  }
  parts.extra_entries = media;
  return build_pptx(parts);
}

// One sheet per list of picture targets (relative to its drawing, xl/drawings/drawing{n}.xml).
std::string xlsx(const std::vector<std::vector<std::string>>& sheets, const std::vector<ZipEntry>& media) {
  XlsxParts parts;
  for (std::size_t sheet = 0; sheet < sheets.size(); ++sheet) {
    const std::string drawing = "drawing" + std::to_string(sheet + 1) + ".xml";
    parts.sheets.push_back({"S" + std::to_string(sheet + 1), "<row r=\"1\">" + cell("A1", "a", "str") + "</row>"});
    // A sheet reaches its pictures in two steps: the sheet's relationship leads to the drawing,
    // and the drawing's own relationships lead to the media. Picture ids therefore belong to the
    // drawing, not to the sheet.
    parts.sheets.back().relationships = relationship("rIdD", relationship_type("drawing"), "../drawings/" + drawing);
    std::string anchors;
    std::string relationships;
    for (std::size_t index = 0; index < sheets[sheet].size(); ++index) {
      const std::string id = "rIdP" + std::to_string(index);
      anchors += "<xdr:twoCellAnchor><xdr:pic><xdr:blipFill><a:blip r:embed=\"" + id +
                 "\"/></xdr:blipFill></xdr:pic></xdr:twoCellAnchor>";
      relationships += relationship(id, image_type(), sheets[sheet][index]);
    }
    parts.extra_entries.push_back({"xl/drawings/" + drawing,
                                   "<xdr:wsDr xmlns:xdr=\"x\" xmlns:a=\"a\" xmlns:r=\"r\">" + anchors + "</xdr:wsDr>"});
    // Package rules put a part's relationships in a _rels folder beside it, under the part's name
    // plus .rels: drawing2.xml has xl/drawings/_rels/drawing2.xml.rels.
    parts.extra_entries.push_back({"xl/drawings/_rels/" + drawing + ".rels",
                                   "<Relationships>" + relationships + "</Relationships>"});
  }
  parts.extra_entries.insert(parts.extra_entries.end(), media.begin(), media.end());
  return build_xlsx(parts);
}

// One row of the table: a finished package, the extension that selects its converter, and what the
// conversion must give.
struct PictureCase {
  std::string name;
  std::string extension;
  std::string document;
  // What each picture reference shows, in the order of the references: its target, and the
  // word of the picture that file must hold.
  std::vector<std::pair<std::string, std::string>> references;
  std::size_t files;  // extracted, one per distinct picture
};

std::vector<std::string> reference_targets(const std::string& markdown) {
  // The group captures everything up to the first closing parenthesis, so it relies on parentheses
  // inside a target being percent-encoded. An alternative text holding a closing bracket would not
  // match.
  static const std::regex reference(R"(!\[[^\]]*\]\(([^)]*)\))");
  std::vector<std::string> targets;
  for (auto match = std::sregex_iterator(markdown.begin(), markdown.end(), reference); match != std::sregex_iterator();
       ++match) {
    targets.push_back((*match)[1]);
  }
  return targets;
}

TEST(PictureNames, EachDistinctPictureHasAFileOfItsOwnAndEachReferenceShowsItsOwn) {
  // A name is settled by the order in which pictures are met: the first keeps its own, a later one
  // gets a number before the extension. In the case with three pictures, media/b/x.png becomes
  // x-1.png, so the picture really called x-1.png finds its name taken and becomes x-1-1.png.
  // Chart.PNG and chart.png count as the same name, which matters on file systems that ignore
  // case, yet each keeps its spelling. Identity goes by the resolved part path, so two targets
  // spelled differently can still be one file.
  const std::vector<PictureCase> cases = {
      {"Word: one name in two media folders", "docx",
       docx({{"rId1", "media/a/x.png"}, {"rId2", "media/b/x.png"}},
            {{"word/media/a/x.png", picture("A")}, {"word/media/b/x.png", picture("B")}}),
       {{"Doc/x.png", "A"}, {"Doc/x-1.png", "B"}}, 2},
      {"Word: a note's part in a folder of its own, its media beside it", "docx",
       docx({{"rId1", "media/image1.png"}}, {{"word/media/image1.png", picture("body")},
                                             {"word/notes/media/image1.png", picture("note")}},
            "notes/footnotes.xml", {{"rId1", "media/image1.png"}}),
       {{"Doc/image1.png", "body"}, {"Doc/image1-1.png", "note"}}, 2},
      {"Word: the body's picture placed again in a note is one file", "docx",
       docx({{"rId1", "media/image1.png"}}, {{"word/media/image1.png", picture("one")}}, "footnotes.xml",
            {{"rId7", "media/image1.png"}}),
       {{"Doc/image1.png", "one"}, {"Doc/image1.png", "one"}}, 1},
      {"Word: two relationships to one picture are one file", "docx",
       docx({{"rId1", "media/image1.png"}, {"rId2", "../word/media/image1.png"}},
            {{"word/media/image1.png", picture("one")}}),
       {{"Doc/image1.png", "one"}, {"Doc/image1.png", "one"}}, 1},
      {"Word: a later picture already named like a numbered one", "docx",
       docx({{"rId1", "media/a/x.png"}, {"rId2", "media/b/x.png"}, {"rId3", "media/x-1.png"}},
            {{"word/media/a/x.png", picture("A")}, {"word/media/b/x.png", picture("B")},
             {"word/media/x-1.png", picture("C")}}),
       {{"Doc/x.png", "A"}, {"Doc/x-1.png", "B"}, {"Doc/x-1-1.png", "C"}}, 3},
      {"Word: names differing in case only", "docx",
       docx({{"rId1", "media/a/Chart.PNG"}, {"rId2", "media/b/chart.png"}},
            {{"word/media/a/Chart.PNG", picture("A")}, {"word/media/b/chart.png", picture("B")}}),
       {{"Doc/Chart.PNG", "A"}, {"Doc/chart-1.png", "B"}}, 2},
      {"Slides: one name in two folders, a logo on both slides", "pptx",
       pptx({{"../media/image1.png", "../media/logo.png"}, {"../media/extra/image1.png", "../media/logo.png"}},
            {{"ppt/media/image1.png", picture("first")}, {"ppt/media/extra/image1.png", picture("second")},
             {"ppt/media/logo.png", picture("logo")}}),
       {{"Doc/image1.png", "first"}, {"Doc/logo.png", "logo"}, {"Doc/image1-1.png", "second"},
        {"Doc/logo.png", "logo"}},
       3},
      {"Workbook: one name in two folders, one picture on two sheets", "xlsx",
       xlsx({{"../media/a/chart.png", "../media/shared.png"}, {"../media/b/chart.png", "../media/shared.png"}},
            {{"xl/media/a/chart.png", picture("A")}, {"xl/media/b/chart.png", picture("B")},
             {"xl/media/shared.png", picture("shared")}}),
       {{"Doc/chart.png", "A"}, {"Doc/shared.png", "shared"}, {"Doc/chart-1.png", "B"}, {"Doc/shared.png", "shared"}},
       3},
  };
  for (const PictureCase& test : cases) {
    ConversionOptions options;
    options.extract_images = true;
    // The prefix appears in the Markdown targets only; the names in the result's images come
    // without it, so it is put back below before the two are compared.
    options.image_target_prefix = "Doc/";
    const Result<ConversionResult> result = convert_bytes(byte_view(test.document), test.extension, options);
    ASSERT_TRUE(result) << test.name << ": " << result.error().display_text();
    std::map<std::string, std::string> files;
    for (const auto& [name, bytes] : result->images) {
      EXPECT_TRUE(files.emplace("Doc/" + name, std::string(bytes.begin(), bytes.end())).second)
          << test.name << ": " << name << " extracted twice";
    }
    // Counted apart from the references: the slides case has four references but three files, as
    // the logo is shared.
    EXPECT_EQ(files.size(), test.files) << test.name;
    const std::vector<std::string> targets = reference_targets(result->markdown);
    // Must stop the test on a mismatch, because the loop below uses the same index for both lists.
    ASSERT_EQ(targets.size(), test.references.size()) << test.name << ":\n" << result->markdown;
    for (std::size_t index = 0; index < targets.size(); ++index) {
      EXPECT_EQ(targets[index], test.references[index].first) << test.name << ", reference " << index;
      // The target is looked up as written, without percent-decoding. That works while the names
      // in the table hold no characters that need encoding.
      const auto file = files.find(targets[index]);
      // A fatal check, since the next line dereferences the iterator.
      ASSERT_NE(file, files.end()) << test.name << ": nothing extracted for " << targets[index];
      EXPECT_EQ(file->second, picture(test.references[index].second)) << test.name << ", reference " << index;
    }
  }
}

// Thousands of pictures of one name stay apart, each path keeping the name it was given first.
TEST(PictureNames, ManyPicturesOfOneName) {
  // A single object serves the whole test; the expectations at the end depend on the names already
  // handed out in the loop.
  PictureNames names;
  constexpr std::size_t kPictures = 20'000;
  std::set<std::string> given;
  for (std::size_t index = 0; index < kPictures; ++index) {
    given.insert(names.name_for("word/media/" + std::to_string(index) + "/image.png"));
  }
  EXPECT_EQ(given.size(), kPictures);
  // Asking again for a known path returns its first name instead of a fresh number.
  EXPECT_EQ(names.name_for("word/media/0/image.png"), "image.png");
  // The first path took the bare name, so here the number equals the index in the path.
  EXPECT_EQ(names.name_for("word/media/7/image.png"), "image-7.png");
  // A path that ends in a slash has no last segment, and the name is empty.
  EXPECT_EQ(names.name_for("word/media/"), "");
  EXPECT_EQ(names.name_for("README"), "README");
  // Without an extension the number goes at the very end.
  EXPECT_EQ(names.name_for("other/README"), "README-1");
  EXPECT_EQ(names.name_for("a/.hidden"), ".hidden");
  // A leading dot does not start an extension: the number follows the whole name instead of coming
  // before the dot.
  EXPECT_EQ(names.name_for("b/.hidden"), ".hidden-1");
}

}  // namespace
}  // namespace tovrel
