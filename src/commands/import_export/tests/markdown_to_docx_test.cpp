/*
 * Converts small Markdown texts to DOCX and inspects the resulting package. Most tests unzip the
 * bytes, parse the main document part and reduce its body to a compact text, so that tables of
 * cases can be compared as strings. Others read the XML nodes directly where relationships, table
 * layout, styles or the order of properties matter. Pictures are generated in memory and passed as
 * a list, and the Markdown refers to them by index as export-image-N. The remaining tests cover
 * refused pictures, the set of package parts and byte-for-byte repeatable output.
 */
#include "commands/import_export/markdown_to_docx.hpp"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "commands/file/base64.hpp"
#include "support/docx_reader.hpp"

namespace tessoly {
namespace {

using testing::describe_body;
using testing::parse_part;
using testing::read_zip_entries;

// Parts are keyed by their name in the ZIP. XML nodes taken from the document are only handles
// into it, so this object has to outlive them; the document cannot be copied, which makes the
// whole struct move-only.
struct Exported {
  std::map<std::string, std::string> entries;
  pugi::xml_document document;
};

// A failed export is recorded as a test failure and an empty result is returned, so lookups in its
// document give null nodes rather than ending the run.
Exported export_ok(std::string_view markdown, const std::vector<ExportImage>& images = {}) {
  auto docx = markdown_to_docx(markdown, images);
  Exported out;
  if (!docx) {
    ADD_FAILURE() << "export failed: " << docx.error().message_text();
    return out;
  }
  out.entries = read_zip_entries(*docx);
  out.document = parse_part(out.entries, "word/document.xml");
  return out;
}

// The temporary export lives until the end of the full expression, long enough for its document to
// be described.
std::string body_of(std::string_view markdown, const std::vector<ExportImage>& images = {}) {
  return describe_body(export_ok(markdown, images).document);
}

// Callback for stb_image_write, which may deliver a file in several pieces. Each piece is
// therefore appended to the string passed as context.
void append_bytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// A small grey picture file: PNG, or BMP to show the re-encoding.
std::string picture_file(int width, int height, bool png = true) {
  // Three bytes per pixel, all 0x80, give an even mid grey.
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height * 3), 0x80);
  std::string bytes;
  // The last argument is the row stride in bytes; rows are not padded, so it is width × 3.
  if (png) stbi_write_png_to_func(append_bytes, &bytes, width, height, 3, pixels.data(), width * 3);
  else stbi_write_bmp_to_func(append_bytes, &bytes, width, height, 3, pixels.data());
  return bytes;
}

// The bitmap is 4 × 3 pixels whatever is asked for. Width and height are just the size stated
// beside it, so tests can claim enormous pictures without building them.
ExportImage picture(std::uint32_t width, std::uint32_t height) { return {encode_base64(picture_file(4, 3)), width, height}; }

// A thematic break is written as a paragraph of fifty U+2500 characters, not as a border, so the
// expected text needs the same string.
const std::string kRule = [] {
  std::string rule;
  for (int i = 0; i < 50; ++i) rule += "\u2500";
  return rule;
}();

// The expected text has one line per paragraph and brackets around its pieces. Prefixes mark
// formatting, such as b: for bold, c: for code, s: for strike and L: for a link, while the style
// name and indent come before the brackets.
struct BodyCase {
  const char* name;
  std::string markdown;
  std::string expected;
};

