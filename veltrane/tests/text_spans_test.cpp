/*
 * Builds tiny one-page PDFs in memory, extracts the text spans of the page and compares text,
 * position, size, width and font name with hand-computed values. Content streams go through
 * spans_of, or through form_spans when the page draws form XObjects; both load a document and read
 * page 1. The tables hold one content stream per row, so a new rule usually needs just a new row.
 * The last two tests skip the PDF and call the span and word-space helpers directly.
 */
#include <gtest/gtest.h>

#include "support/pdf_writer.hpp"
#include "veltrane/text_spans.hpp"

namespace veltrane {
namespace {

using testing::load_document;

constexpr std::string_view HELVETICA = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
// A (600) and B (700); every other code has no width.
constexpr std::string_view MEASURED =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Measured /FirstChar 65 /Widths [600 700] >>";

// Page numbers start at 1. The check is an EXPECT because a fatal ASSERT cannot be used in a
// function that returns a value. On an extraction error the failure is recorded and an empty list
// comes back, so callers must check the size before indexing.
std::vector<TextSpan> spans_of(std::string_view content, std::string_view font = HELVETICA) {
  const DocumentBackend backend = load_document(testing::one_page_pdf(content, font));
  auto spans = extract_page_spans(backend, 1);
  EXPECT_TRUE(spans) << spans.error().display_text();
  return spans ? std::move(spans).value() : std::vector<TextSpan>{};
}

struct Expected {
  std::string text;
  float x;
  float y;
  float font_size;
  // The default fits the BaseFont of HELVETICA. Rows override it where no such font is found: an
  // empty name before any Tf, and the resource name F7 when the page has no such font.
  std::string font_name = "Helvetica";
};

struct SpanCase {
  std::string name;
  std::string content;
  std::vector<Expected> spans;
};

void expect_spans(const SpanCase& item, std::string_view font = HELVETICA) {
  const std::vector<TextSpan> spans = spans_of(item.content, font);
  ASSERT_EQ(spans.size(), item.spans.size()) << item.name;
  for (std::size_t index = 0; index < spans.size(); ++index) {
    const TextSpan& span = spans[index];
    const Expected& expected = item.spans[index];
    EXPECT_EQ(span.text, expected.text) << item.name;
    EXPECT_NEAR(span.x, expected.x, 0.01) << item.name << ": " << span.text;
    EXPECT_NEAR(span.y, expected.y, 0.01) << item.name << ": " << span.text;
    EXPECT_NEAR(span.font_size, expected.font_size, 0.01) << item.name << ": " << span.text;
    EXPECT_EQ(span.font_name, expected.font_name) << item.name;
  }
}

TEST(TextSpans, TextOperators) {
  // Helvetica counts half an em per character here, so at size 10 each is 5 wide. In the cell-gap
  // row, "Name" takes 20 and -1200 adds 12, putting "Size" at 72 + 20 + 12 = 104, while -300 adds
  // 3 and becomes a space. In the Tw row, -4.5 leaves 0.5 of the 5-wide space, so the word closes
  // up, but -1 leaves 4 and the space stays. In the T* row the matrix scales the leading too: 700
  // - 12 * 12 = 556.
  const SpanCase cases[] = {
      {"outside a text object nothing shows and BT resets the matrix",
       "/F1 10 Tf (a) Tj 100 100 Td BT (b) Tj ET (c) Tj", {{"b", 0, 0, 10}}},
      {"before any Tf", "BT (x) Tj ET", {{"x", 0, 0, 12, ""}}},
      {"font size times the matrix scale", "BT /F1 10 Tf 2 0 0 2 0 0 Tm (big) Tj 0 1 -1 0 0 0 Tm (turned) Tj ET",
       {{"big", 0, 0, 20}, {"turned", 0, 0, 10}}},
      {"Tf with a size that is no number", "BT /F1 /Big Tf (x) Tj ET", {{"x", 0, 0, 12}}},
      {"small TJ adjustments join the pieces", "BT /F1 10 Tf [(Hel) -50 (lo)] TJ ET", {{"Hello", 0, 0, 10}}},
      {"a large adjustment is one space", "BT /F1 10 Tf [(Hel) -250 (lo)] TJ ET", {{"Hel lo", 0, 0, 10}}},
      {"two large adjustments are still one space", "BT /F1 10 Tf [-300 (Hel) -250 -250.5 (lo)] TJ ET", {{"Hel lo", 0, 0, 10}}},
      {"a gap as wide as a table's between cells parts the string", "BT /F1 10 Tf 72 700 Td [(Name) -1200 (Size) -300 (kB)] TJ ET",
       {{"Name", 72, 700, 10}, {"Size kB", 104, 700, 10}}},
      {"character spacing as wide as a space parts the glyphs",
       "BT /F1 10 Tf 3.7 Tc (wG) Tj ET BT 0 20 Td [(ab)] TJ ET BT 1 Tc 0 40 Td (Title) Tj ET",
       {{"w G", 0, 0, 10}, {"a b", 0, 20, 10}, {"Title", 0, 40, 10}}},
      {"letters drawn again over themselves are drawn once: pairs each starting over the last letter, and a fake bold",
       "BT /F1 10 Tf 1 0 0 1 0 0 Tm (A) Tj 1 0 0 1 0.5 0 Tm (AM) Tj 1 0 0 1 5.5 0 Tm (MP) Tj "
       "1 0 0 1 0 20 Tm (Bold) Tj 1 0 0 1 0.3 20 Tm (Bold) Tj 1 0 0 1 30 20 Tm (Bold) Tj ET",
       {{"A", 0, 0, 10}, {"M", 5, 0, 10}, {"P", 10.5, 0, 10}, {"Bold", 0, 20, 10}, {"Bold", 30, 20, 10}}},
      {"character spacing as wide as a cell gap sets each glyph apart, as Ghostscript sets two cells",
       "BT /F1 10 Tf 72 700 Td 45 Tc (bB) Tj 0 Tc (locks) Tj ET", {{"b", 72, 700, 10}, {"B", 122, 700, 10}, {"locks", 172, 700, 10}}},
      {"a word spread letter by letter, as LaTeX's listings set a token, is one word",
       "BT /F1 10 Tf [(o) -187 (c) -187 (c) -188 (u) -187 (r) -600 (a) -50 (n) -50 (d) -700 (o) -250 (f) -700 (i) -250 (t)] TJ ET",
       {{"occur and of i t", 0, 0, 10}}},
      {"but the equal spaces around a one-letter word between kerned pieces stay spaces",
       "BT /F1 10 Tf [(b) -28 (e) -333 (a) -333 (n) 28 (ull)] TJ ET", {{"be a null", 0, 0, 10}}},
      {"a space closed up by negative word spacing is a kern, as Ghostscript kerns a word across a space it sets",
       "BT /F1 10 Tf -4.5 Tw (Meg abytes) Tj 0 20 Td -1 Tw (two words) Tj ET", {{"Megabytes", 0, 0, 10}, {"two words", 0, 20, 10}}},
      {"TJ of numbers or blanks only", "BT /F1 10 Tf [-300 200] TJ [( ) (  )] TJ ( ) Tj ET", {}},
      {"T* uses a leading of 12 until TL is set", "BT /F1 12 Tf 12 0 0 12 0 700 Tm T* (x) Tj ET", {{"x", 0, 556, 144}}},
      {"TL sets the leading of T*", "BT /F1 10 Tf 14 TL 72 700 Td (a) Tj T* (b) Tj ET", {{"a", 72, 700, 10}, {"b", 72, 686, 10}}},
      {"TD sets the leading too", "BT /F1 10 Tf 72 700 TD 0 -20 TD (a) Tj T* (b) Tj ET", {{"a", 72, 680, 10}, {"b", 72, 660, 10}}},
      {"quote operators move to the next line first", "BT /F1 10 Tf 11 TL 72 700 Td (a) ' 0 0 (b) \" ET",
       {{"a", 72, 689, 10}, {"b", 72, 678, 10}}},
      {"Td is relative to the start of the line, not to the advanced position",
       "BT /F1 10 Tf 72 700 Td (abc) Tj 0 -12 Td (d) Tj ET", {{"abc", 72, 700, 10}, {"d", 72, 688, 10}}},
      {"a font missing from the page shows its resource name", "BT /F7 9 Tf (x) Tj ET", {{"x", 0, 0, 9, "F7"}}},
      {"a flipped space as cairo and FOP draw it",
       "1 0 0 -1 0 792 cm BT /F1 1 Tf 12 0 0 -12 72 100 Tm (top) Tj 12 0 0 -12 72 700 Tm (bottom) Tj ET",
       {{"top", 72, 692, 12}, {"bottom", 72, 92, 12}}},
      {"a position beyond the finite numbers makes no span",
       "10 0 0 10 0 0 cm BT /F1 10 Tf 1 0 0 1 300000000000000000000000000000000000000.0 0 Tm (far) Tj ET", {}},
      {"q and Q restore the CTM", "q 2 0 0 2 10 10 cm BT /F1 10 Tf 5 5 Td (in) Tj ET Q BT /F1 10 Tf 5 5 Td (out) Tj ET",
       {{"in", 20, 20, 20}, {"out", 5, 5, 10}}},
  };
  for (const SpanCase& item : cases) expect_spans(item);
}

TEST(TextSpans, ShownStringsAdvanceTheTextMatrix) {
  // Helvetica has no Widths: half an em per character.
  const std::vector<TextSpan> spans = spans_of("BT /F1 10 Tf 72 700 Td (ab) Tj (c) Tj (d) Tj ET");
  ASSERT_EQ(spans.size(), 3u);
  // Two characters of 5 each make 10, so the second string starts at 72 + 10 = 82 and the third at
  // 82 + 5 = 87. Strings that touch still come back as one span per Tj; joining them is not done
  // at this stage.
  EXPECT_FLOAT_EQ(spans[0].width, 10);
  EXPECT_FLOAT_EQ(spans[1].x, 82);
  EXPECT_FLOAT_EQ(spans[2].x, 87);
  EXPECT_EQ(spans[2].y, 700);
}

// Every row must yield exactly one span, because only the first span's width is compared. The font
// is a whole dictionary, which lets a row choose its own source of glyph widths.
struct WidthCase {
  std::string name;
  std::string font;
  std::string content;
  float width;
};

TEST(TextSpans, WidthsFromTheFontAndTheTextState) {
  // W gives code 1 a width of 500, code 2 a width of 600 and codes 10 to 12 a width of 250; DW
  // gives the rest 1000. The string <00010002000B0005> thus adds up to 500 + 600 + 250 + 1000 =
  // 2350 thousandths, or 23.5 at size 10.
  const std::string cid_font =
      "<< /Type /Font /Subtype /Type0 /BaseFont /CID /Encoding /Identity-H /DescendantFonts "
      "[<< /Type /Font /Subtype /CIDFontType2 /DW 1000 /W [1 [500 600] 10 12 250] >>] >>";
  // With MEASURED at size 10, A is 6 and B is 7 wide, so "AB" is 13. In "A B" the space has no
  // width of its own and adds only the word spacing: 6 + 5 + 7 = 18. The offset of -500 also adds
  // 5, and the 100 after the last glyph does not count. For Type3 the font matrix replaces the
  // usual thousandth: 50 * 0.01 * 10 = 5 for each A.
  const WidthCase cases[] = {
      {"Widths from FirstChar", std::string(MEASURED), "BT /F1 10 Tf (AB) Tj ET", 13},
      // The spacing after the last glyph moves the next one but is no ink of the span.
      {"character spacing between the glyphs", std::string(MEASURED), "BT /F1 10 Tf 1 Tc (AB) Tj ET", 14},
      {"word spacing on the space byte", std::string(MEASURED), "BT /F1 10 Tf 5 Tw (A B) Tj ET", 18},
      {"horizontal scaling", std::string(MEASURED), "BT /F1 10 Tf 50 Tz (AB) Tj ET", 6.5},
      {"TJ offsets between the glyphs", std::string(MEASURED), "BT /F1 10 Tf [(A) -500 (B) 100] TJ ET", 18},
      {"negative character spacing, as a kerned pair is set, narrows all but the last glyph", std::string(MEASURED),
       "BT /F1 10 Tf -1.5 Tc (AB) Tj ET", 11.5},
      {"a small move on after the last glyph is the span's: groff's italic correction", std::string(MEASURED),
       "BT /F1 10 Tf [(A) -83] TJ ET", 6.83f},
      {"a move on as wide as a word space is not", std::string(MEASURED), "BT /F1 10 Tf [(A) -500] TJ ET", 6},
      {"the text matrix scales the width", std::string(MEASURED), "BT /F1 10 Tf 2 0 0 2 0 0 Tm (A) Tj ET", 12},
      {"a missing width is MissingWidth",
       "<< /Type /Font /Subtype /Type1 /BaseFont /M /FirstChar 65 /Widths [600] /FontDescriptor << /MissingWidth 300 >> >>",
       "BT /F1 10 Tf (AZ) Tj ET", 9},
      {"standard font without Widths", std::string(HELVETICA), "BT /F1 10 Tf (AB) Tj ET", 10},
      {"Courier without Widths", "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold >>", "BT /F1 10 Tf (AB) Tj ET", 12},
      {"composite font W and DW", cid_font, "BT /F1 10 Tf <00010002000B0005> Tj ET", 23.5},
      {"Type3 widths through the font matrix",
       "<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FirstChar 65 /Widths [50] /Encoding << /Differences [65 /A] >> >>",
       "BT /F1 10 Tf (AA) Tj ET", 10},
  };
  for (const WidthCase& item : cases) {
    const std::vector<TextSpan> spans = spans_of(item.content, item.font);
    // Unlike in expect_spans, this ASSERT stands in the test body, so one row with a wrong span
    // count ends the test and later rows are not run.
    ASSERT_EQ(spans.size(), 1u) << item.name;
    EXPECT_NEAR(spans[0].width, item.width, 0.001) << item.name;
  }
}

// A page whose resources hold F1 and the forms; the form objects' content is given.
std::string page_with_forms(std::string_view page_content, const std::vector<std::string>& forms) {
  testing::PdfWriter writer;
  // The literal references 2 0 R and 3 0 R rely on the writer numbering objects from 1 in call
  // order: catalog, page tree, page. An object added before these three would break the links.
  const int catalog = writer.add("<< /Type /Catalog /Pages 2 0 R >>");
  writer.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  // The page dictionary names the font, content and form objects, whose numbers are known only
  // after they are added, so its number is reserved now and its body is set at the end.
  const int page = writer.reserve();
  const int font = writer.add(std::string(HELVETICA));
  const int content = writer.add_stream("", page_content);
  std::string xobjects;
  for (std::size_t index = 0; index < forms.size(); ++index) {
    // The forms carry no Resources, so /F1 and any /Fm name inside them must be found in the
    // page's resources. That is also what lets a form draw itself or the next one. The matrix
    // moves each form 100 to the right.
    const int form = writer.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Matrix [1 0 0 1 100 0]", forms[index]);
    xobjects += "/Fm" + std::to_string(index) + " " + std::to_string(form) + " 0 R ";
  }
  writer.set(page, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 " + std::to_string(font) +
                       " 0 R >> /XObject << " + xobjects + ">> >> /Contents " + std::to_string(content) + " 0 R >>");
  return writer.finish(catalog);
}

std::vector<TextSpan> form_spans(std::string_view page_content, const std::vector<std::string>& forms) {
  const DocumentBackend backend = load_document(page_with_forms(page_content, forms));
  auto spans = extract_page_spans(backend, 1);
  EXPECT_TRUE(spans);
  return spans ? std::move(spans).value() : std::vector<TextSpan>{};
}

TEST(TextSpans, FormsAreDrawnWithTheirMatrixAndThePagesFonts) {
  const std::vector<TextSpan> spans =
      form_spans("q 1 0 0 1 0 -100 cm /Fm0 Do Q BT /F1 10 Tf 72 50 Td (after) Tj ET",
                 {"BT /F1 10 Tf 0 700 Td (in form) Tj ET"});
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].text, "in form");
  // The form's matrix gives x = 100, and the cm around the call lowers y from 700 to 600. The text
  // after Q stays at y = 50, which shows that neither shift leaks out of the form.
  EXPECT_EQ(spans[0].x, 100);
  EXPECT_EQ(spans[0].y, 600);
  EXPECT_EQ(spans[0].font_name, "Helvetica");
  EXPECT_EQ(spans[1].text, "after");
  EXPECT_EQ(spans[1].y, 50);
}

