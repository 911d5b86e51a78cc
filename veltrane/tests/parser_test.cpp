/*
 * Builds small PDF files in memory, parses them and checks the pages, blocks, images and log lines
 * that come out. pdf_of and text_at assemble ordinary files, while tests that need an image or a
 * page that fails drive PdfWriter themselves. The finished bytes go through load_document into a
 * backend and from there into parse_document; the helper parse does both steps and hands back a
 * plain PdfDocument. text_of and texts_of then reduce blocks to strings, so that a whole page can
 * be compared in one assertion.
 */
#include <gtest/gtest.h>

#include "support/pdf_writer.hpp"
#include "veltrane/log.hpp"
#include "veltrane/parser.hpp"

namespace veltrane {
namespace {

using testing::PdfWriter;

struct PageSource {
  std::string content;
  // The complete dictionary entry, key included, because it is pasted into the page dictionary as
  // it stands; an empty string leaves the entry out altogether.
  std::string media_box = "/MediaBox [0 0 612 792]";
};

// Pages showing their content with Helvetica as F1; the objects after the pages are numbered
// from 4 + 2 × pages.
std::string pdf_of(const std::vector<PageSource>& pages, const std::vector<std::string>& more_objects = {}) {
  PdfWriter writer;
  // Catalog and tree are reserved before their bodies are known: each page names the tree as its
  // parent, and the tree in turn lists the pages. With one page the numbers are catalog 1, tree 2,
  // font 3, stream 4, page 5, so the first extra object is 6.
  const int catalog = writer.reserve();
  const int tree = writer.reserve();
  const int font = writer.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  std::string kids;
  for (const PageSource& page : pages) {
    const int stream = writer.add_stream("", page.content);
    const int object = writer.add("<< /Type /Page /Parent " + std::to_string(tree) + " 0 R " + page.media_box +
                                  " /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >> /Contents " + std::to_string(stream) + " 0 R >>");
    // The trailing space keeps neighbouring references apart, as in "5 0 R 7 0 R ".
    kids += std::to_string(object) + " 0 R ";
  }
  for (const std::string& body : more_objects) writer.add(body);
  writer.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  writer.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
  return writer.finish(catalog);
}

// One text line at (x, y); Helvetica without widths advances half an em per character.
std::string text_at(float x, float y, std::string_view text, float size = 10) {
  // Each line is its own BT/ET pair with an absolute Tm, so calls can be concatenated in any order
  // without shifting one another. The text goes into the PDF string unescaped: a backslash or an
  // unbalanced parenthesis in it would change or break the string.
  return "BT /F1 " + std::to_string(size) + " Tf 1 0 0 1 " + std::to_string(x) + " " + std::to_string(y) + " Tm (" +
         std::string(text) + ") Tj ET\n";
}

// Reports a failed parse with EXPECT, since ASSERT can't be used in a function that returns a
// value. The caller then receives an empty document, which is why tests check the number of pages
// before indexing.
PdfDocument parse(const std::string& bytes, ParseOptions options = {}) {
  const DocumentBackend backend = testing::load_document(bytes);
  Result<PdfDocument> document = parse_document(backend, options);
  EXPECT_TRUE(document) << (document ? "" : document.error().display_text());
  return document ? std::move(document).value() : PdfDocument{};
}

// Looks at the first inline only and expects it to be plain text; a block without inlines, or one
// starting with another kind of inline, throws. Tables become a fixed marker, so their place among
// the paragraphs stays visible.
std::string text_of(const Block& block) {
  const TextBlock* text = std::get_if<TextBlock>(&block);
  return text ? std::get<InlineText>(text->inlines.at(0)).text : "<table>";
}

std::vector<std::string> texts_of(const Page& page) {
  std::vector<std::string> texts;
  for (const Block& block : page.blocks) texts.push_back(text_of(block));
  return texts;
}

// Width and height are the third and fourth numbers themselves, not differences: [5 5 100 200]
// gives 100 by 200. Each falls back by itself, so [0 0 595.5 /A] keeps 595.5 and takes 792 for the
// height, while an array of three numbers loses both.
TEST(DocumentParse, PageSizeFromTheMediaBoxWrittenInPlace) {
  const struct {
    std::string media_box;
    float width;
    float height;
  } cases[] = {
      {"/MediaBox [0 0 595 842]", 595, 842},    {"/MediaBox [10 10 200]", 612, 792},
      {"/MediaBox [0 0 595.5 /A]", 595.5f, 792}, {"", 612, 792},
      {"/MediaBox 6 0 R", 612, 792},            {"/MediaBox [5 5 100 200]", 100, 200},
  };
  for (const auto& item : cases) {
    // The extra array becomes object 6, the target of the "/MediaBox 6 0 R" case. The expected 612
    // by 792 instead of 300 by 300 shows that the reference is not followed.
    const PdfDocument document = parse(pdf_of({{text_at(72, 700, "x"), item.media_box}}, {"[0 0 300 300]"}));
    ASSERT_EQ(document.pages.size(), 1u) << item.media_box;
    EXPECT_EQ(document.pages[0].width, item.width) << item.media_box;
    EXPECT_EQ(document.pages[0].height, item.height) << item.media_box;
  }
}

TEST(DocumentParse, SelectedPagesAndModeTwo) {
  const std::string bytes = pdf_of({{text_at(72, 700, "one")}, {text_at(72, 700, "two")}, {text_at(72, 700, "three")}});
  const PdfDocument structure = parse(bytes, {.pages = PageSelection::list({3, 1}), .mode = 2});
  ASSERT_EQ(structure.pages.size(), 2u);
  // Pages come out in document order, although the list names 3 before 1.
  EXPECT_EQ(structure.pages[0].number, 1u);
  EXPECT_EQ(structure.pages[1].number, 3u);
  // Mode 2 still gives an entry for each selected page, with its number, but no blocks.
  EXPECT_TRUE(structure.pages[0].blocks.empty());
  EXPECT_TRUE(structure.pages[1].blocks.empty());
  // Counts the pages of the whole document, not of the selection.
  EXPECT_EQ(structure.page_count, 3u);

  // The last argument leaves out the end of the range, so 2 to 3 selects page 2 alone.
  const PdfDocument full = parse(bytes, {.pages = PageSelection::range(2, 3, true)});
  ASSERT_EQ(full.pages.size(), 1u);
  EXPECT_EQ(texts_of(full.pages[0]), std::vector<std::string>{"two"});
}

TEST(DocumentParse, ImagesOnlyWhenAskedAndNotInModeTwo) {
  PdfWriter writer;
  const int catalog = writer.reserve();
  const int tree = writer.reserve();
  const int image = writer.add_stream("/Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8", "\xFF");
  // The content stream is empty and never draws Im1; the image is found through the page's
  // resources.
  const int stream = writer.add_stream("", "");
  const int page = writer.add("<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /Resources << /XObject << /Im1 " +
                              std::to_string(image) + " 0 R >> >> /Contents " + std::to_string(stream) + " 0 R >>");
  writer.set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  writer.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
  const std::string bytes = writer.finish(catalog);
  // The key joins the page number and the resource name, which keeps equally named images on
  // different pages apart.
  EXPECT_EQ(parse(bytes, {.extract_images = true}).images.count("page1_Im1"), 1u);
  EXPECT_TRUE(parse(bytes, {.extract_images = false}).images.empty());
  // Mode 2 wins over a request for images.
  EXPECT_TRUE(parse(bytes, {.extract_images = true, .mode = 2}).images.empty());
  // A page without any text keeps an empty block list.
  const PdfDocument document = parse(bytes);
  ASSERT_EQ(document.pages.size(), 1u);
  EXPECT_TRUE(document.pages[0].blocks.empty());
}

TEST(DocumentParse, TableBetweenParagraphsKeepsItsPlace) {
  std::string content = text_at(72, 760, "Text above") + text_at(72, 748, "the table") + text_at(72, 736, "in three lines.");
  const char* rows[][3] = {{"Name", "Size", "Kind"}, {"a.txt", "12", "text"}, {"b.png", "3400", "image"}};
  for (int row = 0; row < 3; ++row) {
    // Columns start at x 72, 202 and 332, rows at y 700, 686 and 672. The paragraph above ends at
    // 736 and the one below begins at 640, so both stand clear of the grid.
    for (int column = 0; column < 3; ++column) content += text_at(72.0f + 130 * column, 700.0f - 14 * row, rows[row][column]);
  }
  content += text_at(72, 640, "Text below") + text_at(72, 628, "the table") + text_at(72, 616, "in three lines.");
  const PdfDocument document = parse(pdf_of({{content}}));
  ASSERT_EQ(document.pages.size(), 1u);
  EXPECT_EQ(texts_of(document.pages[0]), (std::vector<std::string>{"Text above the table in three lines.", "<table>", "Text below the table in three lines."}));
  const Table& table = std::get<Table>(document.pages[0].blocks[1]);
  ASSERT_EQ(table.rows.size(), 3u);
  EXPECT_EQ(std::get<InlineText>(table.rows[2].cells[1].content[0].inlines[0]).text, "3400");
}

TEST(DocumentParse, HeadingsByFontSize) {
  // The title is set at 24 against a body of 10; that difference in size is what makes it a
  // heading, as nothing else marks it.
  const std::string content = text_at(72, 740, "Title", 24) + text_at(72, 700, "Body text one.") + text_at(72, 688, "Body text two.") +
                              text_at(72, 676, "Body text three.");
  const PdfDocument document = parse(pdf_of({{content}}));
  ASSERT_EQ(document.pages.at(0).blocks.size(), 2u);
  const TextBlock& heading = std::get<TextBlock>(document.pages[0].blocks[0]);
  EXPECT_EQ(heading.heading_level, 1);
  EXPECT_EQ(text_of(document.pages[0].blocks[1]), "Body text one. Body text two. Body text three.");
  // The level is optional: a paragraph has none at all, rather than a level of 0.
  EXPECT_FALSE(std::get<TextBlock>(document.pages[0].blocks[1]).heading_level);
}

// Two columns of prose, each line filling its column: read column by column, and no line pair
// across the gap is taken for a table row.
TEST(DocumentParse, TwoColumnProseIsNoTableAndReadsLeftColumnFirst) {
  std::string content;
  for (int line = 0; line < 8; ++line) {
    const float y = 700.0f - 12 * line;
    // These 43 characters at 5 points each run from x 50 to 265, which leaves a gap of 55 before
    // the right column at 320. Both columns share their baselines, so reading straight across
    // would mix them.
    content += text_at(50, y, "left column line " + std::to_string(line) + " with words enough for it");
    content += text_at(320, y, "Right column line " + std::to_string(line) + " with words enough too.");
  }
  const PdfDocument document = parse(pdf_of({{content}}));
  ASSERT_EQ(document.pages.size(), 1u);
  const std::vector<std::string> texts = texts_of(document.pages[0]);
  // Each column must become one block; a table, or lines joined across the gap, would change this
  // count or the text of the first block.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_TRUE(texts[0].starts_with("left column line 0")) << texts[0];
  EXPECT_TRUE(texts[0].ends_with("line 7 with words enough for it")) << texts[0];
  EXPECT_TRUE(texts[1].starts_with("Right column line 0")) << texts[1];
}

// Collects the parser's log lines for as long as it lives, so it has to be created before the call
// under test. The sink holds a pointer to this object, which therefore must not be copied or
// moved.
struct Logged {
  Logged() {
    set_log_sink([this](LogLevel level, std::string_view target, std::string_view message) {
      if (target == "veltrane::parser::pdf_parser") lines.push_back({level, std::string(message)});
    });
  }
  // Runs before lines is destroyed, so the sink can't write into a dead vector.
  ~Logged() { set_log_sink(nullptr); }
  std::vector<std::pair<LogLevel, std::string>> lines;
};

TEST(DocumentParse, FailingPageEndsTheParseOrIsSkippedWithAWarning) {
  PdfWriter writer;
  const int catalog = writer.reserve();
  const int tree = writer.reserve();
  const int good = writer.add_stream("", "BT /F1 10 Tf (fine) Tj ET");
  const int font = writer.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const std::string resources = " /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
  const int first = writer.add("<< /Type /Page /Parent " + std::to_string(tree) + " 0 R" + resources + " /Contents " +
                               std::to_string(good) + " 0 R >>");
  // The number 12 stands where a stream or a reference to one belongs, which makes this page fail
  // while the file itself still loads.
  const int second = writer.add("<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /Contents 12 >>");
  writer.set(tree, "<< /Type /Pages /Kids [" + std::to_string(first) + " 0 R " + std::to_string(second) + " 0 R] /Count 2 >>");
  writer.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
  const DocumentBackend backend = testing::load_document(writer.finish(catalog));

  // Without skipping, the error of page 2 ends the parse, and the good first page is not returned
  // either.
  const Result<PdfDocument> stopped = parse_document(backend, {.skip_failed_pages = false});
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().display_text(), "PDF parsing error: Invalid content stream");