// What each kind of Markdown becomes: the writer's rules, with the mended rows (list numbers,
// hyperlinks, strike, task boxes) as they are now.
TEST(MarkdownToDocx, BlocksAndSpansBecomeTheseParagraphs) {
  // Some rows are easy to break. A nested tight list stays one paragraph, with both markers in it
  // and an indent of 2 × 720 = 1440. Quoting is a flag and not a depth, so once the inner quote
  // ends, "c" has lost its indent although the outer quote goes on. Code inside a tight item comes
  // out before the item's own text. Each code line is a paragraph of its own, including a blank
  // one.
  const std::vector<BodyCase> cases = {
      {"empty text", "", ""},
      {"heading one", "# Title", "Heading1 [Title]"},
      {"heading six", "###### Six", "Heading6 [Six]"},
      {"empty heading then paragraph", "#\n\npara", "[para]"},
      {"bullets", "- a\n- b", "ind720 [• ][a]\nind720 [• ][b]"},
      {"ordered list keeps numbers", "1. a\n2. b", "ind720 [1. ][a]\nind720 [2. ][b]"},
      {"ordered start and delimiter", "3) a\n4) b", "ind720 [3) ][a]\nind720 [4) ][b]"},
      {"nested tight list", "- a\n  - b", "ind1440 [• ][a][  ◦ ][b]"},
      {"nested ordered list", "- a\n  1. b", "ind1440 [• ][a][  1. ][b]"},
      {"list in block quote", "> - a", "ind720 [• ][a]"},
      {"nested quotes are a flag", "> a\n>\n> > b\n>\n> c", "ind720 [a]\nind720 [b]\n[c]"},
      {"fenced code", "```\nx\ny\n```", "CodeBlock ind360 [cz20:x]\nCodeBlock ind360 [cz20:y]"},
      {"fenced code with CRLF", "```\r\nx\r\ny\r\n```\r\n", "CodeBlock ind360 [cz20:x]\nCodeBlock ind360 [cz20:y]"},
      {"empty fenced code", "```\n```", ""},
      {"blank line in code", "```\nx\n\ny\n```",
       "CodeBlock ind360 [cz20:x]\nCodeBlock ind360 [cz20:]\nCodeBlock ind360 [cz20:y]"},
      {"code in a tight item", "- item\n  ```\n  code\n  ```", "CodeBlock ind360 [cz20:code]\nind720 [• ][item]"},
      {"strike", "~~x~~", "[s:x]"},
      {"task items", "- [ ] a\n- [x] b", "ind720 [• ☐ ][a]\nind720 [• ☑ ][b]"},
      {"link", "[t](https://example.com/)", "[L:t]"},
      {"link to a fragment keeps its text", "[t](#part)", "[t]"},
      {"inline html dropped", "a <b>bold</b> c", "[a bold c]"},
      {"html block dropped", "<div>\nx\n</div>", ""},
      {"code in strong", "**a `c` b**", "[b:a ][c:c][b: b]"},
      {"soft break", "a\nb", "[a][ ][b]"},
      {"hard break", "a  \nb", "[a][BR][b]"},
      {"thematic break", "a\n\n---\n\nb", "[a]\n[#999999:" + kRule + "]\n[b]"},
      {"ordinary image keeps its description", "a ![desc](pic.png) b", "[a desc b]"},
      {"tab in text", "a\tb", "[a\tb]"},
      {"footnote reference stays text", "x[^1]", "[x[^1]]"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.markdown), c.expected) << c.name;
}

