/*
 * Builds small XLSX packages in memory, converts them and compares Markdown, plain text, warnings
 * and images. The usual path runs from row and cell through one_sheet and build_xlsx to converted,
 * which reports an unexpected failure and hands back the result. Tests that expect a refusal call
 * convert_xlsx and inspect the error, and those that need small cell limits call convert_workbook
 * directly. Picture tests start from sheet_with_pictures, which adds the chain of parts leading
 * from a sheet to its media. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "converter/workbook_reader.hpp"
#include "support/office_builder.hpp"
#include "tovrel/office.hpp"
#include "tovrel/tovrel.hpp"

namespace tovrel {
namespace {

using testing::build_xlsx;
using testing::cell;
using testing::relationship;
using testing::relationship_type;
using testing::XlsxParts;
using testing::XlsxSheet;
using testing::ZipEntry;

constexpr std::string_view PNG_SIGNATURE = "\x89PNG\r\n\x1A\n";

Result<ConversionResult> convert_xlsx(const std::string& bytes, ConversionOptions options = {}) {
  return convert_bytes(byte_view(bytes), "xlsx", options);
}

// Uses EXPECT because a fatal assertion cannot be used in a function that returns a value. After a
// failure the caller gets an empty result, so its own comparisons fail too instead of reading a
// missing value.
ConversionResult converted(const std::string& bytes, ConversionOptions options = {}) {
  Result<ConversionResult> result = convert_xlsx(bytes, options);
  EXPECT_TRUE(result) << (result ? "" : result.error().display_text() + " / " + result.error().cause());
  return result ? std::move(result).value() : ConversionResult{};
}

// Without a number the r attribute is left out altogether, and the reader has to place the row
// after the one before it.
std::string row(std::string_view cells, std::string_view number = "") {
  std::string xml = "<row";
  if (!number.empty()) xml += " r=\"" + std::string(number) + "\"";
  return xml + ">" + std::string(cells) + "</row>";
}

// Shared strings, styles and workbook properties stay at their defaults; a test that needs them
// sets them on the returned parts before build_xlsx.
XlsxParts one_sheet(std::string name, std::string sheet_data) {
  XlsxParts parts;
  parts.sheets.push_back({std::move(name), std::move(sheet_data)});
  return parts;
}

// Cell style 1 shows dates by its built-in format, style 2 by a custom code, style 3 is a number.
constexpr std::string_view DATE_STYLES =
    "<styleSheet><numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy&quot; at &quot;hh:mm\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"0.00&quot;d&quot;\"/></numFmts>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>"
    "<cellXfs count=\"4\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/></cellXfs>"
    "</styleSheet>";

TEST(XlsxConverter, SheetBecomesHeadingAndTable) {
  XlsxParts parts = one_sheet("Data", row(cell("A1", "0", "s") + cell("B1", "1", "s"), "1") +
                                          row(cell("A2", "2", "s") + cell("B2", "30"), "2"));
  // Cells of type s hold an index into this list, so the 2 in A2 reads as Ann, while the untyped
  // 30 in B2 is a number.
  parts.shared_strings = {"Name", "Age", "Ann"};
  const ConversionResult result = converted(build_xlsx(parts));
  EXPECT_EQ(result.markdown, "## Data\n| Name | Age |\n|---|---|\n| Ann | 30 |\n");
  EXPECT_EQ(result.plain_text, "Data\nName\tAge\nAnn\t30\n");
  EXPECT_TRUE(result.warnings.empty());
  EXPECT_FALSE(result.title);
}

// The used range here is C5:D6, so C5 becomes the first table cell and D6 the second cell of the
// second row. The warning counts the same way and names S!A1, not S!C5.
TEST(XlsxConverter, ReferencesCountFromTheUsedRangeWhereverItLies) {
  const ConversionResult result =
      converted(build_xlsx(one_sheet("S", row(cell("C5", "#N/A", "e"), "5") + row(cell("D6", "x", "str"), "6"))));
  EXPECT_EQ(result.markdown, "## S\n| #N/A |  |\n|---|---|\n|  | x |\n");
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_EQ(result.warnings[0].location, "S!A1");
}

TEST(XlsxConverter, ErrorCellWarnsWithItsReference) {
  // The rows carry no numbers, so they are rows 1, 2 and 3 by position. The range starts at A1,
  // which makes the reported reference equal to the one in the sheet.
  const std::string data = row(cell("A1", "a", "str") + cell("B1", "b", "str") + cell("C1", "c", "str")) +
                           row(cell("A2", "1")) + row(cell("C3", "#DIV/0!", "e"));
  const ConversionResult result = converted(build_xlsx(one_sheet("S", data)));
  EXPECT_EQ(result.markdown, "## S\n| a | b | c |\n|---|---|---|\n| 1 |  |  |\n|  |  | #DIV/0! |\n");
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_EQ(result.warnings[0],
            (ConversionWarning{WarningCode::MalformedSegment, "cell contains error: #DIV/0!", "S!C3"}));
}

TEST(XlsxConverter, ErrorTexts) {
  // #GETTING_DATA is shown as #DATA!, while the other two texts pass unchanged. Error cells warn
  // in the header row as well.
  const std::string data = row(cell("A1", "#GETTING_DATA", "e") + cell("B1", "#SPILL!", "e") + cell("C1", "#REF!", "e"));
  const ConversionResult result = converted(build_xlsx(one_sheet("E", data)));
  EXPECT_EQ(result.markdown, "## E\n| #DATA! | #SPILL! | #REF! |\n|---|---|---|\n");
  ASSERT_EQ(result.warnings.size(), 3u);
  EXPECT_EQ(result.warnings[1].message, "cell contains error: #SPILL!");
  EXPECT_EQ(result.warnings[1].location, "E!B1");
}

TEST(XlsxConverter, CellTypesAndCachedFormulaResults) {
  // Numbers lose a needless fraction (3.0 gives 3) and exponents are written out (1e-7 gives
  // 0.0000001). J1 shows its stored value without the formula being evaluated. K1 has a formula
  // but no stored value, so it does not count as used and the table ends at the tenth column.
  const std::string data = row(
      cell("A1", "3.0") + cell("B1", "2.5", "n") + cell("C1", "1e-7") + cell("D1", "-42") + cell("E1", "1", "b") +
      cell("F1", "0", "b") + cell("G1", "formula text", "str") + cell("H1", "inline", "inlineStr") +
      cell("I1", "2024-03-01T10:00:00", "d") + "<c r=\"J1\"><f>SUM(A1:D1)</f><v>-36.5</v></c>" +
      "<c r=\"K1\"><f>NOW()</f></c>");
  const ConversionResult result = converted(build_xlsx(one_sheet("T", data)));
  EXPECT_EQ(result.markdown,
            "## T\n| 3 | 2.5 | 0.0000001 | -42 | TRUE | FALSE | formula text | inline | 2024-03-01T10:00:00 | -36.5 |\n"
            "|---|---|---|---|---|---|---|---|---|---|\n");
}

TEST(XlsxConverter, SharedStringsJoinRunsAndLeavePhoneticRunsOut) {
  XlsxParts parts = one_sheet("J", row(cell("A1", "0", "s") + cell("B1", "1", "s")));
  // The two runs join into one text and the rPh reading is dropped. The second string keeps its
  // outer blanks, which is why the expected row has two blanks on either side of it.
  parts.shared_strings_xml =
      "<sst><si><r><t>東</t></r><r><rPr><b/></rPr><t>京</t></r><rPh sb=\"0\" eb=\"1\"><t>トウ</t></rPh></si>"
      "<si><t xml:space=\"preserve\"> a &amp; b </t></si></sst>";
  EXPECT_EQ(converted(build_xlsx(parts)).markdown, "## J\n| 東京 |  a & b  |\n|---|---|\n");
}

TEST(XlsxConverter, CellsAndRowsWithoutReferenceFollowTheOneBefore) {
  // B2 sets the column, so the next two cells are C2 and D2. The row after it is row 3, and its
  // first cell starts again at column A. C4 then leaves two empty cells before it, giving a used
  // range of A2:D4.
  const std::string data = row(cell("B2", "1") + cell("", "2") + cell("", "3"), "2") + row(cell("", "4")) +
                           "<row><c r=\"C4\"><v>5</v></c></row>";
  EXPECT_EQ(converted(build_xlsx(one_sheet("R", data))).markdown,
            "## R\n|  | 1 | 2 | 3 |\n|---|---|---|---|\n| 4 |  |  |  |\n|  |  | 5 |  |\n");
}

TEST(XlsxConverter, UsedRangeComesFromCellsHoldingAValue) {
  // Styled and empty cells, and the declared dimension, do not widen the range.
  XlsxParts parts = one_sheet("U", row("<c r=\"A1\" s=\"0\"/>" + cell("B1", "1") + "<c r=\"Z1\"><v></v></c>") +
                                       row("<c r=\"Q9\" s=\"3\"/>", "9"));
  // B1 alone holds a value: A1 and Q9 have just a style, and the value element of Z1 is empty.
  EXPECT_EQ(converted(build_xlsx(parts)).markdown, "## U\n| 1 |\n|---|\n");
}

TEST(XlsxConverter, DatesByStyle) {
  XlsxParts parts = one_sheet(
      "D", row(cell("A1", "45292", "", "1") + cell("B1", "45292.75", "", "2") + cell("C1", "45292", "", "3") +
               cell("D1", "45292") + cell("E1", "1", "", "1") + cell("F1", "60", "", "1") + cell("G1", "61", "", "1")));
  // A cell's style is a position in cellXfs: 1 leads to format 14, 2 to 164 and 3 to 165, where
  // the d is quoted and therefore literal text, not a day. The entry in cellStyleXfs also has
  // format 14; counting it as well would shift the positions and turn the unstyled D1 into a date.
  parts.styles_xml = std::string(DATE_STYLES);
  // The fraction .75 is 18:00. Spreadsheet serials count a 29 February 1900 that never existed, as
  // number 60; it is shown as 28 February, and from 61 on the dates agree with the calendar again.
  EXPECT_EQ(converted(build_xlsx(parts)).markdown,
            "## D\n| 2024-01-01 | 2024-01-01 18:00:00 | 45292.00d | 45292 | 1900-01-01 | 1900-02-28 | 1900-03-01 |\n"
            "|---|---|---|---|---|---|---|\n");
}

TEST(XlsxConverter, The1904DateSystem) {
  for (std::string_view flag : {"1", "true"}) {
    XlsxParts parts = one_sheet("D", row(cell("A1", "0", "", "1")));
    parts.styles_xml = std::string(DATE_STYLES);
    parts.workbook_pr = "date1904=\"" + std::string(flag) + "\"";
    EXPECT_EQ(converted(build_xlsx(parts)).markdown, "## D\n| 1904-01-01 |\n|---|\n") << flag;
  }
  // With the flag off, serial 0 falls on the day before 1900-01-01, so the same cell moves by more
  // than four years depending on this one attribute.
  XlsxParts parts = one_sheet("D", row(cell("A1", "0", "", "1")));
  parts.styles_xml = std::string(DATE_STYLES);
  parts.workbook_pr = "date1904=\"0\"";
  EXPECT_EQ(converted(build_xlsx(parts)).markdown, "## D\n| 1899-12-31 |\n|---|\n");
}

TEST(XlsxConverter, SheetsInWorkbookOrderThroughRelationships) {
  XlsxParts parts;
  // The second listed sheet's part comes first in the package; names need not match part names.
  parts.sheets.push_back({"Zweite", row(cell("A1", "two", "str")), "worksheets/sheet2.xml"});
  parts.sheets.push_back({"Erste", row(cell("A1", "one", "str")), "worksheets/sheet1.xml"});
  EXPECT_EQ(converted(build_xlsx(parts)).markdown, "## Zweite\n| two |\n|---|\n\n## Erste\n| one |\n|---|\n");
}

TEST(XlsxConverter, WorkbookPartFromThePackageRelationships) {
  // The second type is the one used by the Strict variant of the format. Both must lead to the
  // workbook, which here lies outside the usual xl folder, so a fixed path would miss it.
  for (const std::string& type : {relationship_type("officeDocument"),
                                 std::string("http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument")}) {
    XlsxParts parts = one_sheet("W", row(cell("A1", "found", "str")));
    parts.workbook_part = "book/main.xml";
    parts.office_document_type = type;
    EXPECT_EQ(converted(build_xlsx(parts)).markdown, "## W\n| found |\n|---|\n") << type;
  }
}

TEST(XlsxConverter, EmptySheetGivesNoSectionAndOneRowGivesOnlyTheHeader) {
  XlsxParts parts;
  parts.sheets.push_back({"Empty", ""});
  parts.sheets.push_back({"One", row(cell("A1", "h", "str") + cell("B1", "i", "str"))});
  EXPECT_EQ(converted(build_xlsx(parts)).markdown, "## One\n| h | i |\n|---|---|\n");
}

TEST(XlsxConverter, UnreadableSheetWarnsAndTheNextIsConverted) {
  XlsxParts parts;
  // The c element is never closed, so this sheet is not well-formed XML. The next one asks for
  // shared string 7 where none were supplied. Each failure costs its own sheet and nothing more.
  parts.sheets.push_back({"Broken", "<row><c r=\"A1\"><v>1</v></row>"});
  parts.sheets.push_back({"BadIndex", row(cell("A1", "7", "s"))});
  parts.sheets.push_back({"Fine", row(cell("A1", "ok", "str"))});
  const ConversionResult result = converted(build_xlsx(parts));
  EXPECT_EQ(result.markdown, "## Fine\n| ok |\n|---|\n");
  ASSERT_EQ(result.warnings.size(), 2u);
  EXPECT_EQ(result.warnings[0].code, WarningCode::SkippedElement);
  // Compared as a prefix because the XML parser's own words follow.
  EXPECT_TRUE(result.warnings[0].message.starts_with("failed to read sheet 'Broken': ")) << result.warnings[0].message;
  EXPECT_EQ(result.warnings[0].location, "Broken");
  EXPECT_EQ(result.warnings[1].message, "failed to read sheet 'BadIndex': a shared string index is out of range");
}

TEST(XlsxConverter, ChartSheetsGiveNoSection) {
  XlsxParts parts;
  parts.sheets.push_back({"Chart", "", "chartsheets/sheet1.xml"});
  parts.sheets[0].type = "chartsheet";
  parts.sheets.push_back({"Data", row(cell("A1", "1"))});
  const ConversionResult result = converted(build_xlsx(parts));
  EXPECT_EQ(result.markdown, "## Data\n| 1 |\n|---|\n");
  EXPECT_TRUE(result.warnings.empty());
}

TEST(XlsxConverter, AnswersBothWorkbookExtensions) {
  // The extension is matched regardless of case, a leading dot or blanks around it. The bytes are
  // no workbook, so the Spreadsheet error kind is what shows that the right converter was chosen.
  for (std::string_view extension : {"xlsx", ".XLS", " xls "}) {
    const Result<ConversionResult> result = convert_bytes(byte_view("not a workbook"), extension, {});
    ASSERT_FALSE(result) << extension;
    EXPECT_EQ(result.error().kind(), ConvertErrorKind::Spreadsheet) << extension;
  }
}

TEST(XlsxConverter, InputsThatAreNoWorkbook) {
  // The causes follow the stages of opening a workbook: bytes that are neither container format, a
  // ZIP package that leads to no workbook, and a workbook part in the binary form.
  const std::pair<std::string, std::string> cases[] = {
      {"plain text", "neither an XLSX package nor an XLS file"},
      {testing::write_zip({{"word/document.xml", "<w:document/>"}}), "the package has no workbook part"},
      {testing::write_zip({{"_rels/.rels", "<Relationships><Relationship Id=\"r\" Type=\"x/officeDocument\" "
                                           "Target=\"xl/workbook.bin\"/></Relationships>"},
                           {"xl/workbook.bin", "binary"}}),
       "binary (XLSB) workbooks are not supported"},
  };
  for (const auto& [bytes, cause] : cases) {
    const Result<ConversionResult> result = convert_xlsx(bytes);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display_text(), "failed to read spreadsheet");
    EXPECT_EQ(result.error().cause(), cause);
  }
}

TEST(XlsxConverter, DeclaredSizesOverTheLimitAreRefused) {
  XlsxParts parts = one_sheet("S", row(cell("A1", "1")));
  ZipEntry bomb{"xl/media/huge.bin", "tiny"};
  // The entry holds four bytes but declares 600 MiB, so it can be refused only on its declared
  // size.
  bomb.declared_size = 600u * 1024 * 1024;
  parts.extra_entries.push_back(bomb);
  const Result<ConversionResult> result = convert_xlsx(build_xlsx(parts));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ConvertErrorKind::InputTooLarge);
}

// Sheet parts named again and again would be inflated each time: the reads count against the
// uncompressed limit.
TEST(XlsxConverter, ReadBudgetCountsEveryReadOfASheetPart) {
  XlsxParts parts;
  const std::string big_row = row(cell("A1", std::string(1000, 'x'), "str"));
  // Thirty sheets share one part of a little over 1,000 bytes. Counted once it fits in 20,000, but
  // thirty reads come to more than 30,000 and cross the limit, while 400,000 leaves room for all
  // of them.
  for (int index = 0; index < 30; ++index) parts.sheets.push_back({"S" + std::to_string(index), big_row, "worksheets/sheet1.xml"});
  const std::string bytes = build_xlsx(parts);
  ConversionOptions options;
  options.max_uncompressed_bytes = 20'000;  // the package itself declares less than this
  const Result<ConversionResult> result = convert_xlsx(bytes, options);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ConvertErrorKind::InputTooLarge);
  EXPECT_EQ(result.error().limit(), 20'000u);
  options.max_uncompressed_bytes = 400'000;
  const ConversionResult result_within = converted(bytes, options);
  EXPECT_NE(result_within.markdown.find("## S29\n"), std::string::npos);
}

// Writes one anchor for each embed, in order. An embed is a relationship id, which must be defined
// in the drawing's own relationships part.
std::string drawing_xml(const std::vector<std::string>& embeds) {
  std::string xml = "<xdr:wsDr xmlns:xdr=\"x\" xmlns:a=\"a\" xmlns:r=\"r\">";
  for (const std::string& embed : embeds) {
    xml += "<xdr:twoCellAnchor><xdr:pic><xdr:blipFill><a:blip r:embed=\"" + embed +
           "\"/></xdr:blipFill></xdr:pic></xdr:twoCellAnchor>";
  }
  return xml + "</xdr:wsDr>";
}

// The size includes the eight bytes of the signature and should not be smaller, or the signature
// itself would be cut. Tests on byte limits depend on it being exact.
std::string png_bytes(std::size_t size) {
  std::string bytes(PNG_SIGNATURE);
  bytes.resize(size, 'p');
  return bytes;
}

// A sheet with one drawing placing the given pictures (xl/media/{name}).
XlsxParts sheet_with_pictures(const std::vector<std::pair<std::string, std::size_t>>& pictures) {
  XlsxParts parts = one_sheet("Pics", row(cell("A1", "a", "str")));
  // Targets are relative to the part that names them: from xl/worksheets this one leads to
  // xl/drawings/drawing1.xml, and the pictures' targets lead from there to xl/media.
  parts.sheets[0].relationships = relationship("rIdD", relationship_type("drawing"), "../drawings/drawing1.xml");
  std::vector<std::string> embeds;
  std::string drawing_relationships;
  for (std::size_t index = 0; index < pictures.size(); ++index) {
    // The same id goes into the drawing and its relationships, which is the only link between a
    // placed picture and its file.
    const std::string id = "rIdP" + std::to_string(index);
    embeds.push_back(id);
    drawing_relationships += relationship(id, relationship_type("image"), "../media/" + pictures[index].first);
    parts.extra_entries.push_back({"xl/media/" + pictures[index].first, png_bytes(pictures[index].second)});
  }
  parts.extra_entries.push_back({"xl/drawings/drawing1.xml", drawing_xml(embeds)});
  parts.extra_entries.push_back({"xl/drawings/_rels/drawing1.xml.rels",
                                 "<Relationships>" + drawing_relationships + "</Relationships>"});
  return parts;
}

TEST(XlsxConverter, PicturesFollowTheirSheetsTable) {
  const std::string bytes = build_xlsx(sheet_with_pictures({{"image1.png", 20}}));
  EXPECT_EQ(converted(bytes).markdown, "## Pics\n| a |\n|---|\n");  // not asked for: no picture

  ConversionOptions options;
  options.extract_images = true;
  const ConversionResult result = converted(bytes, options);
  EXPECT_EQ(result.markdown, "## Pics\n| a |\n|---|\n\n![](image1.png)");
  EXPECT_EQ(result.plain_text, "Pics\na\n\n");
  ASSERT_EQ(result.images.size(), 1u);
  EXPECT_EQ(result.images[0].first, "image1.png");
  EXPECT_EQ(result.images[0].second.size(), 20u);
}

// The image pass finds a picture's placeholder by its encoded name.
TEST(XlsxConverter, PictureNamesWithBlanksAndBrackets) {
  ConversionOptions options;
  options.extract_images = true;
  const ConversionResult result = converted(build_xlsx(sheet_with_pictures({{"my image (1).png", 20}})), options);
  // Blanks and brackets are percent-encoded because a raw one could end the Markdown link target
  // early. The image list keeps the plain name.
  EXPECT_EQ(result.markdown, "## Pics\n| a |\n|---|\n\n![](my%20image%20%281%29.png)");
  ASSERT_EQ(result.images.size(), 1U);
  EXPECT_EQ(result.images[0].first, "my image (1).png");
}

// Numbers are read as the spreadsheet program reads them, blanks around them left out.
TEST(XlsxConverter, StoredNumbersWithBlanksAndNoise) {
  // Outer blanks are dropped, but a blank inside, as in "4 1", leaves the cell as text. Numbers
  // are rounded to 15 significant digits, so 35.599999999999994 gives 35.6, and the tiny value
  // keeps the digits 444089209850063 behind its zeros.
  const std::string data = row(cell("A1", " 41") + cell("B1", "41 ") + cell("C1", "35.599999999999994") +
                               cell("D1", "4.4408920985006262E-16") + cell("E1", "4 1"));
  EXPECT_EQ(converted(build_xlsx(one_sheet("N", data))).markdown,
            "## N\n| 41 | 41 | 35.6 | 0.000000000000000444089209850063 | 4 1 |\n|---|---|---|---|---|\n");
}

// Answers with the type and size it was given, so the alternative text in the Markdown proves
// which bytes reached it.
class FixedDescriber final : public ImageDescriber {
 public:
  Result<std::string> describe(ByteView image, std::string_view mime_type, std::string_view) override {
    return std::string(mime_type) + " of " + std::to_string(image.size()) + " bytes";
  }
};

TEST(XlsxConverter, DescriberGetsTheSheetPicturesBytes) {
  ConversionOptions options;
  options.image_describer = std::make_shared<FixedDescriber>();
  const ConversionResult result = converted(build_xlsx(sheet_with_pictures({{"image1.png", 20}})), options);
  EXPECT_EQ(result.markdown, "## Pics\n| a |\n|---|\n\n![image/png of 20 bytes](image1.png)");
  // A describer alone is enough to place the picture in the text, but its bytes are not returned
  // unless extract_images is set.
  EXPECT_TRUE(result.images.empty());
}

TEST(XlsxConverter, PictureBytesAgainstTheTotalLimit) {
  ConversionOptions options;
  options.extract_images = true;
  options.max_total_image_bytes = 100;
  // 60 + 40 reaches the limit of 100 exactly and still fits.
  const ConversionResult exact = converted(build_xlsx(sheet_with_pictures({{"a.png", 60}, {"b.png", 40}})), options);
  EXPECT_EQ(exact.images.size(), 2u);
  EXPECT_TRUE(exact.warnings.empty());

  const ConversionResult over =
      converted(build_xlsx(sheet_with_pictures({{"a.png", 60}, {"b.png", 41}, {"c.png", 10}})), options);
  ASSERT_EQ(over.images.size(), 1u);
  EXPECT_EQ(over.markdown, "## Pics\n| a |\n|---|\n\n![](a.png)");
  ASSERT_EQ(over.warnings.size(), 2u);
  EXPECT_EQ(over.warnings[0], (ConversionWarning{WarningCode::ResourceLimitReached,
                                                 "total image bytes exceeded limit (100)", "b.png"}));
  EXPECT_EQ(over.warnings[1].location, "c.png");
}

// Reordered sheets keep their own pictures, and a sheet that cannot be read does not shift them.
TEST(XlsxConverter, PicturesAreFoundThroughTheSheetsOwnPart) {
  XlsxParts parts = sheet_with_pictures({{"chart.png", 30}});
  // Has to happen before the insertions below, which move this sheet from index 0 to 2. The final
  // order is First, Broken, Pics, and the picture belongs to sheet2.xml whatever the position;
  // pairing pictures with sheets by counting the readable ones would go wrong here.
  parts.sheets[0].target = "worksheets/sheet2.xml";
  parts.sheets.insert(parts.sheets.begin(), XlsxSheet{"Broken", "<row>", "worksheets/sheet1.xml"});
  parts.sheets.insert(parts.sheets.begin(), XlsxSheet{"First", row(cell("A1", "f", "str")), "worksheets/sheet3.xml"});
  ConversionOptions options;
  options.extract_images = true;
  const ConversionResult result = converted(build_xlsx(parts), options);
  EXPECT_EQ(result.markdown, "## First\n| f |\n|---|\n\n## Pics\n| a |\n|---|\n\n![](chart.png)");
  EXPECT_EQ(result.warnings.size(), 1u);  // the broken sheet
}

TEST(XlsxConverter, CellBudgetCutsTheSheetThatCrossesItAndLaterSheets) {
  XlsxParts parts;
  parts.sheets.push_back({"Small", row(cell("A1", "1") + cell("B1", "2")) + row(cell("A2", "3"))});  // 4 cells
  parts.sheets.push_back({"Big", row(cell("A1", "a", "str") + cell("C1", "c", "str")) + row(cell("A2", "b", "str")) +
                                     row(cell("B3", "#N/A", "e"))});  // 9 cells, 2 rows fit
  parts.sheets.push_back({"Later", row(cell("A1", "z", "str"))});
  const std::string bytes = build_xlsx(parts);
  // Small takes 2 x 2 = 4 of the 10 cells and leaves 6. Big is three columns wide, so two whole
  // rows fit and the third is cut. Nothing is left for Later, which gets a warning but no heading.
  const Result<ConversionResult> result = convert_workbook(byte_view(bytes), {}, {.cells = 10});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->markdown, "## Small\n| 1 | 2 |\n|---|---|\n| 3 |  |\n\n## Big\n| a |  | c |\n|---|---|---|\n| b |  |  |\n");
  ASSERT_EQ(result->warnings.size(), 2u);  // the cut row's error cell is never converted
  EXPECT_EQ(result->warnings[0],
            (ConversionWarning{WarningCode::ResourceLimitReached, "sheet 'Big' cut at 10 cells", "Big"}));
  EXPECT_EQ(result->warnings[1],
            (ConversionWarning{WarningCode::ResourceLimitReached, "sheet 'Later' cut at 10 cells", "Later"}));
}

// The padding between two far-apart cells is what is cut: a 2.5 KB workbook used to write 30 MB.
TEST(XlsxConverter, TwoFarApartCellsAreCutAtTheEmptyCellLimit) {
  // XFD1048576 is the last cell a sheet can have, in column 16,384 and row 1,048,576, so the used
  // range is as large as it can get.
  const std::string bytes = build_xlsx(one_sheet("Far", row(cell("A1", "1")) + row(cell("XFD1048576", "2"), "1048576")));
  const ConversionResult result = converted(bytes);
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_EQ(result.warnings[0],
            (ConversionWarning{WarningCode::ResourceLimitReached, "sheet 'Far' cut at 1000000 empty cells", "Far"}));
  // The header's 16,383 empty cells, then (1,000,000 - 16,383) / 16,384 columns: 60 empty rows.
  EXPECT_EQ(std::count(result.plain_text.begin(), result.plain_text.end(), '\n'), 1 + 1 + 60);
  // An empty cell takes three bytes in Markdown, so just under a million of them come to about 3
  // MB, with the separator row adding some 65 KB.
  EXPECT_LT(result.markdown.size(), 4'000'000u);
}

struct EmptyCellCase {
  std::string_view name;
  // Limit on empty cells for the whole workbook, not for one sheet.
  std::uint64_t empty_cells;
  std::string_view markdown;
  std::vector<ConversionWarning> warnings;
};

// Sheet S holds A1, B1 and B5: no empty cell in the header, three empty rows of two, then one.
// Sheet T, after it, holds A1 alone.
TEST(XlsxConverter, EmptyCellsAgainstTheirLimit) {
  // S needs 3 x 2 + 1 = 7 empty cells. With 5, two empty rows use 4 and the third would need 6.
  // With 6, all three fit, but the blank A5 does not, so the last row goes along with its value.
  // After a cut T is left out too, although it has no empty cell itself.
  const EmptyCellCase cases[] = {
      {"all fit exactly", 7, "## S\n| 1 | 2 |\n|---|---|\n|  |  |\n|  |  |\n|  |  |\n|  | 5 |\n\n## T\n| t |\n|---|\n", {}},
      {"cut inside the empty rows", 5, "## S\n| 1 | 2 |\n|---|---|\n|  |  |\n|  |  |\n",
       {{WarningCode::ResourceLimitReached, "sheet 'S' cut at 5 empty cells", "S"},
        {WarningCode::ResourceLimitReached, "sheet 'T' cut at 5 empty cells", "T"}}},
      {"cut before the last row", 6, "## S\n| 1 | 2 |\n|---|---|\n|  |  |\n|  |  |\n|  |  |\n",
       {{WarningCode::ResourceLimitReached, "sheet 'S' cut at 6 empty cells", "S"},
        {WarningCode::ResourceLimitReached, "sheet 'T' cut at 6 empty cells", "T"}}},
  };
  XlsxParts parts;
  parts.sheets.push_back({"S", row(cell("A1", "1") + cell("B1", "2"), "1") + row(cell("B5", "5"), "5")});
  parts.sheets.push_back({"T", row(cell("A1", "t", "str"))});
  const std::string bytes = build_xlsx(parts);
  for (const EmptyCellCase& test : cases) {
    // Names the case in each failure message, including that of the assertion that ends the test.
    SCOPED_TRACE(test.name);
    const Result<ConversionResult> result = convert_workbook(byte_view(bytes), {}, {.empty_cells = test.empty_cells});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->markdown, test.markdown);
    EXPECT_EQ(result->warnings, test.warnings);
  }
}

}  // namespace
}  // namespace tovrel