TEST(TextSpans, FormThatDrawsItselfIsDrawnOnce) {
  // The form calls itself both before and after its text, and both inner calls must be skipped. A
  // depth limit alone would not do, since the text would then repeat at each level.
  const std::vector<TextSpan> spans = form_spans("/Fm0 Do", {"/Fm0 Do BT /F1 10 Tf (once) Tj ET /Fm0 Do"});
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].text, "once");
}

TEST(TextSpans, FormNestingStopsAtTwelve) {
  std::vector<std::string> forms;
  // Each form draws its own level and then calls the next. The forms are all different, so the
  // rule against self-drawing does not apply and only the depth limit can end the chain: levels 0
  // to 11 show, 12 to 19 do not.
  for (int index = 0; index < 20; ++index) {
    forms.push_back("BT /F1 10 Tf (level " + std::to_string(index) + ") Tj ET /Fm" + std::to_string(index + 1) + " Do");
  }
  const std::vector<TextSpan> spans = form_spans("/Fm0 Do", forms);
  ASSERT_EQ(spans.size(), 12u);
  EXPECT_EQ(spans.back().text, "level 11");
  // Matrices accumulate through the nesting, so the twelfth form sits at 12 * 100 = 1200.
  EXPECT_EQ(spans.back().x, 1200);  // each form's matrix moves 100 to the right
}