  // Created after the first parse, so only messages of the skipping run are recorded.
  Logged logged;
  const Result<PdfDocument> skipped = parse_document(backend, {.skip_failed_pages = true});
  ASSERT_TRUE(skipped);
  // A skipped page keeps its entry, with no blocks, so later pages don't move up.
  ASSERT_EQ(skipped->pages.size(), 2u);
  EXPECT_EQ(texts_of(skipped->pages[0]), std::vector<std::string>{"fine"});
  EXPECT_TRUE(skipped->pages[1].blocks.empty());
  const std::pair<LogLevel, std::string> warning{LogLevel::Warn, "Failed to extract text from page 2: PDF parsing error: Invalid content stream"};
  EXPECT_NE(std::find(logged.lines.begin(), logged.lines.end(), warning), logged.lines.end());
}

TEST(DocumentParse, PlainTextFallbackJoinsLinesWithNewlines) {
  const DocumentBackend backend =
      testing::load_document(pdf_of({{text_at(72, 700, "first line") + text_at(72, 686, "second line")}, {""}}));
  std::vector<Block> blocks;
  // The function returns an optional error, so an empty result means success. It appends to blocks
  // rather than replacing them, which the size check after page 2 relies on.
  EXPECT_FALSE(extract_page_plain_text(backend, false, blocks, 1));
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(text_of(blocks[0]), "first line\nsecond line");
  EXPECT_FALSE(extract_page_plain_text(backend, false, blocks, 2));
  EXPECT_EQ(blocks.size(), 1u);  // a page without text adds nothing
  // The document has two pages; asking for page 9 is an error, unlike asking for a page without
  // text.
  const std::optional<PdfError> missing = extract_page_plain_text(backend, false, blocks, 9);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->kind(), PdfErrorKind::PageOutOfRange);
}

TEST(DocumentParse, BlocksAreLoggedOnPagesWithoutTables) {
  Logged logged;
  // Only the log matters here, so the parsed document is dropped.
  parse(pdf_of({{text_at(72, 740, "Title", 24) + text_at(72, 700, "Body text of the page")}}));
  const std::pair<LogLevel, std::string> heading{LogLevel::Debug, "Block type: Heading, heading_level: 1, text preview: Title"};
  EXPECT_NE(std::find(logged.lines.begin(), logged.lines.end(), heading), logged.lines.end());
}

TEST(DocumentParse, JoinLinesText) {
  EXPECT_EQ(join_lines_text({}), "");
  const std::vector<TextLine> lines = {build_text_line({make_text_span("a", 0, 10, 10, "")}),
                                       build_text_line({make_text_span("b", 0, 0, 10, "")})};
  // Lines are joined with a space here, where the plain text fallback uses a newline; no lines at
  // all give the empty string.
  EXPECT_EQ(join_lines_text(lines), "a b");
}

}  // namespace
}  // namespace veltrane
