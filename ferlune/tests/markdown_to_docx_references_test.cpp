// What the writer makes of what a document points at: links, notes and pictures.

#include "ferlune/markdown_to_docx.hpp"

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ferlune/base64.hpp"
#include "support/markdown_export.hpp"

namespace ferlune::testing {
namespace {

// Bookmark names are built from the heading's ordinal in the document and its id, with dashes
// turned into underscores: the second "# A" has id a-1 and bookmark h2_a_1. The number is not the
// heading level, so "## Getting Started" is Heading2 but h1. Fragments are percent-decoded before
// the lookup, which is why "#a%2Db" finds a-b. A link may come before its heading, so the ids have
// to be known before the link is written.
TEST(MarkdownToDocx, LinksIntoTheDocumentLeadToHeadingBookmarks) {
  const std::vector<BodyCase> cases = {
      {"a link to a later heading", "[go](#getting-started)\n\n## Getting Started",
       "[L>h1_getting_started:go]\nHeading2 @h1_getting_started [Getting Started]"},
      {"a repeated heading takes the next id", "# A\n\n# A\n\n[second](#a-1)",
       "Heading1 @h1_a [A]\nHeading1 @h2_a_1 [A]\n[L>h2_a_1:second]"},
      {"punctuation and code in the heading", "## `make` & run!\n\n[x](#make-run)",
       "Heading2 @h1_make_run [c:make][ & run!]\n[L>h1_make_run:x]"},
      {"a letter outside ASCII leaves the id, as in the preview", "# Café\n\n[x](#caf%C3%A9)\n\n[y](#caf)",
       "Heading1 @h1_caf [Café]\n[x]\n[L>h1_caf:y]"},
      {"an escaped fragment", "# A b\n\n[x](#a%2Db)", "Heading1 @h1_a_b [A b]\n[L>h1_a_b:x]"},
      {"a closing sequence of the heading is no part of its id", "# Title ##\n\n[x](#title)",
       "Heading1 @h1_title [Title]\n[L>h1_title:x]"},
      {"a link to no heading keeps its text", "# A\n\n[x](#b)", "Heading1 @h1_a [A]\n[x]"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.markdown), c.expected) << c.name;
}

// A link the preview would not follow is written as its text: never a hyperlink that runs
// something or opens a local file.
TEST(MarkdownToDocx, LinksThePreviewRefusesStayText) {
  // In the expected strings [x] is plain text and [L:x] a hyperlink that leaves the document. The
  // scheme has to be judged on the decoded address, without regard to case: "&#106;avascript" and
  // "JavaScript" are refused like the plain spelling.
  const std::vector<BodyCase> cases = {
      {"script", "[x](javascript:alert(1))", "[x]"},
      {"script in capitals", "[x](JavaScript:alert(1))", "[x]"},
      {"script behind an entity", "[x](&#106;avascript:alert(1))", "[x]"},
      {"script with a tab inside", "[x](<java\tscript:alert(1)>)", "[x]"},
      {"data", "[x](data:text/html,hi)", "[x]"},
      {"file", "[x](file:///etc/passwd)", "[x]"},
      {"web", "[x](https://example.com)", "[L:x]"},
      {"mail", "[x](mailto:a@example.com)", "[L:x]"},
      {"relative", "[x](docs/a.md)", "[L:x]"},
      {"a bare address", "see https://example.com/a now", "[see ][L:https://example.com/a][ now]"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.markdown), c.expected) << c.name;
  // The run description shows only the body, so the package is checked as well: a refused address
  // must not linger as an external relationship.
  const auto relationships = parse_part(export_ok("[x](javascript:alert(1))").entries, "word/_rels/document.xml.rels");
  EXPECT_FALSE(relationships.child("Relationships").find_child_by_attribute("Relationship", "TargetMode", "External"));
}

TEST(MarkdownToDocx, LinkTargetsAreExternalRelationships) {
  struct LinkCase {
    std::string markdown;
    std::string target;
  };
  // What a URL cannot hold is percent-encoded as UTF-8 bytes, while an escape already there is
  // kept: "é" and "%C3%A9" both end as "%C3%A9", but the lone "%" in "100%" becomes "%25". Only
  // the first "#" starts the fragment, so a second one is written "%23". Entities are decoded
  // first, so "&amp;" arrives as "&".
  const std::vector<LinkCase> cases = {
      {"[t](https://example.com/a?b=1&amp;c=2)", "https://example.com/a?b=1&c=2"},
      {"[t](<https://example.com/a b>)", "https://example.com/a%20b"},
      {"[t](https://example.com/é)", "https://example.com/%C3%A9"},
      {"[t](https://example.com/{x}|^`)", "https://example.com/%7Bx%7D%7C%5E%60"},
      {"[t](https://example.com/100%)", "https://example.com/100%25"},
      {"[t](https://example.com/%C3%A9)", "https://example.com/%C3%A9"},
      {"[t](https://example.com/a#b#c)", "https://example.com/a#b%23c"},
      {"<https://example.com/auto>", "https://example.com/auto"},
      {"<someone@example.com>", "mailto:someone@example.com"},
      {"[t](docs/page.md)", "docs/page.md"},
  };
  for (const auto& c : cases) {
    const auto exported = export_ok(c.markdown);
    const auto relationships = parse_part(exported.entries, "word/_rels/document.xml.rels");
    // A missing child yields an empty node in pugixml, so the chain needs a single check at its
    // end.
    const auto link = exported.document.child("w:document").child("w:body").child("w:p").child("w:hyperlink");
    ASSERT_TRUE(link) << c.markdown;
    const std::string id = link.attribute("r:id").value();
    // The hyperlink element holds only a relationship id; the address itself is in the
    // relationships part, found through that id.
    const auto relationship =
        relationships.child("Relationships").find_child_by_attribute("Relationship", "Id", id.c_str());
    EXPECT_EQ(std::string(relationship.attribute("Target").value()), c.target) << c.markdown;
    EXPECT_STREQ(relationship.attribute("TargetMode").value(), "External") << c.markdown;
    EXPECT_STREQ(link.child("w:r").child("w:rPr").child("w:rStyle").attribute("w:val").value(), "Hyperlink");
  }
}

TEST(MarkdownToDocx, MathBecomesOfficeMath) {
  // [M:...] is a formula within a paragraph and [MATH:...] one in a paragraph of its own, which
  // splits the text around it. Both show the formula's characters without its structure, so a
  // fraction of a over b reads "ab". TeX that cannot be converted falls back to a code run with
  // its source unchanged, backslashes included.
  const std::vector<BodyCase> cases = {
      {"inline", "Energy $E = mc^2$ here", "[Energy ][M:E=mc2][ here]"},
      {"display", "$$\n\\frac{a}{b}\n$$", "[MATH:ab]"},
      {"display within a paragraph", "before\n$$\nx\n$$\nafter", "[before]\n[MATH:x]\n[after]"},
      {"a thin space keeps its backslash's meaning", "$a\\,b$", "[M:a\u2009b]"},
      {"unconverted TeX shows as code", "$\\begin{matrix}a\\end{matrix}$", "[c:\\begin{matrix}a\\end{matrix}]"},
      {"two dollars are no formula", "$$5 and $$6", "[$$5 and $$6]"},
      {"a price is no formula when the pair spans lines", "costs $5\nor $6", "[costs $5][ ][or $6]"},
      {"in code it stays", "`$x$`", "[c:$x$]"},
      {"underscores inside stay math", "$a_1 * b_2$", "[M:a1∗b2]"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.markdown), c.expected) << c.name;
  // The description flattens "$x^2$" to its characters, so the superscript element is looked for
  // in the XML itself.
  const auto math = export_ok("$x^2$").document.select_node("//m:oMath/m:sSup");
  EXPECT_TRUE(math) << "a superscript as Office Math";
}

struct Footnotes {
  std::string body;
  std::vector<std::string> notes;  // each note's paragraphs, as describe_body gives them
};

// Exports the Markdown once and reads both halves of the result: the body, where the references
// stand, and the footnotes part, where the notes are. An export without that part gives an empty
// list of notes.
Footnotes footnotes_of(std::string_view markdown) {
  const auto exported = export_ok(markdown);
  Footnotes out{describe_body(exported.document), {}};
  if (!exported.entries.contains("word/footnotes.xml")) return out;
  const auto part = parse_part(exported.entries, "word/footnotes.xml");
  for (const auto& note : part.child("w:footnotes").children("w:footnote")) {
    // Word's separator entries share this part with the real notes and are marked by a type; they
    // are no text of the document.
    if (note.attribute("w:type")) continue;
    std::string text;
    // A note of several paragraphs becomes one string with a line end between them, then gets its
    // id in front, as in "1: FootnoteText ...".
    for (const auto& p : note.children("w:p")) text += (text.empty() ? "" : "\n") + testing::describe_paragraph(p);
    out.notes.push_back(std::to_string(note.attribute("w:id").as_int()) + ": " + text);
  }
  return out;
}

TEST(MarkdownToDocx, FootnotesAreWordFootnotes) {
  struct FootnoteCase {
    const char* name;
    std::string markdown;
    std::string body;
    std::vector<std::string> notes;
  };
  // Numbers follow the order of first references, not labels or definitions: in "a[^z] b[^a]" the
  // note z is 1 although a is defined first. A repeated reference is expected as the raised
  // number, [^:1], and adds no second note. The note's own mark, [FNM], stands only in its first
  // paragraph. For the table cell the body shows just the table's size, so the notes list is what
  // proves that the reference was found.
  const std::vector<FootnoteCase> cases = {
      {"one note", "Text[^1].\n\n[^1]: The note.", "[Text][FN1][.]", {"1: FootnoteText [FNM][ ][The note.]"}},
      {"numbered by first reference, named by any label", "a[^z] b[^a]\n\n[^a]: A\n[^z]: Z",
       "[a][FN1][ b][FN2]",
       {"1: FootnoteText [FNM][ ][Z]", "2: FootnoteText [FNM][ ][A]"}},
      {"a second reference shows the number raised", "a[^n] b[^n]\n\n[^n]: N",
       "[a][FN1][ b][^:1]", {"1: FootnoteText [FNM][ ][N]"}},
      {"continued lines and formatting", "x[^1]\n\n[^1]: First *line*\n    second line.\n\n    Second paragraph.",
       "[x][FN1]",
       {"1: FootnoteText [FNM][ ][First ][i:line][ ][second line.]\nFootnoteText [Second paragraph.]"}},
      {"a note never referenced is left out", "x\n\n[^1]: unused", "[x]", {}},
      {"a reference to no note stays text", "x[^2]\n\n[^1]: one", "[x[^2]]", {}},
      {"a definition in a fence is code", "```\n[^1]: code\n```\n\nx[^1]", "CodeBlock [cz20:[^1]: code]\n[x[^1]]", {}},
      {"in a table cell", "| a |\n|---|\n| b[^1] |\n\n[^1]: n", "TABLE 2x1", {"1: FootnoteText [FNM][ ][n]"}},
  };
  for (const auto& c : cases) {
    const Footnotes got = footnotes_of(c.markdown);
    EXPECT_EQ(got.body, c.body) << c.name;
    EXPECT_EQ(got.notes, c.notes) << c.name;
  }
}

// The footnotes part has relationships of its own: a link in a note needs its target there.
TEST(MarkdownToDocx, LinksInFootnotesResolve) {
  // One note holds both kinds of link: the web address goes through a relationship, the fragment
  // through a bookmark name that lies in the body, not in the notes part.
  const auto exported = export_ok("# Target\n\nx[^1]\n\n[^1]: see [site](https://example.com/) and [up](#target)");
  const auto notes = parse_part(exported.entries, "word/footnotes.xml");
  const auto relationships = parse_part(exported.entries, "word/_rels/footnotes.xml.rels");
  // Only the web link carries r:id; the link to the heading is picked further down by its
  // w:anchor.
  const auto external = notes.select_node("//w:hyperlink[@r:id]").node();
  ASSERT_TRUE(external);
  const auto target = relationships.child("Relationships")
                          .find_child_by_attribute("Relationship", "Id", external.attribute("r:id").value());
  EXPECT_STREQ(target.attribute("Target").value(), "https://example.com/");
  EXPECT_STREQ(notes.select_node("//w:hyperlink[@w:anchor]").node().attribute("w:anchor").value(), "h1_target");
  const auto settings = parse_part(exported.entries, "word/settings.xml");
  // Word expects the separator notes to be named in the settings too; the one with id -1 stands
  // for them here.
  EXPECT_TRUE(settings.select_node("//w:footnotePr/w:footnote[@w:id='-1']"));
  const auto types = parse_part(exported.entries, "[Content_Types].xml");
  // A part of the package needs a declared content type, or a reader cannot tell what it holds.
  EXPECT_TRUE(types.child("Types").find_child_by_attribute("Override", "PartName", "/word/footnotes.xml"));
}

TEST(MarkdownToDocx, ExportImageReferences) {
  const std::vector<ExportImage> one = {picture(400, 300)};
  // At 9,525 EMU to the pixel, 400 × 300 pixels make 3,810,000 × 2,857,500.
  const std::string placed = "[PIC 3810000x2857500]";
  // After the exact prefix the index may have one plus sign and leading zeros, so "+0" and "00"
  // both mean picture 0. A minus sign, no digits, a number too large for 64 bits or an index past
  // the list leaves the description as text instead of failing the export. The entity row shows
  // that the URL is decoded before the index is read.
  const std::vector<BodyCase> cases = {
      {"picture splits its paragraph", "x ![d](export-image-0) y", "[x ]\n" + placed + "\n[ y]"},
      {"leading plus", "![d](export-image-+0)", placed},
      {"leading zeros", "![d](export-image-00)", placed},
      {"index out of range", "![d](export-image-1)", "[d]"},
      {"bare prefix", "![d](export-image-)", "[d]"},
      {"lone plus", "![d](export-image-+)", "[d]"},
      {"not a number", "![d](export-image-x)", "[d]"},
      {"negative", "![d](export-image--0)", "[d]"},
      {"prefix case matters", "![d](Export-image-0)", "[d]"},
      {"beyond 64 bits", "![d](export-image-99999999999999999999)", "[d]"},
      {"entity in the URL", "![d](export-image-&#48;)", placed},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.markdown, one), c.expected) << c.name;
}

// Sides are cut to whole EMU, not rounded: at the height cap of 27,273,042,316,900 the 400 pixel
// width comes out just under 2,540,000 and is expected as 2,539,999.
TEST(MarkdownToDocx, PicturesAreSizedAndWideOnesScaledToTheColumn) {
  EXPECT_EQ(body_of("![d](export-image-0)", {picture(400, 300)}), "[PIC 3810000x2857500]");
  // 1,200 px is 11,430,000 EMU, wider than the 5,400,040 EMU column: scaled, aspect kept.
  EXPECT_EQ(body_of("![d](export-image-0)", {picture(1200, 300)}), "[PIC 5400040x1350010]");
  // Before scaling, each side is 4,294,967,295 × 9,525, about 41 million million EMU, so the sum
  // has to be done in more than 32 bits.
  EXPECT_EQ(body_of("![d](export-image-0)", {picture(4294967295u, 4294967295u)}), "[PIC 5400040x5400040]");
  // Taller than the drawing schema allows: capped there, aspect kept.
  EXPECT_EQ(body_of("![d](export-image-0)", {picture(400, 4294967295u)}), "[PIC 2539999x27273042316900]");
}

TEST(MarkdownToDocx, AReusedPictureHasOneMediaPartAndUniqueDrawingIds) {
  // Picture 1 is used twice and picture 0 once: three drawings, but only two files to store.
  const auto exported = export_ok("![a](export-image-1)\n\n![b](export-image-1)\n\n![c](export-image-0)",
                                  {picture(10, 10), picture(20, 20)});
  int media = 0;
  for (const auto& [name, bytes] : exported.entries) {
    if (name.starts_with("word/media/")) {
      ++media;
      EXPECT_TRUE(bytes.starts_with("\x89PNG")) << name;
    }
  }
  EXPECT_EQ(media, 2);
  // The set drops repeated ids, so three entries mean that no two drawings share one.
  std::set<std::string> ids;
  for (const auto& node : exported.document.select_nodes("//wp:docPr")) ids.insert(node.node().attribute("id").value());
  EXPECT_EQ(ids.size(), 3u);
  const auto blips = exported.document.select_nodes("//a:blip");
  ASSERT_EQ(blips.size(), 3u);
  // The drawings of the reused picture point at one relationship; the third needs another.
  EXPECT_STREQ(blips[0].node().attribute("r:embed").value(), blips[1].node().attribute("r:embed").value());
  EXPECT_STRNE(blips[0].node().attribute("r:embed").value(), blips[2].node().attribute("r:embed").value());
}

TEST(MarkdownToDocx, OtherPictureFormatsAreStoredAsPng) {
  const auto exported = export_ok("![a](export-image-0)", {{encode_base64(picture_file(5, 4, false)), 5, 4}});
  // The whole eight-byte signature is compared, so storing another format's bytes under a .png
  // name would not pass.
  EXPECT_TRUE(exported.entries.at("word/media/image1.png").starts_with("\x89PNG\r\n\x1a\n"));
}

// A PNG header alone, claiming `width` × `height` pixels: no bitmap behind it.
std::string png_header(std::uint32_t width, std::uint32_t height) {
  std::string bytes("\x89PNG\r\n\x1a\n", 8);
  // PNG numbers are big-endian, so the high byte goes first: 60,000 is written 00 00 EA 60.
  const auto be32 = [&](std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xFF);
  };
  // The length of the header's data: four bytes each for width and height and the five that follow
  // them.
  be32(13);
  bytes += "IHDR";
  be32(width);
  be32(height);
  // The count is needed because the literal holds zero bytes; without it the string would end
  // after the second byte.
  bytes += std::string("\x08\x06\x00\x00\x00", 5);
  be32(0);  // the checksum is not what is being tested
  return bytes;
}