TEST(MarkdownToDocx, ExportImageReferences) {
  const std::vector<ExportImage> one = {picture(400, 300)};
  // A pixel is 9,525 EMU, so 400 × 300 pixels become 3,810,000 × 2,857,500.
  const std::string placed = "[PIC 3810000x2857500]";
  // The index is read as a number, so a leading plus or zeros still find picture 0. When it is
  // missing, malformed, too large for 64 bits or outside the list, the reference is treated as an
  // ordinary image and leaves its description. An entity is decoded before the match: "&#48;" is
  // the digit 0. A placed picture gets its own paragraph and splits the text around it.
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

// --- md4c's gaps -----------------------------------------------------------------------

TEST(MarkdownToDocx, EntitiesAndNullCharactersAreDecoded) {
  // One entity name can stand for two code points, as the long one here does. Zero, surrogates and
  // values above U+10FFFF are not usable characters and turn into U+FFFD. The null case passes its
  // length, because a string built from the bare literal would end at the null.
  const std::vector<BodyCase> cases = {
      {"named", "&amp; &copy; &NotNestedGreaterGreater;", "[& © ⪢̸]"},
      {"unknown name stays", "&bogus; x", "[&bogus; x]"},
      {"decimal and hex", "&#65;&#x42;", "[AB]"},
      {"zero", "&#0;", "[\uFFFD]"},
      {"surrogate", "&#xD800;", "[\uFFFD]"},
      {"above the last code point", "&#x110000;", "[\uFFFD]"},
      {"null character", std::string("a\0b", 3), "[a\uFFFDb]"},
      {"code spans are not decoded", "`&amp;`", "[c:&amp;]"},
      {"one run per code span", "`a\nb  c`", "[c:a b  c]"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.markdown), c.expected) << c.name;
}

TEST(MarkdownToDocx, ShortDelimiterRowsStillMakeTables) {
  // The table size is rows × columns with the header counted, so a header and its delimiter row
  // alone give 1x1. One dash per column is enough, with or without a colon. The fenced row guards
  // the other side: lines that merely look like a table must stay untouched inside code.
  const std::vector<BodyCase> cases = {
      {"one dash", "|a|b|\n|-|-|\n|1|2|", "TABLE 2x2"},
      {"colon and dash", "|a|\n|:-|\n|1|", "TABLE 2x1"},
      {"without outer pipes", "a|b\n-|-:\n1|2", "TABLE 2x2"},
      {"in a block quote", "> |a|\n> |-|", "TABLE 1x1"},
      {"in a fence it stays code", "```\n|a|\n|-|\n```", "CodeBlock ind360 [cz20:|a|]\nCodeBlock ind360 [cz20:|-|]"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.markdown), c.expected) << c.name;
}

// A body row made of dashes looks just like a short delimiter row, so the handling of those rows
// must not alter it.
TEST(MarkdownToDocx, DashCellsInATableBodyStayAsWritten) {
  const auto exported = export_ok("|a|b|\n|---|---|\n| - | - |");
  const auto table = exported.document.child("w:document").child("w:body").child("w:tbl");
  // The first row is the header, so the one after it is the body row.
  const auto body_row = *std::next(table.children("w:tr").begin());
  EXPECT_STREQ(body_row.child("w:tc").child("w:p").child("w:r").child("w:t").text().get(), "-");
}

TEST(MarkdownToDocx, LinkTargetsAreExternalRelationships) {
  struct LinkCase {
    std::string markdown;
    std::string target;
  };
  // Characters that a URI cannot hold are percent-encoded, and non-ASCII text as its UTF-8 bytes,
  // so é gives %C3%A9. Existing escapes stay as they are, while a lone percent sign becomes %25. A
  // URI has room for one fragment, so the second # turns into %23. An autolinked mail address
  // gains its mailto: scheme.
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
    // The hyperlink element carries just an id; the target itself stands in the relationships part
    // under that id.
    const auto link = exported.document.child("w:document").child("w:body").child("w:p").child("w:hyperlink");
    ASSERT_TRUE(link) << c.markdown;
    const std::string id = link.attribute("r:id").value();
    const auto relationship =
        relationships.child("Relationships").find_child_by_attribute("Relationship", "Id", id.c_str());
    EXPECT_EQ(std::string(relationship.attribute("Target").value()), c.target) << c.markdown;
    // Needed for relative targets such as docs/page.md too: without External the target would be
    // taken for a part inside the package.
    EXPECT_STREQ(relationship.attribute("TargetMode").value(), "External") << c.markdown;
    EXPECT_STREQ(link.child("w:r").child("w:rPr").child("w:rStyle").attribute("w:val").value(), "Hyperlink");
  }
}

// --- tables ----------------------------------------------------------------------------

