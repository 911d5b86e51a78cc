// Workbooks and presentations written by other programs, committed under fixtures/ (see
// fixtures/README.md).

#include <gtest/gtest.h>

#include "support/fixture_files.hpp"
#include "tovrel/tovrel.hpp"

namespace tovrel {
namespace {

using testing::expect_contains;
using testing::expect_converted;

// Not strictly, as the editor converts: the tests see the warnings a workbook gives.
ConversionResult convert_fixture(std::string_view name, const ConversionOptions& options = {}) {
  // The qualified name is needed: an unqualified call would find this function itself and recurse.
  // For the same reason the using declarations above leave out the helper of that name.
  return testing::convert_fixture(name, options);
}

// Two separate readers have to agree on Markdown, plain text and warnings, so a change to how one
// format shows a value must be made for the other as well.
TEST(RealWorkbooks, EachXlsGivesTheSameAsItsXlsxTwin) {
  const std::pair<std::string_view, std::string_view> twins[] = {
      {"deaths.xlsx", "deaths.xls"},
      {"type-me.xlsx", "type-me.xls"},
      {"generated-orders.xlsx", "libreoffice-orders.xls"},
      {"generated-words.xlsx", "libreoffice-words.xls"},
  };
  for (const auto& [xlsx, xls] : twins) {
    const ConversionResult open_xml = convert_fixture(xlsx);
    const ConversionResult binary = convert_fixture(xls);
    // Two empty results would compare equal, so the .xlsx side must first prove that it holds
    // something.
    EXPECT_FALSE(open_xml.markdown.empty()) << xlsx;
    EXPECT_EQ(binary.markdown, open_xml.markdown) << xls;
    EXPECT_EQ(binary.plain_text, open_xml.plain_text) << xls;
    EXPECT_EQ(binary.warnings, open_xml.warnings) << xls;
  }
}

// Each sheet becomes a second-level heading with its table directly below. The first row holds a
// single text, yet the header is padded to the six columns of the widest row.
TEST(RealWorkbooks, ReadxlDeaths) {
  expect_converted(convert_fixture("deaths.xlsx"),
                   {.starts_with = "## arts\n| Lots of people |  |  |  |  |  |\n|---|---|---|---|---|---|\n",
                    .pieces = {"| David Bowie | musician | 69 | TRUE | 1947-01-08 | 2016-01-10 |\n",
                               "| Zsa Zsa Gábor | actor | 99 | TRUE | 1917-02-06 | 2016-12-18 |\n",
                               "\n\n## other\n| For the sake |"},
                    .plain_pieces = {"Vera Rubin\tscientist\t88\tTRUE\t1928-07-23\t2016-12-25\n"},
                    .no_warnings = true});
}

// The 1900 and 1904 date systems lie 1462 days apart, so ignoring the workbook's setting would
// move its dates by about four years. A plain number such as 39448 must not be taken for a date,
// nor the text "true" for a boolean.
TEST(RealWorkbooks, ReadxlTypeMeIn1904DateSystem) {
  for (std::string_view name : {"type-me.xlsx", "type-me.xls"}) {
    SCOPED_TRACE(name);
    expect_converted(convert_fixture(name),
                     {.pieces = {"## logical_coercion\n| maybe boolean? | description |\n",
                                 "| 2016-01-01 | datetime |\n", "| 2016-04-28 11:30:00 | date and time format |\n",
                                 "| true | the string \"true\" |\n", "| 39448 | another numeric |\n"}});
  }
}

// The formula row shows a result, not the formula: 1234567.89012345 + 12345 = 1246912.89012345.
// The integer 123456789012 does not fit in 32 bits and must still come out in full. A sheet with
// one cell gives a table that is only a header.
TEST(RealWorkbooks, ParseExcelSamples) {
  const ConversionResult test97 = convert_fixture("Test97.xls");
  EXPECT_EQ(test97.markdown,
            "## Sheet1-ASC\n| ASC | This Data is 'ASC Only' |\n|---|---|\n| Date | 1964-03-23 |\n| INTEGER | 12345 |\n"
            "| Float | 1.29 |\n| Double | 1234567.89012345 |\n| Formula | 1246912.89012345 |\n| Data | 1234567.89 |\n"
            "| BIG INTEGER | 123456789012 |\n\n## Sheet2\n| This is Sheet2 |\n|---|\n");
  // Numbers as their format codes show them, as LibreOffice shows them too.
  expect_converted(convert_fixture("FmtTest.xls"),
                   {.starts_with = "## Format\n| Font | Courier New | Arial Black |  |  |  |\n",
                    .pieces = {"| 12,323 | 1964-03-23 01:00:00 | KABA | KA<br>BA |  |  |\n",
                               "| 12345612.00% | -12345612.00% | 0.00% | abc |  | 18 |\n",
                               "| 123,456.12 | (123,456.12) | 0.00 | abc |  | 11 |\n",
                               "| 1.23E+05 | -1.23E+05 | 0.00E+00 | abc |  |  |\n"}});
}

// Excel 95 wrote BIFF5: one byte per character in the workbook's code page, no shared strings.
TEST(RealWorkbooks, Excel95WorkbooksReadAsTheirExcel97Twins) {
  const ConversionResult excel95 = convert_fixture("Test95.xls");
  expect_converted(excel95,
                   {.starts_with = "## Sheet1-ASC\n| ASC | This Data is 'ASC Only' |\n|---|---|\n| Date | 1964-03-23 |\n"
                                   "| INTEGER | 12345 |\n| Float | 1.29 |\n| Double | 1234567.89012345 |\n"
                                   "| Formula | 1246912.89012345 |\n| BIG NUM | 123456789.01 |\n",
                    .no_warnings = true});
  const ConversionResult in1904 = convert_fixture("Test1904_95.xls");
  // Equal output alone could mean that both files are read wrongly in the same way, so the line
  // after this one pins the actual date.
  EXPECT_EQ(in1904.markdown, convert_fixture("Test1904.xls").markdown);
  expect_contains(in1904.markdown, "| Date | 1964-03-23 |\n");
}

// The whole output is compared, which also fixes column padding and the escaped pipe. The total is
// the sum of the counts, 12 - 3 + 1000000 = 1000009. Error values stay visible in their cells and
// give one warning each.
TEST(RealWorkbooks, LibreOfficeOrders) {
  const ConversionResult result = convert_fixture("libreoffice-orders.xls");
  EXPECT_EQ(result.markdown,
            "## Orders\n| Item | Count | Price | Delivered | On time | Note |\n|---|---|---|---|---|---|\n"
            "| Widget | 12 | 2.5 | 2024-01-01 | TRUE | café & crème |\n"
            "| Gadget | -3 | 0.125 | 2024-01-01 18:00:00 | FALSE | pipe \\| inside |\n"
            "| Gizmo | 1000000 | 0.001 | 1900-01-01 | #N/A |  |\n"
            "| Total | 1000009 | #DIV/0! |  |  | done |\n\n"
            "## Offset\n| Note | 42 |\n|---|---|\n| 3.14159 |  |\n");
  // Fatal, because both entries are indexed below. Warnings come in row order with the header as
  // row 1, so the Gizmo row's "On time" cell is E4 and the total's price is C5.
  ASSERT_EQ(result.warnings.size(), 2u);
  EXPECT_EQ(result.warnings[0].location, "Orders!E4");
  EXPECT_EQ(result.warnings[1].location, "Orders!C5");
}

// Long string tables are cut into several records, and a cut can fall inside a string. Mixing
// Latin, Greek and Japanese text shows whether characters are still read at the right width after
// a cut. The line count catches rows that were lost or split.
TEST(RealWorkbooks, StringsSplitAcrossContinueRecords) {
  const ConversionResult result = convert_fixture("libreoffice-words.xls");
  expect_contains(result.markdown, "| 000 zeta Ωmega λambda straße alpha 東京 delta alpha | 0 |\n");
  expect_contains(result.markdown, "| 399 ");
  EXPECT_EQ(std::count(result.plain_text.begin(), result.plain_text.end(), '\n'), 401);
}

// The binary format has no drawings: asking for pictures converts the tables and adds none.
TEST(RealWorkbooks, XlsWithPictureOptionsSkipsThePictureStep) {
  // Its only answer is an error, so no description can come from it. It is there to make the
  // options ask for both picture steps, extraction and description.
  class RefusingDescriber final : public ImageDescriber {
   public:
    Result<std::string> describe(ByteView, std::string_view, std::string_view) override {
      return ConvertError::image_description("not expected");
    }
  };
  ConversionOptions options;
  options.extract_images = true;
  options.image_describer = std::make_shared<RefusingDescriber>();
  const ConversionResult result = convert_fixture("Test97.xls", options);
  EXPECT_TRUE(result.markdown.starts_with("## Sheet1-ASC\n"));
  EXPECT_TRUE(result.images.empty());
  EXPECT_TRUE(result.warnings.empty());
}

// Shared by two tests, so that a deck and its resaved copy are held to the same text. The blank
// line before each --- matters: directly under a paragraph, those dashes would turn it into a
// heading. No rule follows the last slide.
constexpr std::string_view DECK_MARKDOWN =
    "## Slide 1: Quarterly Review\n\n---\n\n"
    "## Slide 2: Welcome\n\nResults of the *third* quarter.\n\n> Note: Thank everyone for coming. Mention the new office.\n\n---\n\n"
    "## Slide 3: Numbers\n\n| Region | Sales |\n|---|---|\n| North | 120 |\n| South | 95 |\n\n---\n\n"
    "## Slide 4: Where we are\n\n![fig:  map.png](image1.png)\n\nOffice map\n";

TEST(RealPresentations, PandocDeckWithNotesTableAndPicture) {
  const ConversionResult result = convert_fixture("pandoc-deck.pptx");
  EXPECT_EQ(result.markdown, DECK_MARKDOWN);
  EXPECT_EQ(result.title, "Quarterly Review");
  EXPECT_TRUE(result.warnings.empty());

  // The second run differs only in asking for the pictures. The name it returns has to be the one
  // that the link in the Markdown uses.
  ConversionOptions options;
  options.extract_images = true;
  const ConversionResult with_images = convert_fixture("pandoc-deck.pptx", options);
  ASSERT_EQ(with_images.images.size(), 1u);
  EXPECT_EQ(with_images.images[0].first, "image1.png");
  // The view covers the full 8-byte PNG signature, so the image must hold at least that many
  // bytes. It borrows them from with_images.
  EXPECT_TRUE(std::string_view(reinterpret_cast<const char*>(with_images.images[0].second.data()), 8) ==
              "\x89PNG\r\n\x1A\n");
}

TEST(RealPresentations, LibreOfficeResaveGivesTheSameMarkdown) {
  EXPECT_EQ(convert_fixture("libreoffice-deck.pptx").markdown, DECK_MARKDOWN);
}

// A deck without slides is no error. Its title must be absent, which differs from a title that is
// an empty string.
TEST(RealPresentations, OfficerTemplateHasNoSlides) {
  const ConversionResult result = convert_fixture("officer-template.pptx");
  EXPECT_EQ(result.markdown, "");
  EXPECT_EQ(result.plain_text, "");
  EXPECT_TRUE(result.warnings.empty());
  EXPECT_FALSE(result.title);
}

}  // namespace
}  // namespace tovrel
