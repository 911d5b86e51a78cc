// PDF files written by other programs, committed under fixtures/ (see fixtures/README.md).

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "veltrane/layout.hpp"
#include "veltrane/parser.hpp"
#include "veltrane/pdf_to_markdown.hpp"
#include "veltrane/tables.hpp"
#include "veltrane/text_spans.hpp"

namespace veltrane {
namespace {

// Binary mode keeps the bytes as they are on platforms that translate line ends. A file that can't
// be opened gives an empty string without a failure here, so a wrong name shows up only in the
// caller's checks.
std::string read_fixture(std::string_view name) {
  std::ifstream file(std::string(VELTRANE_FIXTURE_DIR) + "/" + std::string(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A failing page is reported and then counts as a page without spans, because a function that
// returns a value can't use ASSERT.
std::vector<TextSpan> page_spans(const DocumentBackend& backend, std::uint32_t page) {
  auto spans = extract_page_spans(backend, page);
  EXPECT_TRUE(spans) << page;
  return spans ? std::move(spans).value() : std::vector<TextSpan>{};
}

// Each search starts behind the previous match, so pieces must follow one another without
// overlapping: "ab" then "bc" is not found in "abc". A missing piece leaves the position where it
// was, and the later pieces are still checked.
void expect_in_order(const std::string& text, const std::vector<std::string>& pieces, std::string_view where) {
  std::size_t position = 0;
  for (const std::string& piece : pieces) {
    const std::size_t found = text.find(piece, position);
    EXPECT_NE(found, std::string::npos) << where << ": missing, or out of order: " << piece;
    if (found != std::string::npos) position = found + piece.size();
  }
}

// Drops only spaces, newlines and tabs; a no-break space stays, as its UTF-8 bytes match none of
// these.
std::string without_spaces(std::string_view text) {
  std::string kept;
  for (const char c : text) {
    if (c != ' ' && c != '\n' && c != '\t') kept += c;
  }
  return kept;
}

// Every span's text of every page, one span a line.
std::string document_text(std::string_view name) {
  const std::string bytes = read_fixture(name);
  // Tells a missing fixture apart from one that fails to load.
  EXPECT_FALSE(bytes.empty()) << name;
  Result<DocumentBackend> backend = DocumentBackend::load(bytes);
  if (!backend) {
    ADD_FAILURE() << name << ": " << backend.error().display_text();
    return {};
  }
  std::string text;
  for (const auto& [number, id] : backend->pages()) {
    auto spans = extract_page_spans(*backend, number);
    if (!spans) {
      ADD_FAILURE() << name << " page " << number << ": " << spans.error().display_text();
      // One unreadable page fails the test, but the others are still read, so a single run reports
      // every bad page.
      continue;
    }
    for (const TextSpan& span : *spans) text += span.text + "\n";
  }
  return text;
}

struct RealDocument {
  std::string file;
  std::vector<std::string> texts;  // each must appear, in this order
};

// Loading and reading must also succeed for each file, since document_text adds a failure
// otherwise. That includes the file whose page merely says it is encrypted. The fi ligature is
// expected as the single character U+FB01, not as two letters.
TEST(RealDocuments, GiveTheirTextInOrder) {
  const RealDocument documents[] = {
      {"fontconfig-user.pdf",
       {"fonts.conf \u2014 Font con\uFB01guration \uFB01les", "Fontcon\uFB01g is a library designed to provide system-wide font con\uFB01guration",
        "Functional Overview", "FC_DEBUG environment variable", "reproducible-builds.org/specs/source-date-epoch/"}},
      {"bzip2-manual.pdf",
       {"bzip2 and libbzip2, version 1.0.8", "A program and library for data compression", "Julian Seward",
        "Redistribution and use in source and binary forms", "Snowbird, Utah. 27-29 March 2001."}},
      {"groff-automake.pdf",
       {"Using Automake in the Groff project", "Bertrand Garrigues", "Overview, the initial build", "First build"}},
      {"groff-slide-demo.pdf",
       {"Creating slide presentations", "PDF slides are a subset of mom\u2019s document processing macros formatted for",
        "See mom\u2019s html documentation and the gropdf(1) manpage for complete"}},
      {"groff-pdfmark.pdf",
       {"Portable Document Format", "Publishing with GNU Troff", "Keith Marshall", "Adding Document Identi\uFB01cation Meta-Data",
        "Resolving Cross References"}},
      {"xpdfimport_err.pdf", {"This PDF file is encrypted and can't be opened."}},
      {"pango-view-apache-license.pdf",
       {"Apache License", "Version 2.0, January 2004", "TERMS AND CONDITIONS FOR USE, REPRODUCTION, AND DISTRIBUTION",
        "\"License\" shall mean the terms and conditions for use, reproduction,", "END OF TERMS AND CONDITIONS",
        "limitations under the License."}},
  };
  for (const RealDocument& document : documents) {
    // How spans join into words is the layout's business; the characters and their order are ours.
    std::vector<std::string> expected;
    // Both sides lose their whitespace, so "First build" is compared as "Firstbuild" wherever the
    // spans happen to break.
    for (const std::string& wanted : document.texts) expected.push_back(without_spaces(wanted));
    const std::string text = without_spaces(document_text(document.file));
    expect_in_order(text, expected, document.file);
    // U+FFFD is the replacement character; finding it would mean that some glyph had no usable
    // text.
    EXPECT_EQ(text.find("\uFFFD"), std::string::npos) << document.file;
  }
}

TEST(RealDocuments, TwoColumnPagesAreReadColumnByColumnWithoutTables) {
  // The Result is a temporary, so the backend is moved out of it before it goes away.
  const DocumentBackend backend = std::move(DocumentBackend::load(read_fixture("groff-sample-docs.pdf")).value());
  const struct {
    std::uint32_t page;
    // Reading straight across the page would meet the start of the right column before the end of
    // the left one, and the search in order would then fail.
    std::vector<std::string> lines;  // the end of the left column, then the start of the right one
  } pages[] = {
      {10, {"The Psychological and Auditory Impact of Serial vs. Aleatoric Music", "magna aliquyam erat, sed diam voluptua.",
            "et accusam et justo duo dolores et ea rebum. Stet clita", "labore et dolore magna aliquyam erat, sed diam voluptua."}},
      {11, {"Elitr sed diam nonumy eirmod tempor. Invidunt ut", "justo.",
            "aliquyam erat, sed diam voluptua. At vero eos et accusam"}},
  };
  for (const auto& item : pages) {
    EXPECT_EQ(find_columns(page_spans(backend, item.page)).size(), 2u) << item.page;
    std::string text;
    for (const TextLine& line : detect_columns(page_spans(backend, item.page))) text += join_line_spans(line.spans) + "\n";
    expect_in_order(text, item.lines, "page " + std::to_string(item.page));
  }
  // Each column is searched by itself, the way prose would have to be mistaken for a table inside
  // one column. Page 12 is included here, though its reading order is not checked above.
  for (std::uint32_t page = 10; page <= 12; ++page) {
    for (const std::vector<TextSpan>& column : split_into_columns(page_spans(backend, page))) {
      EXPECT_TRUE(detect_tables(column, TableDetectorConfig{}).regions.empty()) << page;
    }
  }
}

TEST(RealDocuments, FiveColumnTableAmongKernedProse) {
  const DocumentBackend backend = std::move(DocumentBackend::load(read_fixture("groff-typesetting.pdf")).value());
  // The whole page goes in, without a split into columns first, and the prose around the table
  // must not add a second region.
  const TableDetection detection = detect_tables(page_spans(backend, 1), TableDetectorConfig{});
  ASSERT_EQ(detection.regions.size(), 1u);
  const Table table = build_table(detection.regions[0]);
  ASSERT_FALSE(table.rows.empty());
  std::vector<std::string> header;
  // Takes the first inline of each header cell, so an empty cell in this row would not survive the
  // indexing; the number of rows alone is checked beforehand.
  for (const TableCell& cell : table.rows[0].cells) header.push_back(std::get<InlineText>(cell.content[0].inlines[0]).text);
  EXPECT_EQ(header, (std::vector<std::string>{"VIN", "ROBE", "NEZ", "BOUCHE", "COMMENTAIRES"}));
}

// Unlike page_spans this runs the full parser, so its callers see finished blocks instead of
// spans. A failure is reported and gives a document without pages.
PdfDocument parsed(std::string_view name, PageSelection pages = PageSelection::all()) {
  const DocumentBackend backend = std::move(DocumentBackend::load(read_fixture(name)).value());
  Result<PdfDocument> document = parse_document(backend, {.pages = std::move(pages)});
  EXPECT_TRUE(document) << name;
  return document ? std::move(document).value() : PdfDocument{};
}

// Expects the first inline of a text block to be plain text and throws otherwise, which the test
// framework reports as a failure.
std::string block_text(const Block& block) {
  if (std::holds_alternative<Table>(block)) return "[table]";
  return std::get<InlineText>(std::get<TextBlock>(block).inlines.at(0)).text;
}

TEST(RealDocuments, ParsedTwoColumnPagesGiveTheLeftColumnFirstAndNoTable) {
  const PdfDocument document = parsed("groff-sample-docs.pdf", PageSelection::range(10, 12, false));
  // The range includes its end, so index 0 is page 10 and index 2 is page 12.
  ASSERT_EQ(document.pages.size(), 3u);
  const struct {
    std::vector<std::string> blocks;  // the starts of blocks, in this order
  } pages[] = {
      {{"CONTROL EQUALS CHAOS", "Lorem ipsum dolor sit amet", "et accusam et justo duo dolores",
        "Messiaen to Stockhausen"}},
      {{"eos et accusam. Et justo duo dolores", "John Cage", "aliquyam erat, sed diam voluptua.", "Beyond Cage"}},
      {{"...end of sample article"}},
  };
  for (std::size_t index = 0; index < 3; ++index) {
    std::string text;
    for (const Block& block : document.pages[index].blocks) {
      EXPECT_EQ(std::get_if<Table>(&block), nullptr) << "page " << document.pages[index].number;
      text += block_text(block) + "\n";
    }
    // The pieces are searched in the joined text of the page, so they prove the order of the
    // blocks but not that each piece begins one.
    expect_in_order(text, pages[index].blocks, "page " + std::to_string(document.pages[index].number));
  }
}

TEST(RealDocuments, ConvertedFiveColumnTableStaysOneTableAmongItsProse) {
  const Result<std::string> markdown = pdf_to_markdown(read_fixture("groff-typesetting.pdf"));
  ASSERT_TRUE(markdown);
  expect_in_order(*markdown,
                  {"Example 1: Tasting notes", "| VIN | ROBE | NEZ | BOUCHE | COMMENTAIRES |", "| --- | --- | --- | --- | --- |",
                   "| Peelee Island | Jaune pâle. |", "Example 2:"},
                  "typesetting");
  std::size_t tables = 0;
  // Neighbouring cells share a bar, so the separator row of five columns matches five times, at
  // offsets 0, 6, 12, 18 and 24. Only the match at the start of a line is counted, which makes it
  // one per table.
  for (std::size_t at = markdown->find("| --- |"); at != std::string::npos; at = markdown->find("| --- |", at + 1)) {
    if (at == 0 || (*markdown)[at - 1] == '\n') ++tables;
  }
  EXPECT_EQ(tables, 1u);
}

TEST(RealDocuments, ConvertedProseHasNoTablesAndNoPageNumbers) {
  for (const std::string_view name : {"groff-sample-docs.pdf", "bzip2-manual.pdf", "pango-view-apache-license.pdf"}) {
    const Result<std::string> markdown = pdf_to_markdown(read_fixture(name));
    ASSERT_TRUE(markdown) << name;
    // A separator row at the start of a line is the mark of a table, so its absence means that no
    // prose was taken for one. The next two checks look for a page number left on a line of its
    // own and for more than one blank line in a row.
    EXPECT_EQ(markdown->find("\n| --- |"), std::string::npos) << name;
    EXPECT_EQ(markdown->find("\n-1-\n"), std::string::npos) << name;
    EXPECT_EQ(markdown->find("\n\n\n"), std::string::npos) << name;
  }
}

// A failed conversion is reported with the file name and gives an empty string, so the checks for
// expected pieces fail after it as well.
std::string converted(std::string_view name) {
  Result<std::string> markdown = pdf_to_markdown(read_fixture(name));
  EXPECT_TRUE(markdown) << name;
  return markdown ? std::move(markdown).value() : std::string();
}

// The rest behind the last newline is added even when empty: "a\nb\n" gives "a", "b" and "", and
// an empty text gives one empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

TEST(RealDocuments, AHeadingBelowARomanPageNumberStaysAHeading) {
  // The newlines around the title pin down the whole line: a second # or more text on the line
  // would not match.
  expect_in_order(converted("groff-sample-docs.pdf"), {"\n\n# Lake Attica\u2019s Shores\n"}, "sample_docs");
}

TEST(RealDocuments, RunInHeadingsNamedByTheOutlineAreHeadings) {
  // Each piece spans heading, blank line and the first words of the text, so a heading left inside
  // its paragraph fails, as does one of another level.
  expect_in_order(converted("groff-sample-docs.pdf"),
                  {"\n\n## A note on the setting\n\nLorem ipsum dolor sit amet", "\n\n## About historical personnages\n\nAt vero eos"},
                  "sample_docs");
}

TEST(RealDocuments, GhostscriptKerningTagListAndTable) {
  // Ghostscript kerns with character spacing and closes a space up with word spacing; tar's
  // manual lists a field's letters as tags with their text after a tab.
  const std::string markdown = converted("ghostscript-kerning.pdf");
  // Each tag must share a paragraph with its description, and the real table further down must
  // still be recognised as one.
  expect_in_order(markdown,
                  {"Type of the file. West of the river, Yesterday, AVAILABLE, Wavy Tower.", "Kilobytes, Megabytes and Gigabytes.",
                   "\n\nf Regular file\n\nd Directory\n\nl Symbolic link\n\nc Character device\n\n",
                   "| Suffix | Units | Byte Equivalent |", "| --- | --- | --- |", "| M | Megabytes | 1048576 |"},
                  "ghostscript");
  // The first piece would mean that the list of tags had become a table; the others are words torn
  // apart where kerning was read as a space.
  for (const std::string_view piece : {"| f |", "AVA ILABLE", "Meg abytes", "Ty pe"}) {
    EXPECT_EQ(markdown.find(piece), std::string::npos) << piece;
  }
}

TEST(RealDocuments, TexListingInTheTextFaceBibliographyAndBitmapSymbols) {
  // The listing is numbered in the margin and set in the text face; the bullets and the math
  // symbols come from bitmap fonts without glyph names (TS1 and OMS).
  const std::string markdown = converted("pdftex-listing-bibliography.pdf");
  // The listing stays in one code fence with its margin numbers. Two spaces part number and code,
  // so "2" followed by four spaces is a line indented by two. The bibliography piece runs from one
  // entry into the next, which proves the paragraph break between them.
  expect_in_order(markdown,
                  {"# 1 Computing a checksum", "```\n1  Crc CrcByteByByte(Byte *data, int n, Crc v) {\n2    Crc crc = v;\n", "7  }\n```",
                   "\u2022 it reads each byte once \u2192 the time grows with |M",
                   "\u2022 the value v\u2032 after a message is the start of the next \u21D2 pieces join;",
                   "## Speed\n\nThe table makes the loop", "## Memory\n\nOne table of 256 entries",
                   "[PB61] W.W. Peterson and D.T. Brown. Cyclic codes for error detection. In IRE(1), volume 49, pages 228\u2013235, "
                   "January 1961.\n\n[Per83] Aram Perez.",
                   "\n\n[Sar88] Dilip V. Sarwate. Computation of cyclic redundancy checks via table look-up."},
                  "pdftex");
  // The labels stand in a column of their own beside the entries, and that must not be read as a
  // table.
  EXPECT_EQ(markdown.find("| [PB61] |"), std::string::npos);
}

TEST(RealDocuments, WriterHeadingsAreHeadings) {
  // The newline right after "# HEADING1" keeps it from matching "# HEADING11".
  expect_in_order(converted("libreoffice-idxexample.pdf"),
                  {"# HEADING1\n\nENTRY1\n\n", "# HEADING11\n\nENTRY11\n\n", "# HEADING12\n\n", "TABLE1", "IMAGE1"},
                  "idxexample");
}

TEST(RealDocuments, WriterThreeColumnTableAcrossPages) {
  const std::string markdown = converted("libreoffice-credits.pdf");
  expect_in_order(markdown,
                  {"# Credits", "# Developers committing code since 2010-09-28",
                   "| Ruediger Timm | Caolán McNamara | Kurt Zenker |", "| --- | --- | --- |",
                   "| Commits: 82464 | Commits: 34437 | Commits: 31752 |", "| Miklos Vajna | Ivo Hinkelmann | Tor Lillqvist |"},
                  "credits");
  std::size_t three_cell_rows = 0;
  for (const std::string& line : lines_of(markdown)) {
    // Three cells have four bars, as in "| a | b | c |". The separator row passes this test too,
    // so it is part of the count.
    if (line.starts_with("| ") && std::count(line.begin(), line.end(), '|') == 4) ++three_cell_rows;
  }
  // A lower bound is enough to show that the rows keep their three cells through the whole
  // document, beyond the few rows named above.
  EXPECT_GE(three_cell_rows, 90u);
}

TEST(RealDocuments, SpreadsheetRowsAreTableRows) {
  const std::string markdown = converted("libreoffice-debian-releases.pdf");
  // The header stands flush left over versions set flush right, 2 points before the codenames.
  expect_in_order(markdown, {"| version | codename | series | created |", "| --- |", "| 1.1 | Buzz | buzz | 1993-08-16 |"}, "sheet");
  const std::vector<std::string> lines = lines_of(markdown);
  // The loop variable is a std::string, although the list holds literals, so that it can be joined
  // with the bars below.
  for (const std::string series : {"buzz", "rex", "bo", "hamm", "slink", "potato", "woody", "sarge", "etch", "lenny", "squeeze",
                                   "wheezy", "jessie", "stretch", "buster", "bullseye", "bookworm", "trixie", "forky", "duke", "sid",
                                   "experimental"}) {
    const auto row = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
      // Demands a full cell with neighbours on both sides, so "bo" is not satisfied by "bookworm".
      // The comparison is case-sensitive: in the row of 1.1 it is the third cell, "buzz", that
      // matches, not "Buzz".
      return line.starts_with("| ") && line.find(" | " + series + " | ") != std::string::npos;
    });
    EXPECT_NE(row, lines.end()) << series;
  }
}

TEST(RealDocuments, TablesWithoutRulesKeepTheirHeaders) {
  // pdfTeX sets a row as one array and gropdf as kerned pieces, the columns parted by wide gaps;
  // both tables stand below a list.
  for (const std::string_view name : {"pdftex-sales-table.pdf", "groff-tbl-sales-table.pdf"}) {
    const std::string markdown = converted(name);
    // The sentences before and after the table are part of the sequence, so the table must keep
    // its place and take in neither of them.
    expect_in_order(markdown,
                    {"Revenue is in thousands.", "| Region | Units | Revenue |", "| --- | --- | --- |", "| North | 120 | 4,300 |",
                     "| West | 60 | 1,875 |", "The eastern region sold the most"},
                    name);
    // This text would appear if the wide gap between two columns had been read as an ordinary
    // space.
    EXPECT_EQ(markdown.find("North 120"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace veltrane