TEST(MarkdownToDocx, TablesAreWordTables) {
  // The header sets three columns. The first body row is one cell short and the second has one too
  // many, so one is filled up and the other cut.
  const auto exported = export_ok("Before\n\n| a | **b** | c |\n|:--|:-:|--:|\n| 1 | 2<br>3 |\n| x | y | z | extra |\n\nNext");
  EXPECT_EQ(describe_body(exported.document), "[Before]\nTABLE 3x3\n[Next]");
  const auto table = exported.document.child("w:document").child("w:body").child("w:tbl");

  int grid_width = 0;
  for (const auto& column : table.child("w:tblGrid").children("w:gridCol")) grid_width += column.attribute("w:w").as_int();
  // The columns share the text width of the page: 11906 − 2 × 1701 = 8504 twentieths of a point.
  EXPECT_EQ(grid_width, 8504);
  EXPECT_STREQ(table.child("w:tblPr").child("w:tblBorders").child("w:insideH").attribute("w:val").value(), "single");

  std::vector<pugi::xml_node> rows(table.children("w:tr").begin(), table.children("w:tr").end());
  ASSERT_EQ(rows.size(), 3u);
  // Marks the row that Word repeats at the top of each page, so it must be on the header and not
  // on body rows.
  EXPECT_TRUE(rows[0].child("w:trPr").child("w:tblHeader"));
  EXPECT_FALSE(rows[1].child("w:trPr").child("w:tblHeader"));
  const char* alignments[] = {"left", "center", "right"};
  for (const auto& row : rows) {
    std::vector<pugi::xml_node> cells(row.children("w:tc").begin(), row.children("w:tc").end());
    ASSERT_EQ(cells.size(), 3u);
    for (std::size_t column = 0; column < cells.size(); ++column) {
      const auto paragraph = cells[column].child("w:p");
      // A Word table cell must hold a paragraph even when it is empty. The filled-up cell is
      // checked here too and takes its column's alignment like the others.
      ASSERT_TRUE(paragraph);
      EXPECT_STREQ(paragraph.child("w:pPr").child("w:jc").attribute("w:val").value(), alignments[column]);
    }
  }
  // Header cells are bold without any markup, and marking one as strong as well does not change
  // the result.
  EXPECT_EQ(testing::describe_paragraph(rows[0].child("w:tc").child("w:p")), "[b:a]");
  EXPECT_EQ(testing::describe_paragraph(std::next(rows[0].children("w:tc").begin())->child("w:p")), "[b:b]");
  EXPECT_EQ(testing::describe_paragraph(std::next(rows[1].children("w:tc").begin())->child("w:p")), "[2][BR][3]");
  // Two steps on from the first cell is the third, the one the Markdown row did not have.
  EXPECT_EQ(testing::describe_paragraph(std::next(rows[1].children("w:tc").begin(), 2)->child("w:p")), "");
}

TEST(MarkdownToDocx, TableAtTheEndInsideAListItemAndNextToAnother) {
  EXPECT_EQ(body_of("| a | b |\n|---|---|\n| 1 | 2 |"), "TABLE 2x2");
  // The table leaves the list item and stands in the body after it, without the item's indent.
  EXPECT_EQ(body_of("- item\n\n  | a |\n  |---|\n  | 1 |"), "ind720 [• ][item]\nTABLE 2x1");
  // The empty line is an empty paragraph between the tables. Word would otherwise show two tables
  // in direct succession as one.
  EXPECT_EQ(body_of("| a |\n|---|\n\n| b |\n|---|"), "TABLE 1x1\n\nTABLE 1x1");
}

// --- text that XML cannot hold ---------------------------------------------------------

TEST(MarkdownToDocx, ControlCharactersBecomeReplacementCharacters) {
  // Each invalid piece becomes one U+FFFD: 0xFF and a lone 0xC3 make two, while E2 82, the start
  // of one three-byte character, makes one. Literals are split after some hex escapes because a
  // following "b" would otherwise be read as another hex digit.
  const std::vector<BodyCase> cases = {
      {"colour code", "a\x1b[31mred", "[a\uFFFD[31mred]"},
      {"bell and vertical tab", "a\x07" "b\x0b" "c", "[a\uFFFDb\uFFFDc]"},
      {"noncharacters", "a\uFFFE\uFFFFb", "[a\uFFFD\uFFFDb]"},
      {"broken UTF-8", "a\xff\xc3" "b", "[a\uFFFD\uFFFDb]"},
      {"truncated sequence", "a\xe2\x82" "b", "[a\uFFFDb]"},
      {"in code", "```\n\x1b[0m\n```", "CodeBlock ind360 [cz20:\uFFFD[0m]"},
  };
  for (const auto& c : cases) {
    const auto docx = markdown_to_docx(c.markdown, {});
    ASSERT_TRUE(docx) << c.name;
    const auto entries = read_zip_entries(*docx);
    // Writing a control character as a numeric reference is no way out, since XML 1.0 forbids the
    // character in that form as well. The raw part is searched because parsing would hide the
    // reference.
    EXPECT_EQ(entries.at("word/document.xml").find("&#"), std::string::npos) << c.name;
    EXPECT_EQ(describe_body(parse_part(entries, "word/document.xml")), c.expected) << c.name;
  }
}

TEST(MarkdownToDocx, EveryTextKeepsItsBlanks) {
  const auto exported = export_ok("a  *b*  c\n\n```\n  indented\n```");
  // Without this attribute Word drops blanks at the start and end of a text, which would join
  // words across runs and lose code indentation.
  for (const auto& t : exported.document.select_nodes("//w:t")) {
    EXPECT_STREQ(t.node().attribute("xml:space").value(), "preserve");
  }
}