TEST(MarkdownToDocx, UnreadablePicturesFailTheExport) {
  struct FailureCase {
    const char* name;
    std::string data;
  };
  // Each row breaks at a later stage: decoding the Base64, recognising a picture, reading it,
  // accepting its size. Forty bytes of a PNG still hold the signature and the complete header
  // chunk, 33 bytes together, and end inside the next chunk.
  const std::vector<FailureCase> cases = {
      {"not Base64", "!!!!"},
      {"Base64 without padding", "aGVsbG8"},
      {"bytes that are no picture", encode_base64("hello, world")},
      {"a truncated PNG", encode_base64(picture_file(8, 8).substr(0, 40))},
      {"a header claiming 60,000 × 60,000 pixels", encode_base64(png_header(60000, 60000))},
  };
  for (const auto& c : cases) {
    const auto docx = markdown_to_docx("![d](export-image-0)", {{c.data, 10, 10}});
    // Leaves the test before error() is asked of a result that holds a document.
    ASSERT_FALSE(docx) << c.name;
    EXPECT_EQ(docx.error().kind(), DocxErrorKind::InvalidImageData) << c.name;
    EXPECT_TRUE(docx.error().display_text().starts_with("Invalid image data: ")) << c.name << ": " << docx.error().display_text();
  }
  // Only a referenced picture is read.
  EXPECT_TRUE(markdown_to_docx("no pictures here", {{"!!!!", 10, 10}}));
}

// Refused from the header, before any bitmap exists: one claim the decoder would refuse too,
// one just within its own limit.
TEST(MarkdownToDocx, LargePictureRefusalNamesTheSize) {
  // 60,000 × 60,000 is 3,600 megapixels and 8,000 × 6,000 is 48, both over the 40 allowed.
  for (const auto& [width, height] : {std::pair{60000u, 60000u}, std::pair{8000u, 6000u}}) {
    const auto docx = markdown_to_docx("![d](export-image-0)", {{encode_base64(png_header(width, height)), 1, 1}});
    ASSERT_FALSE(docx);
    // The size in the message is the one from the file's header, not the 1 × 1 passed along with
    // the picture.
    EXPECT_EQ(docx.error().display_text(), fmt::format("Invalid image data: the picture is {} × {} pixels, more than 40 megapixels", width, height));
  }
}

}  // namespace
}  // namespace ferlune::testing