TEST(TextSpans, PageOutOfRange) {
  const DocumentBackend backend = load_document(testing::one_page_pdf("BT ET"));
  // A page past the end must give an error value, not an empty list, so a caller can tell it from
  // a page without text.
  auto spans = extract_page_spans(backend, 3);
  ASSERT_FALSE(spans);
  EXPECT_EQ(spans.error().display_text(), "Page 3 is out of range (document has 1 pages)");
}

TEST(TextSpans, BoldAndItalicFromTheFontName) {
  // Black and Heavy count as bold just as Bold does, and Oblique counts as italic. A subset prefix
  // such as ABCDEF+ does not disturb the match and stays in the stored name.
  const struct {
    std::string font;
    bool bold;
    bool italic;
  } cases[] = {
      {"ABCDEF+Helvetica-BoldOblique", true, true}, {"Arial-Black", true, false}, {"Futura-Heavy", true, false},
      {"Times-Italic", false, true},                {"Helvetica", false, false},  {"", false, false},
  };
  for (const auto& item : cases) {
    const TextSpan span = make_text_span("t", 1, 2, 3, item.font);
    EXPECT_EQ(span.bold, item.bold) << item.font;
    EXPECT_EQ(span.italic, item.italic) << item.font;
    // make_text_span is given no width, so the field must start at 0 rather than be left unset.
    EXPECT_EQ(span.width, 0);
    EXPECT_EQ(span.font_name, item.font);
  }
}

TEST(TextSpans, WordSpaceAfterNothingSpacesOrChineseAndJapanese) {
  // A space is added unless the text is empty, already ends in a space or no-break space, or ends
  // in a Chinese or Japanese character. Korean does take one. U+20000 is four bytes in UTF-8, so
  // the last character has to be decoded whole; its last byte alone would not tell.
  const struct {
    std::string text;
    std::string after;
  } cases[] = {
      {"", ""},           {"a", "a "},           {"a ", "a "},         {"a\u00A0", "a\u00A0"}, {"\u4E2D", "\u4E2D"},
      {"\u3042", "\u3042"}, {"\U00020000", "\U00020000"}, {"\uD55C", "\uD55C "}, {"\u00E9", "\u00E9 "},
  };
  for (const auto& item : cases) {
    std::string text = item.text;
    push_word_space(text);
    EXPECT_EQ(text, item.after) << item.text;
  }
}

}  // namespace
}  // namespace veltrane