// --- pictures --------------------------------------------------------------------------

TEST(MarkdownToDocx, PicturesAreSizedAndWideOnesScaledToTheColumn) {
  // This one fits the column, so it keeps its natural size of 9,525 EMU per pixel.
  EXPECT_EQ(body_of("![d](export-image-0)", {picture(400, 300)}), "[PIC 3810000x2857500]");
  // 1,200 px is 11,430,000 EMU, wider than the 5,400,040 EMU column: scaled, aspect kept.
  EXPECT_EQ(body_of("![d](export-image-0)", {picture(1200, 300)}), "[PIC 5400040x1350010]");
  // The largest 32-bit size is about 4.09 × 10^13 EMU, so the arithmetic needs 64 bits. A square
  // stays a square, with both sides at the column width of 8504 × 635 = 5,400,040.
  EXPECT_EQ(body_of("![d](export-image-0)", {picture(4294967295u, 4294967295u)}), "[PIC 5400040x5400040]");
  // Taller than the drawing schema allows: capped there, aspect kept.
  EXPECT_EQ(body_of("![d](export-image-0)", {picture(400, 4294967295u)}), "[PIC 2539999x27273042316900]");
}

TEST(MarkdownToDocx, AReusedPictureHasOneMediaPartAndUniqueDrawingIds) {
  // Picture 1 is placed twice and before picture 0, so neither the order in the list nor the
  // number of placements may decide how many parts there are.
  const auto exported = export_ok("![a](export-image-1)\n\n![b](export-image-1)\n\n![c](export-image-0)",
                                  {picture(10, 10), picture(20, 20)});
  int media = 0;
  for (const auto& [name, bytes] : exported.entries) {
    if (name.starts_with("word/media/")) {
      ++media;
      EXPECT_TRUE(bytes.starts_with("\x89PNG")) << name;
    }
  }
  // Three placements of two pictures give two media parts.
  EXPECT_EQ(media, 2);
  std::set<std::string> ids;
  for (const auto& node : exported.document.select_nodes("//wp:docPr")) ids.insert(node.node().attribute("id").value());
  // Drawing ids count placements, not pictures, so the reused one has two different ids.
  EXPECT_EQ(ids.size(), 3u);
  const auto blips = exported.document.select_nodes("//a:blip");
  ASSERT_EQ(blips.size(), 3u);
  // Both placements of the same picture point to one relationship, and the third drawing to
  // another.
  EXPECT_STREQ(blips[0].node().attribute("r:embed").value(), blips[1].node().attribute("r:embed").value());
  EXPECT_STRNE(blips[0].node().attribute("r:embed").value(), blips[2].node().attribute("r:embed").value());
}

TEST(MarkdownToDocx, OtherPictureFormatsAreStoredAsPng) {
  // False makes this source a BMP, so a PNG signature in the package shows that it was encoded
  // anew.
  const auto exported = export_ok("![a](export-image-0)", {{encode_base64(picture_file(5, 4, false)), 5, 4}});
  EXPECT_TRUE(exported.entries.at("word/media/image1.png").starts_with("\x89PNG\r\n\x1a\n"));
}

// A PNG header alone, claiming `width` × `height` pixels: no bitmap behind it.
std::string png_header(std::uint32_t width, std::uint32_t height) {
  std::string bytes("\x89PNG\r\n\x1a\n", 8);
  const auto be32 = [&](std::uint32_t value) {
    // PNG stores its numbers with the most significant byte first.
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xFF);
  };
  // The length of the chunk's data: width and height take 4 bytes each and the remaining fields 5.
  be32(13);
  bytes += "IHDR";
  be32(width);
  be32(height);
  // The length is given because the bytes contain zeros, at which a plain literal would end.
  bytes += std::string("\x08\x06\x00\x00\x00", 5);
  be32(0);  // the checksum is not what is being tested
  return bytes;
}

