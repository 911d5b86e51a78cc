/*
 * Feeds hand-placed text spans to detect_tables and checks the regions it finds, the span indexes
 * it consumes and the cells build_table makes of a region. Helpers lay out words at known
 * positions and flatten a table back into strings for comparison. Since a rejected layout shows up
 * only as an empty region list, several tests also capture the log to see which rule turned it
 * down. Two tests skip detection and call the column clustering or the table building directly.
 */
#include <gtest/gtest.h>

#include "veltrane/log.hpp"
#include "veltrane/tables.hpp"

namespace veltrane {
namespace {

// The width is set explicitly, so the right edge is simply x plus width: a default word at 350
// ends at 370, whatever its text.
TextSpan word(std::string text, float x, float y, float width = 20) {
  TextSpan made = make_text_span(std::move(text), x, y, 10, "Helvetica");
  made.width = width;
  return made;
}

// Rows 14 points apart from y 700 down, each a list of (x, text) cells.
std::vector<TextSpan> rows_of(const std::vector<std::vector<std::pair<float, std::string>>>& rows) {
  // Spans come out row by row in the order listed, so a test can work out a span's index when it
  // checks what was consumed.
  std::vector<TextSpan> spans;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    for (const auto& [x, text] : rows[row]) spans.push_back(word(text, x, 700 - 14.0f * static_cast<float>(row)));
  }
  return spans;
}

// Reads only the first inline of the first block: at() throws on a cell without content and get()
// on another kind of inline, so an empty cell must still hold an empty text.
std::string cell_text(const TableCell& cell) { return std::get<InlineText>(cell.content.at(0).inlines.at(0)).text; }

std::vector<std::vector<std::string>> cells_of(const Table& table) {
  std::vector<std::vector<std::string>> texts;
  for (const TableRow& row : table.rows) {
    texts.emplace_back();
    for (const TableCell& cell : row.cells) texts.back().push_back(cell_text(cell));
  }
  return texts;
}

// Collects the detector's messages while it is in scope, so it must be created before the call
// under test. The sink holds this object's address, which is why the destructor takes it out and
// why the object must not be copied or moved.
struct Logged {
  Logged() {
    set_log_sink([this](LogLevel, std::string_view target, std::string_view message) {
      if (target == "veltrane::parser::table_detector") lines.emplace_back(message);
    });
  }
  ~Logged() { set_log_sink(nullptr); }
  bool has(std::string_view line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  std::vector<std::string> lines;
};

const TableDetectorConfig CONFIG;

TEST(TableDetector, ThreeWordRowsMakeATableWithAHeader) {
  const std::vector<TextSpan> spans = rows_of({{{72, "Name"}, {200, "Size"}, {350, "Kind"}}, {{72, "a.txt"}, {200, "12"}, {350, "text"}}});
  Logged logged;
  const TableDetection detection = detect_tables(spans, CONFIG);
  EXPECT_TRUE(logged.has("TableDetector: detected 3 columns at positions: [70.0, 200.0, 350.0]")) << logged.lines.size();
  ASSERT_EQ(detection.regions.size(), 1u);
  const TableRegion& region = detection.regions[0];
  // The first edge is 70 although the words start at 72, while region.left keeps the 72.
  EXPECT_EQ(region.column_edges, (std::vector<float>{70, 200, 350}));
  EXPECT_EQ(region.top, 700);
  EXPECT_EQ(region.bottom, 686);
  EXPECT_EQ(region.left, 72);
  EXPECT_EQ(region.right, 370);
  EXPECT_EQ(detection.consumed.size(), 6u);
  const Table table = build_table(region);
  EXPECT_EQ(cells_of(table), (std::vector<std::vector<std::string>>{{"Name", "Size", "Kind"}, {"a.txt", "12", "text"}}));
  EXPECT_EQ(table.header_rows, 1);
  EXPECT_TRUE(table.rows[0].is_header);
  EXPECT_FALSE(table.rows[1].is_header);
  // Widths are the gaps between edges, the last one reaching to the region's right side: 200 - 70,
  // 350 - 200 and 370 - 350.
  EXPECT_EQ(table.column_widths, (std::vector<float>{130, 150, 20}));
}

TEST(TableDetector, NoTableFromTooLittleOrFromProse) {
  {
    // The inner block ends the capture before the prose check, which needs no log.
    Logged logged;
    EXPECT_TRUE(detect_tables(rows_of({{{72, "a"}, {200, "b"}, {350, "c"}}}), CONFIG).regions.empty());
    EXPECT_TRUE(logged.has("TableDetector: not enough spans (3 < 4)"));
  }
  std::vector<TextSpan> prose;
  // Eight spans are enough in number, but they share one left edge and so offer no second column.
  for (int line = 0; line < 8; ++line) prose.push_back(word("A line of ordinary running text", 72, 700 - 12.0f * line, 400));
  EXPECT_TRUE(detect_tables(prose, CONFIG).regions.empty());
}

TEST(TableDetector, CloseEdgesMerge) {
  std::vector<SpanRow> rows(3);
  // The edge at 110 is absorbed by the one at 100, and the result is 100 rather than the mean of
  // 105; 300 is far enough away to stay.
  for (SpanRow& row : rows) row.spans = {word("a", 100, 0), word("b", 110, 0), word("c", 300, 0)};
  EXPECT_EQ(cluster_column_edges(CONFIG, rows), (std::vector<float>{100, 300}));
}

struct ListCase {
  std::string name;
  std::vector<std::string> first_column;
  std::size_t columns;
  bool table;
};

TEST(TableDetector, ListsAreNoTables) {
  // The same markers can go either way: "1." to "3." make a list beside one more column but a
  // table beside two, whereas bullets stay a list even with three columns. The columns field
  // counts the marker column too.
  const ListCase cases[] = {
      {"bullets", {"\u2022", "\u2022", "\u2022"}, 3, false},
      {"numbers in two columns", {"1.", "2.", "3."}, 2, false},
      {"numbers in three columns", {"1.", "2.", "3."}, 3, true},
      {"letters with a parenthesis", {"a)", "b)", "c)"}, 2, false},
      {"two letters are no marker", {"ab)", "cd)", "ef)"}, 2, true},
      {"a plus sign", {"+12", "+13", "+14"}, 2, false},
      {"a minus sign is no marker", {"-12", "-13", "-14"}, 2, true},
      {"decimals are no marker", {"12.5", "13.5", "14.5"}, 2, true},
  };
  for (const ListCase& item : cases) {
    std::vector<std::vector<std::pair<float, std::string>>> rows;
    for (const std::string& marker : item.first_column) {
      rows.push_back({{72, marker}, {200, "cell"}});
      if (item.columns == 3) rows.back().push_back({350, "more"});
    }
    EXPECT_EQ(detect_tables(rows_of(rows), CONFIG).regions.size(), item.table ? 1u : 0u) << item.name;
  }
}

TEST(TableDetector, TooManyColumns) {
  std::vector<std::pair<float, std::string>> row;
  // The starts run from 72 to 492 in steps of 70, far enough apart not to merge, so the seven
  // columns are one past the limit of 6.
  for (int column = 0; column < 7; ++column) row.push_back({72.0f + 70.0f * static_cast<float>(column), "c"});
  Logged logged;
  EXPECT_TRUE(detect_tables(rows_of({row, row, row}), CONFIG).regions.empty());
  EXPECT_TRUE(logged.has("TableDetector: skipping region \u2014 too many columns (7 > 6)"));
}

TEST(TableDetector, SpanLeftOfEveryColumnGoesToTheNearest) {
  // Built by hand to reach positions outside the edges. "far left" at 10 lies before the first
  // edge, 100, and lands in the first column; "late" at 400 lies beyond the right side, 260, and
  // lands in the last. The first column of that second row is filled with an empty text.
  TableRegion region;
  region.column_edges = {100, 200};
  region.right = 260;
  region.rows = {{{word("far left", 10, 0), word("x", 200, 0)}, 0}, {{word("late", 400, 0)}, 0}};
  EXPECT_EQ(cells_of(build_table(region)), (std::vector<std::vector<std::string>>{{"far left", "x"}, {"", "late"}}));
}

TEST(TableDetector, IdenticalSpansAtOnePlaceConsumeOnlyTheFirst) {
  std::vector<TextSpan> spans = rows_of({{{72, "a"}, {200, "b"}}, {{72, "c"}, {200, "d"}}});
  // The copy gets index 4, after the four table spans. It equals span 0 in text and place, so only
  // the index tells them apart.
  spans.push_back(spans.front());
  const TableDetection detection = detect_tables(spans, CONFIG);
  ASSERT_EQ(detection.regions.size(), 1u);
  EXPECT_TRUE(detection.consumed.contains(0));
  EXPECT_FALSE(detection.consumed.contains(spans.size() - 1));
}

TEST(TableDetector, ProseBesideATableStaysOut) {
  // The rows lie at 700, 686, 672 and 658, so the paragraph at 644 stands just where a next row
  // would. It runs from 72 to 452, across the edge at 200, so its left edge and spacing alone
  // would not keep it out.
  std::vector<TextSpan> spans = rows_of({{{72, "Results"}},
                                         {{72, "Name"}, {200, "Size"}},
                                         {{72, "a.txt"}, {200, "12"}},
                                         {{72, "b.txt"}, {200, "14"}}});
  // A paragraph line from the first edge across the second column, below the table.
  spans.push_back(word("The sizes above are in kilobytes and were measured", 72, 644, 380));
  const TableDetection detection = detect_tables(spans, CONFIG);
  ASSERT_EQ(detection.regions.size(), 1u);
  EXPECT_EQ(cells_of(build_table(detection.regions[0])),
            (std::vector<std::vector<std::string>>{{"Name", "Size"}, {"a.txt", "12"}, {"b.txt", "14"}}));
  EXPECT_FALSE(detection.consumed.contains(0));                 // the single-cell heading row
  EXPECT_FALSE(detection.consumed.contains(spans.size() - 1));  // the paragraph
}

TEST(TableDetector, RegionsOfMostlySingleCellsAreDropped) {
  // Only two of the five rows fill two cells, which is below half. The log check makes sure that
  // this rule, and not another, dropped the region.
  const std::vector<TextSpan> spans = rows_of({{{72, "a"}, {200, "b"}},
                                               {{72, "one"}},
                                               {{72, "two"}},
                                               {{200, "three"}},
                                               {{72, "c"}, {200, "d"}}});
  Logged logged;
  EXPECT_TRUE(detect_tables(spans, CONFIG).regions.empty());
  EXPECT_TRUE(logged.has("TableDetector: skipping region \u2014 fewer than half its rows fill two cells"));
}

}  // namespace
}  // namespace veltrane

