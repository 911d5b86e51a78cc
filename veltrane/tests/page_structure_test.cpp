// The document's structure as a reader sees it: paragraphs across indents, columns and pages;
// headings at one level per style; contents, index and listing lines; running lines left out.

#include <gtest/gtest.h>

#include "support/pdf_writer.hpp"
#include "veltrane/pdf_to_markdown.hpp"
#include "veltrane/structure.hpp"

namespace veltrane {
namespace {

using testing::PdfWriter;

// The values pick the font resource: `line_at` writes /F1 to /F3 as the face plus one, and
// `pdf_of` adds its fonts in this same order, so a new face needs a font at the same place there.
enum Face { REGULAR, BOLD, MONOSPACE };

std::string pdf_string(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    // Unescaped, these would end or unbalance a PDF literal string; `f(int a)` is written as
    // `f\(int a\)`. Other bytes pass unchanged, which lets a case draw its list bullets with the
    // raw byte B7.
    if (c == '(' || c == ')' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// One line of text at (x, y); fonts without widths advance half an em per character.
std::string line_at(float x, float y, std::string_view text, float size = 10, Face face = REGULAR) {
  // Each line is its own text object with an absolute position, so pieces can be joined in any
  // order without moving one another. `std::to_string` writes floats in fixed notation, which
  // matters because PDF numbers have no exponent form.
  return "BT /F" + std::to_string(face + 1) + " " + std::to_string(size) + " Tf 1 0 0 1 " + std::to_string(x) + " " +
         std::to_string(y) + " Tm (" + pdf_string(text) + ") Tj ET\n";
}

// Lines one under another from the top, 12 points apart.
std::string lines_from(float x, float top, const std::vector<std::string>& lines, float size = 10, Face face = REGULAR) {
  std::string content;
  for (std::size_t index = 0; index < lines.size(); ++index) content += line_at(x, top - 12 * static_cast<float>(index), lines[index], size, face);
  return content;
}

// Pages with Helvetica, Helvetica-Bold and Courier as F1, F2 and F3.
std::string pdf_of(const std::vector<std::string>& pages) {
  PdfWriter writer;
  // Catalog and page tree get their numbers first because each page names the tree as its parent,
  // while the tree's kids are known only after the pages are added; `set` fills both in at the
  // end.
  const int catalog = writer.reserve();
  const int tree = writer.reserve();
  std::string fonts;
  int number = 1;
  for (const char* name : {"Helvetica", "Helvetica-Bold", "Courier"}) {
    const int font = writer.add(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + name + " >>");
    fonts += "/F" + std::to_string(number++) + " " + std::to_string(font) + " 0 R ";
  }
  std::string kids;
  for (const std::string& content : pages) {
    const int stream = writer.add_stream("", content);
    const int page = writer.add("<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 612 792] /Resources << /Font << " +
                                fonts + ">> >> /Contents " + std::to_string(stream) + " 0 R >>");
    // Kids are listed in the order of `pages`, so a case's first entry is page 1.
    kids += std::to_string(page) + " 0 R ";
  }
  writer.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  writer.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
  return writer.finish(catalog);
}

// Body text that the cases share. Set from 700, its lines stand at 700, 688, 676 and 664, so text
// placed at 640 has twice the usual step above it and begins a new paragraph. The last line ends
// in a full stop, so what follows does not read as its continuation.
const std::vector<std::string> PROSE = {
    "These lines are set as the body of the page, every one", "of them running the whole width of its column so that",
    "the paragraph reads as the document has it and nothing", "more is made of them than one paragraph of plain text.",
};

// Fonts without widths advance half an em per character.
float text_width(std::string_view text, float size = 10) { return 0.5f * size * static_cast<float>(text.size()); }

using Cells = std::vector<std::pair<float, std::string>>;  // (x, text) from the left

// A row drawn as one TJ array, the gaps between its cells as adjustments: how LaTeX's tabular and
// groff's tbl through gropdf set a table's row.
std::string row_as_array(float y, const Cells& cells, float size = 10) {
  std::string array;
  for (std::size_t index = 0; index < cells.size(); ++index) {
    if (index > 0) {
      // The gap runs from the end of the previous cell's text, not from its start: `North` at 200
      // is 25 wide, so `120` at 252 stands 27 points after it.
      const float gap = cells[index].first - (cells[index - 1].first + text_width(cells[index - 1].second, size));
      // TJ adjustments are thousandths of the text size and are subtracted from the position, so a
      // gap is written negative: 27 points at size 10 is -2700.
      array += " " + std::to_string(-gap / size * 1000) + " ";
    }
    array += "(" + pdf_string(cells[index].second) + ")";
  }
  // Only the first cell is placed; the others rest on the advances and adjustments, so
  // `text_width` must match the widths the reader assumes. `cells` must not be empty.
  return "BT /F1 " + std::to_string(size) + " Tf 1 0 0 1 " + std::to_string(cells.front().first) + " " + std::to_string(y) +
         " Tm [" + array + "] TJ ET\n";
}

// A row's first two cells drawn as one string whose space word spacing widens to the second
// cell, the third moved to with Td: how Ghostscript sets a groff tbl row.
std::string row_with_word_spacing(float y, const Cells& cells) {
  const float space = text_width(" ");
  // Word spacing is added to the space's own 5 points, so a gap of 27 needs 22. It widens each
  // space in the string, so the first two cells must hold none themselves, and the row needs at
  // least three cells.
  const float spacing = cells[1].first - (cells[0].first + text_width(cells[0].second)) - space;
  // Word spacing goes back to 0 before the third cell because it would otherwise last beyond this
  // text object. Td counts from the start of the line, not from the end of the text drawn, so
  // `4,300` at 289 is reached by moving 89 from 200.
  return "BT /F1 10 Tf 1 0 0 1 " + std::to_string(cells[0].first) + " " + std::to_string(y) + " Tm " + std::to_string(spacing) +
         " Tw (" + pdf_string(cells[0].second + " " + cells[1].second) + ") Tj 0 Tw " +
         std::to_string(cells[2].first - cells[0].first) + " 0 Td (" + pdf_string(cells[2].second) + ") Tj ET\n";
}

// Rows 12 points apart from the top, each drawn by `draw`.
template <typename Draw>
std::string rows_from(float top, const std::vector<Cells>& rows, Draw draw) {
  std::string content;
  for (std::size_t index = 0; index < rows.size(); ++index) content += draw(top - 12 * static_cast<float>(index), rows[index]);
  return content;
}

// Separate spans for each cell.
std::string row_of_spans(float y, const Cells& cells) {
  std::string content;
  for (const auto& [x, text] : cells) {
    // An empty cell leaves no trace in the content stream, so the reader has to tell that it is
    // missing from the positions of the others.
    if (!text.empty()) content += line_at(x, y, text);
  }
  return content;
}

// A table of three columns, the first flush left and the two of numbers flush right, 12 points
// between the columns: the cells' x for the given texts.
std::vector<Cells> flush_right_table(const std::vector<std::vector<std::string>>& texts) {
  std::vector<Cells> rows;
  for (const std::vector<std::string>& row : texts) {
    // Column ends: 30 points for the first, then 25 and 35 points wide.
    const float ends[] = {230, 267, 314};
    // Flush right means x is the column's end less the text's width: `Units` starts at 242 and
    // `60` at 257, both ending at 267, and `Revenue` starts 12 points on at 279. Each row must
    // have three texts.
    rows.push_back({{200, row[0]}, {ends[1] - text_width(row[1]), row[1]}, {ends[2] - text_width(row[2]), row[2]}});
  }
  return rows;
}

const std::vector<std::vector<std::string>> REVENUE = {
    {"Region", "Units", "Revenue"}, {"North", "120", "4,300"}, {"South", "85", "2,950"}, {"East", "240", "8,125"}, {"West", "60", "1,875"}};
// The pieces need not be all the rows, since `expect_cases` looks for them in order and lets other
// text stand between.
const std::vector<std::string> REVENUE_TABLE = {"| Region | Units | Revenue |", "| --- | --- | --- |", "| North | 120 | 4,300 |",
                                                "| South | 85 | 2,950 |", "| West | 60 | 1,875 |"};

// A spreadsheet page: the header flush left, versions flush right 2 points before the names.
std::string calc_page() {
  // The first header cell spans 57.7 to 92.7 and so shares neither edge with the versions below
  // it, which end at 96.8; it must still head that column.
  std::string content = row_of_spans(754, {{57.7f, "version"}, {98.8f, "codename"}, {166.2f, "created"}});
  const std::vector<std::vector<std::string>> rows = {{"1.1", "Buzz", "1993-08-16"}, {"1.2", "Rex", "1996-06-17"},
                                                      {"2", "Hamm", "1997-06-05"},  {"10", "Buster", "2017-06-17"},
                                                      {"", "Sid", "1993-08-16"},    {"", "Experimental", "1993-08-16"}};
  for (std::size_t index = 0; index < rows.size(); ++index) {
    // Versions end at 96.8, 2 points before the names at 98.8 and less than a space of 5 points,
    // so the gap alone does not tell two cells apart. `1.1` starts at 81.8 and `10` at 86.8.
    const float x = 96.8f - text_width(rows[index][0]);
    content += row_of_spans(741 - 12.8f * static_cast<float>(index), {{x, rows[index][0]}, {98.8f, rows[index][1]}, {166.2f, rows[index][2]}});
  }
  return content;
}

// A footer like a page number, the same place on every page.
std::string footer(int page) { return line_at(290, 40, "- " + std::to_string(page) + " -"); }

// `name` only labels failures; `pages` holds one content stream for each page.
struct Case {
  std::string name;
  std::vector<std::string> pages;
  std::vector<std::string> in_order;  // each must appear in the Markdown, in this order
  std::vector<std::string> absent;    // none may appear
};

// Each case's pieces in its Markdown, in order, and none of its absent pieces.
template <std::size_t N>
void expect_cases(const Case (&cases)[N]) {
  for (const Case& test : cases) {
    const Result<std::string> markdown = pdf_to_markdown(pdf_of(test.pages));
    if (!markdown) {
      ADD_FAILURE() << test.name << ": " << markdown.error().display_text();
      continue;
    }
    std::size_t position = 0;
    for (const std::string& piece : test.in_order) {
      // Searching from the end of the last match enforces the order and keeps one stretch of text
      // from serving two pieces.
      const std::size_t found = markdown->find(piece, position);
      EXPECT_NE(found, std::string::npos) << test.name << ": missing, or out of order: " << piece << "\nin:\n" << *markdown;
      // A missing piece leaves the position as it was, so the pieces after it are still judged on
      // their own.
      if (found != std::string::npos) position = found + piece.size();
    }
    for (const std::string& piece : test.absent) {
      EXPECT_EQ(markdown->find(piece), std::string::npos) << test.name << ": should not hold " << piece << "\nin:\n" << *markdown;
    }
  }
}

// Several cases come with their opposite, and a change to one rule should be checked against both.
// A bold opening is a heading when two paragraphs have one, the text follows 10 points on and
// wraps back to the margin at 72. It is not when it ends in a colon, occurs in one paragraph only,
// or has its text hanging beside it at 130 on both lines.
TEST(PageStructure, MarkdownReadsLikeTheDocument) {
  // The absent piece `\n# 1.2 Terms` starts with a newline because `## 1.2 Terms` itself contains
  // `# 1.2 Terms`. That 13-point line is the largest on its page, yet stays at level two since the
  // first page has an 18-point heading. In the kerned case `Ty` has -1.5 character spacing: the y
  // ends at 80.5, just where the next string starts, so no space belongs there. The space in `eg
  // a` shrinks from 5 points to 0.5 by word spacing and is dropped.
  const Case cases[] = {
      {"an indented first line with a hyphen at its end is one paragraph",
       {lines_from(72, 700, PROSE) +
        lines_from(90, 640, {"An indented first line that ends in a hyphenated para-", "graph goes on here at the margin, with more words to",
                             "fill the line, and it ends with this shorter line."})},
       {"plain text.\n\nAn indented first line that ends in a hyphenated paragraph goes on here at the margin"},
       {"para-", "\n\ngraph"}},
      {"a sentence goes on over a page break and its footer",
       {lines_from(72, 700, PROSE) + lines_from(72, 640, {"The last paragraph of the page does not end on it but", "goes on to the next page where the"}) + footer(1),
        lines_from(72, 700, {"sentence ends, after the break and the footer."}) + lines_from(72, 670, PROSE) + footer(2),
        lines_from(72, 700, PROSE) + footer(3)},
       {"goes on to the next page where the sentence ends, after the break and the footer."},
       {"- 1 -", "- 2 -"}},
      {"a heading keeps its level on a page where it is the largest line",
       {line_at(72, 740, "1 Introduction", 18) + line_at(72, 710, "1.1 Scope", 13) + lines_from(72, 690, PROSE),
        line_at(72, 740, "1.2 Terms", 13) + lines_from(72, 720, PROSE)},
       {"# 1 Introduction\n", "## 1.1 Scope\n", "## 1.2 Terms\n"},
       {"\n# 1.2 Terms"}},
      {"a title wrapped over two lines is one heading",
       {line_at(72, 740, "A Title That Runs", 20) + line_at(72, 716, "Over Two Lines", 20) + lines_from(72, 680, PROSE)},
       {"# A Title That Runs Over Two Lines\n\nThese lines"},
       {"# Over Two Lines"}},
      {"contents lines with dot leaders are entries, not headings",
       {line_at(72, 740, "Contents", 18) + line_at(72, 710, "1 Introduction . . . . . . . . . . . . 1", 12) +
            line_at(72, 690, "2 Getting started ................. 3", 12) + line_at(72, 670, "3 Reference . . . . . . . . . . . . 12", 12),
        lines_from(72, 700, PROSE)},
       {"# Contents\n", "\n- 1 Introduction \u2026 1", "\n- 2 Getting started \u2026 3", "\n- 3 Reference \u2026 12"},
       {"# 1 Introduction", ". . ."}},
      {"index lines stay one a line",
       {lines_from(72, 700, PROSE) + lines_from(72, 640, {"apple, 3", "banana, 12, 40", "cherry 7", "damson, 9"})},
       {"\n- apple, 3", "\n- banana, 12, 40", "\n- cherry 7", "\n- damson, 9"},
       {"apple, 3 banana"}},
      {"fixed-pitch lines are a listing, indentation kept and nothing escaped",
       {lines_from(72, 700, PROSE) +
        lines_from(72, 640, {"#include <stdio.h>", "int main(void) {", "    return 0;", "}"}, 10, MONOSPACE)},
       {"```\n#include <stdio.h>\nint main(void) {\n    return 0;\n}\n```"},
       {"&lt;", "# include"}},
      {"angle brackets and ampersands in prose are written as they stand",
       {lines_from(72, 700, {"Include <stdio.h> & <stdlib.h> before the rest."})},
       {"Include <stdio.h> & <stdlib.h> before the rest."},
       {"&lt;", "&amp;", "\\<"}},
      {"a bold line alone at the margin is a section heading of a manual page",
       {line_at(72, 740, "NAME", 10, BOLD) + line_at(100, 726, "gzip - compress or expand files") + line_at(72, 700, "DESCRIPTION", 10, BOLD) +
        lines_from(100, 686, PROSE)},
       {"# NAME\n\ngzip - compress or expand files\n\n# DESCRIPTION\n"},
       {}},
      {"a slide's heading shown again over each of its pauses stays a heading",
       {line_at(72, 740, "Pauses and transitions", 22, BOLD) + lines_from(72, 700, {PROSE[0]}, 14),
        line_at(72, 740, "Pauses and transitions", 22, BOLD) + lines_from(72, 700, {PROSE[0], PROSE[1]}, 14),
        line_at(72, 740, "Pauses and transitions", 22, BOLD) + lines_from(72, 700, {PROSE[0], PROSE[1], PROSE[2]}, 14)},
       {"# Pauses and transitions\n"},
       {}},
      {"a bold head opening the first line of two paragraphs is a heading of each",
       {lines_from(72, 740, PROSE) + line_at(72, 680, "Speed", 10, BOLD) + line_at(72 + text_width("Speed") + 10, 680, "The table makes the loop one lookup a byte, and a") +
        line_at(72, 668, "larger table is faster again, as the next paragraph shows.") + line_at(72, 640, "Memory", 10, BOLD) +
        line_at(72 + text_width("Memory") + 10, 640, "One table of 256 entries is a kilobyte, small enough.")},
       {"# Speed\n\nThe table makes the loop one lookup a byte, and a larger table", "# Memory\n\nOne table of 256"},
       {"Speed The", "Memory One"}},
      {"but a bold lead-in ending in a colon, or one in a single paragraph, stays in its sentence",
       {lines_from(72, 740, PROSE) + line_at(72, 680, "Note:", 10, BOLD) + line_at(72 + text_width("Note:") + 5, 680, "the table takes a kilobyte.") +
        line_at(72, 650, "Note:", 10, BOLD) + line_at(72 + text_width("Note:") + 5, 650, "the loop reads each byte once.") +
        line_at(72, 620, "Speed", 10, BOLD) + line_at(72 + text_width("Speed") + 5, 620, "comes from the table.")},
       {"Note: the table takes a kilobyte.", "Note: the loop reads each byte once.", "Speed comes from the table."},
       {"# Note", "# Speed"}},
      {"a bold tag with its paragraph set in beside it is no heading",
       {lines_from(72, 740, PROSE) + line_at(72, 680, "Verbose", 10, BOLD) + line_at(130, 680, "Lists each file as it is read, with its") +
        line_at(130, 668, "size and its time.") + line_at(72, 650, "Quiet", 10, BOLD) + line_at(130, 650, "Lists nothing but the errors, each on") +
        line_at(130, 638, "a line of its own.")},
       {"Verbose Lists each file as it is read, with its size and its time.", "Quiet Lists nothing but the errors"},
       {"# Verbose", "# Quiet"}},
      {"Ghostscript's kerned pairs and its spaces closed up by word spacing part no word",
       {lines_from(72, 740, PROSE) +
        "BT /F1 10 Tf 1 0 0 1 72 680 Tm -1.5 Tc (Ty) Tj 0 Tc 8.5 0 Td (pe of the file, in M) Tj 95 0 Td -4.5 Tw (eg a) Tj 0 Tw 15.5 0 Td "
        "(bytes.) Tj ET\n"},
       {"Type of the file, in Megabytes."},
       {"Ty pe", "Meg a"}},
      {"a table on a page with a bulleted list keeps its rows and header",
       {lines_from(72, 740, PROSE) + line_at(72, 680, "\xb7") + line_at(84, 680, "the first point of the list") + line_at(72, 668, "\xb7") +
            line_at(84, 668, "the second point of the list") + line_at(72, 640, "Region") + line_at(200, 640, "Units") +
            line_at(300, 640, "Revenue") + line_at(72, 628, "North") + line_at(200, 628, "120") + line_at(300, 628, "4,300") +
            line_at(72, 616, "South") + line_at(200, 616, "85") + line_at(300, 616, "2,950") + line_at(72, 604, "East") +
            line_at(200, 604, "240") + line_at(300, 604, "8,125")},
       {"| Region | Units | Revenue |", "| North | 120 | 4,300 |", "| East | 240 | 8,125 |"},
       {"Region Units Revenue"}},
  };
  expect_cases(cases);
}

// The same rows must give the same table whether drawn as one array or as a string with widened
// word spacing. `North 120` is barred because it is what appears when a cell gap is taken for a
// space. The two-column tables each have further evidence: a bold header, figures down the last
// column, or a page with nothing else on it. The tag list in the next test, with prose around it
// and none of these, stays as lines.
TEST(PageStructure, AlignedColumnsMakeTablesWithTheirHeaders) {
  // In the groff listing an adjustment of -600 at size 10 is 6 points and reads as one space,
  // -1800 as three, and the line that starts 24 points in from 72 gets four. In the spreadsheet
  // case a missing version stays an empty cell, `|  | Experimental |`, so that the names do not
  // slide into the first column.
  const Case cases[] = {
      {"a LaTeX table without rules: each row one array, the gaps as adjustments",
       {lines_from(72, 740, PROSE) + rows_from(680, flush_right_table(REVENUE), [](float y, const Cells& row) { return row_as_array(y, row); }) +
        lines_from(72, 600, PROSE)},
       REVENUE_TABLE,
       {"- North", "North 120"}},
      {"a groff tbl table through Ghostscript: word spacing widens the space between two cells",
       {lines_from(72, 740, PROSE) + rows_from(680, flush_right_table(REVENUE), row_with_word_spacing) + lines_from(72, 600, PROSE)},
       REVENUE_TABLE,
       {"- North", "North 120"}},
      {"a spreadsheet page keeps its header row and the cells 2 points apart",
       {calc_page()},
       {"| version | codename | created |", "| --- | --- | --- |", "| 1.1 | Buzz | 1993-08-16 |", "| 2 | Hamm | 1997-06-05 |",
        "| 10 | Buster | 2017-06-17 |", "|  | Experimental | 1993-08-16 |"},
       {"1.1 Buzz", "2 Hamm"}},
      {"two columns under a bold header",
       {lines_from(72, 740, PROSE) + line_at(72, 680, "Code", 10, BOLD) + line_at(150, 680, "Country", 10, BOLD) +
        rows_from(668, {{{72, "AT"}, {150, "Austria"}}, {{72, "BE"}, {150, "Belgium"}}, {{72, "CH"}, {150, "Switzerland"}}}, row_of_spans) +
        lines_from(72, 600, PROSE)},
       {"| Code | Country |", "| --- | --- |", "| AT | Austria |", "| CH | Switzerland |"},
       {"Code Country"}},
      {"two columns with figures down the last",
       {lines_from(72, 740, PROSE) +
        rows_from(680, {{{72, "apples"}, {200, "12"}}, {{72, "pears"}, {200, "7"}}, {{72, "plums"}, {200, "30"}}, {{72, "quinces"}, {200, "4"}}},
                  row_of_spans) +
        lines_from(72, 600, PROSE)},
       {"| apples | 12 |", "| quinces | 4 |"},
       {"apples 12"}},
      {"a page of two columns and nothing else, as a spreadsheet prints",
       {rows_from(740, {{{72, "AT"}, {110, "Austria"}}, {{72, "BE"}, {110, "Belgium"}}, {{72, "CH"}, {110, "Switzerland"}}, {{72, "DE"}, {110, "Germany"}}},
                  row_of_spans)},
       {"| AT | Austria |", "| DE | Germany |"},
       {"AT Austria"}},
      {"a groff listing: fixed-pitch lines with their spaces as adjustments",
       {lines_from(72, 740, PROSE) + "BT /F3 10 Tf 1 0 0 1 72 680 Tm [(int) -600 (main\\(void\\)) -600 ({)] TJ ET\n" +
        "BT /F3 10 Tf 1 0 0 1 96 668 Tm [(return) -600 (0;)] TJ ET\n" + "BT /F3 10 Tf 1 0 0 1 72 656 Tm [(}) -1800 (/*) -600 (end) -600 (*/)] TJ ET\n" +
        lines_from(72, 620, PROSE)},
       {"```\nint main(void) {\n    return 0;\n}   /* end */\n```"},
       {"| int"}},
  };
  expect_cases(cases);
}

// Text that lines up at two or more positions is not enough for a table. Here the alignment comes
// from leaders, numbered code, bold terms, tags, hanging entries and fixed pitch, and each case
// bars the start of a table row it would give if taken for columns.
TEST(PageStructure, ListsAndContentsMakeNoTables) {
  // The numbered listing is in the text face, and its expected spaces follow from the positions at
  // 5 points each, rounded down: `2` ends at 77 and `int` starts at 110, 33 points that give six
  // spaces, and the 15 points before `b` give three. In the bibliography a line at 110 with no
  // label at 72 belongs to the entry above, while a new label starts a new paragraph.
  const Case cases[] = {
      {"a contents page whose page numbers the leader sets apart",
       {line_at(72, 740, "Contents", 18) + rows_from(710, {{{72, "1 Introduction . . . . . . . . . . . ."}, {400, "1"}},
                                                            {{72, "2 Getting started . . . . . . . . . . ."}, {400, "3"}},
                                                            {{72, "3 Reference . . . . . . . . . . . . . ."}, {400, "12"}}},
                                                   [](float y, const Cells& row) { return row_as_array(y, row); }),
        lines_from(72, 700, PROSE)},
       {"- 1 Introduction \u2026 1", "- 3 Reference \u2026 12"},
       {"| 1 Introduction"}},
      {"a listing with numbered lines in the text face, some of them aligned like cells, is a code block",
       {lines_from(72, 740, PROSE) + rows_from(680, {{{72, "1"}, {100, "int f(int a) {"}}, {{72, "2"}, {110, "int"}, {140, "b"}, {160, "= a;"}},
                                                      {{72, "3"}, {110, "int"}, {140, "c"}, {160, "= b;"}},
                                                      {{72, "4"}, {110, "return"}, {160, "c;"}}, {{72, "5"}, {100, "}"}}},
                                               row_of_spans) +
        lines_from(72, 600, PROSE)},
       {"```\n1    int f(int a) {\n2      int   b   = a;\n", "5    }\n```"},
       {"| 2 |", "| int |"}},
      {"a manual page's bold terms with their text on the same line",
       {lines_from(72, 740, PROSE) + line_at(100, 700, "gnu", 10, BOLD) + line_at(136, 700, "GNU tar 1.13.x format") +
        line_at(100, 684, "oldgnu", 10, BOLD) + line_at(136, 684, "GNU format as per tar <= 1.12.") + line_at(100, 668, "ustar", 10, BOLD) +
        line_at(136, 668, "POSIX 1003.1-1988 (ustar) format.") + lines_from(72, 640, PROSE)},
       {"gnu GNU tar 1.13.x format", "ustar POSIX 1003.1-1988 (ustar) format."},
       {"| gnu |", "| ustar |"}},
      {"tags with their text after a tab, one a line, as a manual page lists a field's letters",
       {lines_from(72, 740, PROSE) +
        rows_from(680, {{{72, "f"}, {108, "Regular file"}}, {{72, "d"}, {108, "Directory"}}, {{72, "l"}, {108, "Symbolic link"}}, {{72, "c"}, {108, "Character device"}}},
                  row_of_spans) +
        lines_from(72, 620, PROSE)},
       {"f Regular file\n\nd Directory\n\nl Symbolic link\n\nc Character device"},
       {"| f |", "| d |"}},
      {"a bibliography: each label with its entry, the entry's lines hanging under its first",
       {lines_from(72, 740, PROSE) + line_at(72, 680, "[PB61]") + line_at(110, 680, "W.W. Peterson and D.T. Brown. Cyclic codes for error detection.") +
        line_at(110, 668, "In IRE(1), volume 49, pages 228-235, January 1961.") + line_at(72, 656, "[Per83]") +
        line_at(110, 656, "Aram Perez. Byte-wise CRC calculations. IEEE Micro, 3(3):40-50,") + line_at(110, 644, "1983.") +
        line_at(72, 632, "[Sar88]") + line_at(110, 632, "Dilip V. Sarwate. Computation of cyclic redundancy checks via table") +
        line_at(110, 620, "look-up. Commun. ACM, 31(8):1008-1013, 1988.")},
       {"[PB61] W.W. Peterson and D.T. Brown. Cyclic codes for error detection. In IRE(1), volume 49, pages 228-235, January 1961.\n\n"
        "[Per83] Aram Perez. Byte-wise CRC calculations. IEEE Micro, 3(3):40-50, 1983.\n\n[Sar88] Dilip V. Sarwate."},
       {"| [PB61] |", "| [Per83] |"}},
      {"a fixed-pitch listing of aligned numbers stays a listing",
       {lines_from(72, 740, PROSE) + rows_from(680, {{{72, "Flag"}, {150, "usage"}, {250, "size"}}, {{72, "-1"}, {150, "1200k"}, {250, "914704"}},
                                                      {{72, "-2"}, {150, "2000k"}, {250, "877703"}}},
                                               [](float y, const Cells& row) {
                                                 // Draws spans as `row_of_spans` does, but in
                                                 // Courier, which that function cannot choose; three
                                                 // aligned columns in a fixed-pitch face must still
                                                 // read as a listing.
                                                 std::string content;
                                                 for (const auto& [x, text] : row) content += line_at(x, y, text, 10, MONOSPACE);
                                                 return content;
                                               })},
       {"```\nFlag"},
       {"| Flag"}},
  };
  expect_cases(cases);
}

// Two functions are checked on the same pair: whether the text after a break belongs to the
// paragraph before it, and how the two are joined. `join_continued` does not decide the first
// question: pairs that do not continue are still joined, with a space.
TEST(PageStructure, ParagraphsContinueAcrossBreaks) {
  const struct {
    std::string previous, next;
    // A full stop or question mark ends the paragraph even before a lower-case word. With no
    // closing mark a capital also ends it, but after a comma or a hyphen it does not.
    bool continues;
    // A hyphen at the end is dropped before a lower-case word, `para-` and `graph` giving
    // `paragraph`, but kept with a space before a capital, as in `self- Contained`.
    std::string joined;
  } cases[] = {
      {"a word cut by a hyphen at the line's end, para-", "graph goes on", true, "a word cut by a hyphen at the line's end, paragraph goes on"},
      {"a sentence that goes on", "over the break.", true, "a sentence that goes on over the break."},
      {"a list of things,", "Capitalised after a comma", true, "a list of things, Capitalised after a comma"},
      {"A sentence ends here.", "another begins", false, "A sentence ends here. another begins"},
      {"A question?", "no", false, "A question? no"},
      {"A name in capitals", "Begins the next", false, "A name in capitals Begins the next"},
      {"a compound self-", "Contained word", true, "a compound self- Contained word"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(continues_paragraph(test.previous, test.next), test.continues) << test.previous << " | " << test.next;
    EXPECT_EQ(join_continued(test.previous, test.next), test.joined) << test.previous << " | " << test.next;
  }
}

}  // namespace
}  // namespace veltrane