TEST(MarkdownToDocx, UnreadablePicturesFailTheExport) {
  struct FailureCase {
    const char* name;
    std::string data;
  };
  // The cases fail at different depths. "aGVsbG8" has 7 characters, not a multiple of four, so its
  // padding is missing. Cut to 40 bytes, the PNG still has its 8-byte signature and 25-byte header
  // chunk but not its pixel data. The last one has a readable header too and is refused for its
  // claimed size.
  const std::vector<FailureCase> cases = {
      {"not Base64", "!!!!"},
      {"Base64 without padding", "aGVsbG8"},
      {"bytes that are no picture", encode_base64("hello, world")},
      {"a truncated PNG", encode_base64(picture_file(8, 8).substr(0, 40))},
      {"a header claiming 60,000 × 60,000 pixels", encode_base64(png_header(60000, 60000))},
  };
  for (const auto& c : cases) {
    const auto docx = markdown_to_docx("![d](export-image-0)", {{c.data, 10, 10}});
    ASSERT_FALSE(docx) << c.name;
    EXPECT_EQ(docx.error().kind(), AppError::Kind::Message) << c.name;
    // The shared prefix is what callers see for each of these causes; the detail after it is left
    // open here.
    EXPECT_TRUE(docx.error().message_text().starts_with("Invalid image data: ")) << c.name << ": " << docx.error().message_text();
  }
  // Only a referenced picture is read.
  EXPECT_TRUE(markdown_to_docx("no pictures here", {{"!!!!", 10, 10}}));
}

// Refused from the header, before any bitmap exists: one claim the decoder would refuse too,
// one just within its own limit.
TEST(MarkdownToDocx, LargePictureRefusalNamesTheSize) {
  // 60,000 × 60,000 is 3,600 megapixels and 8,000 × 6,000 is 48, both over the limit of 40. The
  // size passed beside the data is 1 × 1, so the refusal can only come from the PNG's own header.
  for (const auto& [width, height] : {std::pair{60000u, 60000u}, std::pair{8000u, 6000u}}) {
    const auto docx = markdown_to_docx("![d](export-image-0)", {{encode_base64(png_header(width, height)), 1, 1}});
    ASSERT_FALSE(docx);
    EXPECT_EQ(docx.error().message_text(), fmt::format("Invalid image data: the picture is {} × {} pixels, more than 40 megapixels", width, height));
  }
}

// --- the package -----------------------------------------------------------------------

TEST(MarkdownToDocx, PackageHoldsEveryPartWellFormed) {
  // A heading, a link and a picture together bring in the styles, the external relationship and
  // the media part.
  const auto exported = export_ok("# H\n\n[l](https://example.com)\n\n![p](export-image-0)", {picture(4, 3)});
  const std::vector<std::string> expected = {"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                                             "word/document.xml", "word/styles.xml", "word/settings.xml",
                                             "docProps/core.xml", "docProps/app.xml", "word/media/image1.png"};
  // Together with the loop below, the count also rules out parts that are not on the list.
  EXPECT_EQ(exported.entries.size(), expected.size());
  for (const auto& name : expected) {
    ASSERT_TRUE(exported.entries.contains(name)) << name;
    if (!name.ends_with(".png")) parse_part(exported.entries, name);
  }
  const auto types = parse_part(exported.entries, "[Content_Types].xml");
  // Content types are declared in two ways: a default for each file extension, and an override for
  // single parts that need a type more specific than plain XML.
  for (const char* extension : {"rels", "xml", "png"}) {
    EXPECT_TRUE(types.child("Types").find_child_by_attribute("Default", "Extension", extension)) << extension;
  }
  for (const char* part : {"/word/document.xml", "/word/styles.xml", "/word/settings.xml", "/docProps/core.xml", "/docProps/app.xml"}) {
    EXPECT_TRUE(types.child("Types").find_child_by_attribute("Override", "PartName", part)) << part;
  }
  const auto body = exported.document.child("w:document").child("w:body");
  // The schema wants the section properties as the last child of the body, after the content.
  const auto section = body.last_child();
  EXPECT_STREQ(section.name(), "w:sectPr");
  // Page sizes are in twentieths of a point, so 11906 × 16838 is A4 in portrait.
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
  // First and last child are the same node, so the section properties stand alone and no empty
  // paragraph was added.
  EXPECT_EQ(body.first_child(), body.last_child());
}