namespace veltrane {
namespace {

// Kerned word pieces, as groff writes them: each piece ends where the next begins.
std::vector<TextSpan> pieces(const std::vector<std::string>& texts, float x, float y) {
  std::vector<TextSpan> spans;
  for (const std::string& text : texts) {
    // size() counts bytes, so a letter of two UTF-8 bytes widens its piece by 12 instead of 6. The
    // next x moves by the same amount, so the pieces still touch.
    spans.push_back(word(text, x, y, 6.0f * static_cast<float>(text.size())));
    x += 6.0f * static_cast<float>(text.size());
  }
  return spans;
}

TEST(TableDetector, TouchingPiecesAreOneCellAndProseOfPiecesDoesNotVote) {
  std::vector<TextSpan> spans;
  // The prose pieces start at 110, 146, 206 and 266 on three lines running, so they would line up
  // as four columns if each piece counted as a cell of its own.
  const auto add = [&](std::vector<TextSpan> more) { spans.insert(spans.end(), more.begin(), more.end()); };
  // Three lines of prose in pieces at x 110, then a table whose cells are in pieces.
  for (int line = 0; line < 3; ++line) add(pieces({"The th", "ousand inj", "uries of F", "ortunato"}, 110, 760 - 14.0f * line));
  add(pieces({"V", "IN"}, 72, 700));
  add(pieces({"R", "OBE"}, 200, 700));
  // This row adds its right cell before its left one, yet the cells are expected in column order.
  add(pieces({"Jaune", " p", "\u00E2le"}, 200, 686));
  add(pieces({"P", "eelee"}, 72, 686));
  add(pieces({"Rub", "is"}, 200, 672));
  add(pieces({"Carau"}, 72, 672));
  const TableDetection detection = detect_tables(spans, CONFIG);
  ASSERT_EQ(detection.regions.size(), 1u);
  EXPECT_EQ(cells_of(build_table(detection.regions[0])),
            (std::vector<std::vector<std::string>>{{"VIN", "ROBE"}, {"Peelee", "Jaune p\u00E2le"}, {"Carau", "Rubis"}}));
  // The prose was added first, three lines of four pieces, so it holds indexes 0 to 11.
  EXPECT_EQ(detection.consumed.size(), spans.size() - 12);  // every table piece, no prose piece
  for (std::size_t index = 0; index < 12; ++index) EXPECT_FALSE(detection.consumed.contains(index));
}

TEST(TableDetector, ABulletJoinedWithItsTextIsStillAList) {
  std::vector<TextSpan> spans;
  for (int row = 0; row < 3; ++row) {
    const float y = 700 - 14.0f * static_cast<float>(row);
    spans.push_back(word("\u2022", 72, y, 5));
    // The bullet ends at 77 and this word starts at 78, close enough to join into one cell. The
    // marker must then be recognised at the start of a longer text, not only as a cell of its own.
    spans.push_back(word("item", 78, y, 20));
    spans.push_back(word("cell", 200, y, 20));
  }
  EXPECT_TRUE(detect_tables(spans, CONFIG).regions.empty());
}

// A spreadsheet's header set flush left above numbers set flush right: the header starts left of
// the column's edge and reaches into it, so it is taken by overlap.
TEST(TableDetector, AHeaderOverNumbersSetFlushRightIsTheHeaderRow) {
  // The numbers end together at 96.8 but start at 82.8 or 91.2, and these starts must count as one
  // column. "version" runs from 57.7 to 90, so it begins well left of 82.8 yet reaches past it.
  const std::vector<TextSpan> spans = {
      word("version", 57.7f, 714, 32.3f), word("codename", 125, 714, 47), word("created", 200, 714, 30),
      word("1.1", 82.8f, 700, 14),        word("buzz", 130, 700),          word("1993", 200, 700),
      word("2", 91.2f, 686, 5.6f),        word("hamm", 130, 686),          word("1997", 200, 686),
      word("1.3", 82.8f, 672, 14),        word("bo", 130, 672),            word("1996", 200, 672),
  };
  const TableDetection detection = detect_tables(spans, CONFIG);
  ASSERT_EQ(detection.regions.size(), 1u);
  EXPECT_EQ(cells_of(build_table(detection.regions[0])),
            (std::vector<std::vector<std::string>>{
                {"version", "codename", "created"}, {"1.1", "buzz", "1993"}, {"2", "hamm", "1997"}, {"1.3", "bo", "1996"}}));
  EXPECT_EQ(detection.consumed.size(), spans.size());
}

// A caption above a table, one of its spans over two columns, is no header.
TEST(TableDetector, ACaptionAboveATableIsNoHeader) {
  // "Releases of the" runs from 72 to 172, over the column starts at 72 and 130, so it cannot be
  // the header of a single column. The two rows expected below are the data rows alone.
  const std::vector<TextSpan> spans = {
      word("Releases of the", 72, 714, 100), word("project", 180, 714, 40),
      word("1.1", 72, 700), word("buzz", 130, 700), word("1993", 200, 700),
      word("2.0", 72, 686), word("hamm", 130, 686), word("1997", 200, 686),
  };
  const TableDetection detection = detect_tables(spans, CONFIG);
  ASSERT_EQ(detection.regions.size(), 1u);
  EXPECT_EQ(detection.regions[0].rows.size(), 2u);
}

}  // namespace
}  // namespace veltrane