TEST(MarkdownToDocx, StylesDefineTheHeadingsAndTheLinkStyle) {
  const auto styles = parse_part(export_ok("").entries, "word/styles.xml");
  const auto root = styles.child("w:styles");
  EXPECT_TRUE(root.find_child_by_attribute("w:style", "w:styleId", "Normal"));
  // Starts above the sizes in use, so the first comparison passes and later ones compare each
  // heading with the level above it.
  int previous_size = 100;
  for (int level = 1; level <= 6; ++level) {
    const std::string id = "Heading" + std::to_string(level);
    const auto style = root.find_child_by_attribute("w:style", "w:styleId", id.c_str());
    ASSERT_TRUE(style) << id;
    EXPECT_EQ(std::string(style.child("w:name").attribute("w:val").value()), "heading " + std::to_string(level));
    // Outline levels count from 0 in the file, so Heading1 carries 0.
    EXPECT_EQ(style.child("w:pPr").child("w:outlineLvl").attribute("w:val").as_int(), level - 1);
    EXPECT_TRUE(style.child("w:rPr").child("w:b")) << id;
    const int size = style.child("w:rPr").child("w:sz").attribute("w:val").as_int();
    EXPECT_LE(size, previous_size) << id;
    previous_size = size;
  }
  EXPECT_EQ(root.find_child_by_attribute("w:style", "w:styleId", "Heading1").child("w:rPr").child("w:sz").attribute("w:val").as_int(), 32);
  // After the loop this holds the size of Heading6. Sizes are in half points: 32 is 16 pt and 22
  // is 11 pt.
  EXPECT_EQ(previous_size, 22);
  const auto link = root.find_child_by_attribute("w:style", "w:styleId", "Hyperlink");
  ASSERT_TRUE(link);
  EXPECT_STREQ(link.attribute("w:type").value(), "character");
  EXPECT_STREQ(link.child("w:rPr").child("w:u").attribute("w:val").value(), "single");
  const auto code = root.find_child_by_attribute("w:style", "w:styleId", "CodeBlock");
  // Each line of code is a separate paragraph, so space after it would pull the lines of a block
  // apart.
  EXPECT_STREQ(code.child("w:pPr").child("w:spacing").attribute("w:after").value(), "0");
}

// Run and paragraph properties are a sequence in the WordprocessingML schema, so the right
// elements in the wrong order still make an invalid document.
TEST(MarkdownToDocx, PropertiesFollowSchemaOrder) {
  // Link, strong, emphasis, strike and code are stacked on one run to get as many properties as
  // possible side by side.
  const auto exported = export_ok("[**_~~`x`~~_**](https://e.com) **_~~y~~_**\n\n```\nz\n```");
  const std::vector<std::string> run_order = {"w:rStyle", "w:rFonts", "w:b", "w:bCs", "w:i", "w:iCs", "w:strike",
                                              "w:color", "w:sz", "w:szCs", "w:u"};
  const std::vector<std::string> paragraph_order = {"w:pStyle", "w:keepNext", "w:spacing", "w:ind", "w:jc"};
  // Looks up each child's place in the order and demands that places never go down. A property
  // missing from the list fails as well, so a newly written one has to be added at its schema
  // position. The fatal assertion leaves just the lambda, and the next check still runs.
  const auto check = [](const pugi::xpath_node_set& nodes, const std::vector<std::string>& order) {
    for (const auto& node : nodes) {
      std::size_t last = 0;
      for (const auto& child : node.node().children()) {
        const auto at = std::find(order.begin(), order.end(), child.name());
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
  // Copied before the first setenv, which may invalidate the pointer from getenv. Afterwards the
  // pointer serves only to tell whether the variable was set.
  const std::string saved_zone = saved ? saved : "";
  std::vector<std::string> packages;
  // In this notation the sign is reversed: JST-9 is nine hours ahead of UTC and PST8PDT eight
  // behind, so a time taken from the local zone would differ between the packages.
  for (const char* zone : {"UTC0", "JST-9", "PST8PDT"}) {
    setenv("TZ", zone, 1);
    // Makes the C library read the changed variable before the export asks for a local time.
    tzset();
    const auto docx = markdown_to_docx(markdown, {picture(4, 3)});
    ASSERT_TRUE(docx);
    packages.push_back(*docx);
  }
  // An unset variable has to be unset again, not left empty, because the two can mean different
  // zones to the tests that run later.
  if (saved) setenv("TZ", saved_zone.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  EXPECT_EQ(packages[0], packages[1]);
  EXPECT_EQ(packages[0], packages[2]);
}

}  // namespace
}  // namespace tessoly
