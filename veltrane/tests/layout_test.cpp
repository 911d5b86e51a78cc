/*
 * Layout is tested step by step on spans made by hand: font sizes are counted, spans are grouped
 * into lines, pages are split into columns, and lines are gathered into paragraphs. Each step
 * takes the previous one's output, but the helpers build that input directly, so a failure points
 * at one step. Coordinates are in points with y growing upwards, so a larger y comes earlier in
 * reading order. Many cases sit just on either side of a threshold, and changing their numbers
 * slightly changes what they prove.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

#include "veltrane/layout.hpp"
#include "veltrane/log.hpp"

namespace veltrane {
namespace {

// A width of 0 stands for a span of unknown width, for which the spacing between spans follows a
// different rule.
TextSpan span(std::string text, float x, float y, float size = 10, float width = 0) {
  TextSpan made = make_text_span(std::move(text), x, y, size, "Times-Roman");
  made.width = width;
  return made;
}

// Sizes have to be recorded first, since the body size and the heading sizes are worked out from
// the finished histogram.
FontSizeStats stats_of(const std::vector<float>& sizes) {
  FontSizeStats stats;
  for (const float size : sizes) record_font_size(stats, size);
  compute_body_font_size(stats);
  return stats;
}

TEST(FontStatistics, BodyAndHeadingSizes) {
  const FontSizeStats empty = stats_of({});
  // With nothing recorded the body size falls back to 12 points.
  EXPECT_EQ(empty.body_size, 12.0f);
  EXPECT_TRUE(empty.heading_sizes.empty());

  const FontSizeStats stats = stats_of({10, 10, 10, 11.4f, 10.5f, 24, 9, std::nanf("")});
  EXPECT_EQ(stats.body_size, 10.0f);
  EXPECT_EQ(stats.heading_sizes, (std::vector<float>{24.0f, 11.4f}));  // 10.5 is not above 10.5
  EXPECT_EQ(stats.histogram.at(0), 1u);                                 // NaN counts as size 0
  // The histogram's keys are 32-bit integers. A size too large for one is held at the maximum, as
  // converting it directly would be undefined.
  EXPECT_EQ(stats_of({1e30f}).histogram.count(std::numeric_limits<std::int32_t>::max()), 1u);
  EXPECT_EQ(stats_of({12, 14, 12, 14}).body_size, 12.0f);  // a tie goes to the smaller size
}

// With a body of 10, a line of 11.4 is no heading even though that size is listed, while 11.5 is
// one. The level is the position in the list: 12 is third of 24, 18, 12. A near miss still
// matches, so 23.5 counts as 24, but 16 is too far from 18 and gets level 5, as does an empty
// list. The eighth size is capped at level 6.
TEST(FontStatistics, HeadingLinesAndLevels) {
  const struct {
    std::vector<float> heading_sizes;
    float line_size;
    bool heading;
    std::uint8_t level;
  } cases[] = {
      {{11.4f}, 11.4f, false, 0}, {{24, 18, 12}, 12, true, 3}, {{24, 18}, 16, true, 5}, {{24, 18}, 23.5f, true, 1},
      {{20, 19, 18, 17, 16, 15, 14, 13}, 13, true, 6}, {{}, 11.5f, true, 5},
  };
  for (const auto& item : cases) {
    // The statistics are filled in by hand, so the lists need not be ones that the counting step
    // would produce.
    FontSizeStats stats;
    stats.body_size = 10;
    stats.heading_sizes = item.heading_sizes;
    std::vector<TextLine> lines = {build_text_line({span("t", 0, 0, item.line_size)})};
    classify_heading_lines(lines, stats);
    EXPECT_EQ(lines[0].heading, item.heading) << item.line_size;
    EXPECT_EQ(lines[0].heading_level, item.level) << item.line_size;
  }
}

std::vector<std::string> line_texts(const std::vector<TextLine>& lines) {
  std::vector<std::string> texts;
  for (const TextLine& line : lines) texts.push_back(join_line_spans(line.spans));
  return texts;
}

TEST(Lines, SpansJoinWithinThreeTenthsOfTheirSize) {
  // The distance is measured from the line's first span, a at y 100. b is 3 below and joins at
  // exactly 0.3 x 10; c is 3.1 below and starts a new line, although it is only 0.1 below b.
  const auto lines = group_spans_into_lines({span("b", 50, 97, 10), span("a", 10, 100, 10), span("c", 10, 96.9f, 10),
                                             span("d", 0, 99.5f, 10)});
  EXPECT_EQ(line_texts(lines), (std::vector<std::string>{"d a b", "c"}));
  EXPECT_EQ(lines[0].y, 99.5f);  // the leftmost span's
  EXPECT_EQ(lines[0].x, 0);
  EXPECT_TRUE(group_spans_into_lines({}).empty());
}

// A script must be smaller than its line, close to it in height and within reach of its width. In
// the case of two lines, k at y 685.5 is 2.5 from the second line and 14.5 from the first. In the
// last case m ends at x 80 but N-1-k begins at 86.5, so the scripts already joined have to widen
// the line for the next one.
TEST(Lines, RaisedAndLoweredSmallerTextJoinsItsLine) {
  const struct {
    std::string name;
    std::vector<TextSpan> spans;
    std::vector<std::string> lines;
  } cases[] = {
      {"a superscript and a subscript", {span("x", 72, 700, 10, 5), span("2", 77, 703.5f, 7, 3.5f), span("+ a", 82, 700, 10, 15),
                                         span("i", 97, 698, 7, 2), span("= 1", 101, 700, 10, 15)},
       {"x2 + ai = 1"}},
      {"each to the nearer line", {span("first line", 72, 700, 10, 50), span("n", 122, 703, 7, 4), span("second line", 72, 688, 10, 55),
                                   span("k", 127, 685.5f, 7, 4)},
       {"first linen", "second linek"}},
      {"small print on a line of its own stays one", {span("body text", 72, 700, 10, 45), span("a note below", 72, 690, 7, 40)},
       {"body text", "a note below"}},
      {"small text beyond the line's width is no script of it", {span("short", 72, 700, 10, 25), span("aside", 300, 704, 7, 20)},
       {"aside", "short"}},
      {"a power running on past the formula's last sign", {span("m", 72, 700, 10, 8), span("k", 80, 696, 7, 3), span("2", 83, 704.5f, 7, 3.5f),
                                                          span("N-1-k", 86.5f, 704.5f, 7, 16)},
       {"mk2N-1-k"}},
  };
  for (const auto& test : cases) {
    std::vector<std::string> texts;
    // Lines come out from top to bottom, which is why "aside" at y 704 precedes "short" at y 700.
    for (const TextLine& line : group_spans_into_lines(test.spans)) texts.push_back(join_line_spans(line.spans));
    EXPECT_EQ(texts, test.lines) << test.name;
  }
}

TEST(Lines, FontSizeWeightedByTextBytes) {
  // Three bytes at 10 and one at 14 give (30 + 14) / 4 = 11.
  EXPECT_FLOAT_EQ(build_text_line({span("abc", 0, 0, 10), span("d", 20, 0, 14)}).font_size, 11);
  // Without text the weights add up to zero, and the first span's size is used instead of dividing
  // by it.
  EXPECT_FLOAT_EQ(build_text_line({span("", 0, 0, 9), span("", 20, 0, 14)}).font_size, 9);
}

// Between two Chinese characters even a gap of 50 adds no space, but Korean puts spaces between
// words and gets one, as does Latin text beside Chinese. A space already at the edge of either
// span, a no-break space included, is not doubled.
TEST(Lines, SpacesBetweenSpans) {
  const struct {
    std::vector<TextSpan> spans;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{span("one", 0, 0)}, "one"},
      {{span("a", 0, 0, 10), span("b", 1.01f, 0, 10)}, "a b"},         // width 0: a space past 0.1 x the size
      {{span("a", 0, 0, 10), span("b", 1, 0, 10)}, "ab"},
      {{span("ab", 0, 0, 10, 10), span("cd", 11.01f, 0, 10, 10)}, "ab cd"},  // past 0.2 x (10 / 2 characters)
      {{span("ab", 0, 0, 10, 10), span("cd", 11, 0, 10, 10)}, "abcd"},
      {{span("a ", 0, 0), span("b", 50, 0)}, "a b"},
      {{span("a", 0, 0), span("\u00A0b", 50, 0)}, "a\u00A0b"},
      {{span("\u4E2D", 0, 0), span("\u6587", 50, 0)}, "\u4E2D\u6587"},
      {{span("a", 0, 0), span("\u6587", 50, 0)}, "a \u6587"},
      {{span("\uD55C", 0, 0), span("\uAE00", 50, 0)}, "\uD55C \uAE00"},
  };
  for (const auto& item : cases) EXPECT_EQ(join_line_spans(item.spans), item.text);
}

// Rows of a left and a right span, 12 points apart from y = 700 down. The left spans begin at
// x 0; the right ones begin after `empty_bins` empty 3-point bins.
std::vector<TextSpan> two_column_page(int rows, int empty_bins, float right_width, int right_rows = -1,
                                      float left_width = 150) {
  std::vector<TextSpan> spans;
  // A left span of 150 points ends in bin 50, so four empty bins are 51 to 54 and the right column
  // begins at 3 x 55 = 165. With three it begins at 162.
  const float right_x = 3.0f * (std::floor(left_width / 3) + 1 + static_cast<float>(empty_bins));
  for (int row = 0; row < rows; ++row) {
    const float y = 700 - 12.0f * static_cast<float>(row);
    spans.push_back(span("left " + std::to_string(row), 0, y, 10, left_width));
    // A negative `right_rows` puts a right span in each row; otherwise only the topmost rows have
    // one.
    if (right_rows < 0 || row < right_rows) spans.push_back(span("right " + std::to_string(row), right_x, y, 10, right_width));
  }
  return spans;
}

TEST(Columns, WhenThePageSplitsInTwo) {
  const struct {
    std::string name;
    std::vector<TextSpan> spans;
    std::size_t columns;
  } cases[] = {
      {"a gap of four empty bins (12 points)", two_column_page(10, 4, 150), 2},
      {"a gap of three empty bins (9 points) is no candidate", two_column_page(10, 3, 150), 1},
      {"content narrower than 250 points", {span("a", 0, 700, 10, 100), span("b", 149.9f, 700, 10, 100)}, 1},
      // Left spans to x 180: the gap is bins 61 to 64, the split at 189, the right spans from 195.
      {"a right column of exactly 80 points", two_column_page(10, 4, 80 - 6, -1, 180), 2},
      {"a right column of 79.9 points", two_column_page(10, 4, 79.9f - 6, -1, 180), 1},
      {"60 spans need 6 on each side", two_column_page(55, 4, 150, 6), 2},
      {"60 spans with 5 on one side", two_column_page(56, 4, 150, 4), 1},
      {"columns of fewer than five lines", two_column_page(4, 4, 150), 1},
      {"columns of short cells are a table, not prose", two_column_page(10, 70, 30, -1, 30), 1},
  };
  for (const auto& item : cases) EXPECT_EQ(find_columns(item.spans).size(), item.columns) << item.name;
}

std::vector<TextSpan> with_spans(std::vector<TextSpan> spans, const std::vector<TextSpan>& more) {
  spans.insert(spans.end(), more.begin(), more.end());
  return spans;
}

TEST(Columns, AFewLinesAcrossTheGapDoNotHideIt) {
  // 12 rows and 2 more lines: a sixth of 14 lines is 2, so two lines across the gap are noise.
  const std::vector<TextSpan> title = {span("A title across both columns", 40, 760, 14, 260)};
  // This number covers x 158 to 162, inside the gap from 153 to 165, so it would hide the gap if
  // one line were enough to do so.
  const std::vector<TextSpan> page_number = {span("-3-", 158, 40, 10, 4)};
  EXPECT_EQ(find_columns(with_spans(with_spans(two_column_page(12, 4, 150), title), page_number)).size(), 2u);
  // Together with the title these make three lines across the gap out of 15, more than a sixth,
  // and the page stays one column.
  const std::vector<TextSpan> crossing = {span("x", 100, 20, 10, 200), span("y", 100, 8, 10, 200)};
  EXPECT_EQ(find_columns(with_spans(with_spans(two_column_page(12, 4, 150), title), crossing)).size(), 1u);
}

TEST(Columns, TheLeftColumnIsReadBeforeTheRight) {
  std::vector<TextSpan> spans = two_column_page(6, 4, 150);
  // This span lies above all the rows, so reading purely by height would put it first. It has to
  // wait until the left column is finished.
  spans.push_back(span("right top", 165, 760, 10, 150));
  const std::vector<std::string> texts = line_texts(detect_columns(spans));
  ASSERT_EQ(texts.size(), 13u);
  EXPECT_EQ(texts[0], "left 0");
  EXPECT_EQ(texts[5], "left 5");
  EXPECT_EQ(texts[6], "right top");
  EXPECT_EQ(texts[12], "right 5");
  const std::vector<Column> columns = find_columns(spans);
  // The outer edges lie 10 points beyond the text: 0 - 10 on the left and 165 + 150 + 10 on the
  // right. The columns meet at 159, the middle of the gap from 153 to 165.
  EXPECT_FLOAT_EQ(columns[0].left, -10);
  EXPECT_FLOAT_EQ(columns[0].right, 159);
  EXPECT_FLOAT_EQ(columns[1].right, 325);
}

TEST(Columns, OnePageColumnInterleavesNothingAndLogsItsDecision) {
  std::vector<std::string> logged;
  set_log_sink([&](LogLevel, std::string_view target, std::string_view message) {
    if (target == "veltrane::parser::layout") logged.emplace_back(message);
  });
  const auto lines = detect_columns({span("a", 0, 700, 10, 100), span("b", 0, 690, 10, 100)});
  // The sink refers to the local `logged`, so it has to be removed before the test returns.
  set_log_sink(nullptr);
  EXPECT_EQ(line_texts(lines), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(logged, (std::vector<std::string>{"Detected 1 columns", "  Column 0: left=-10.0, right=110.0"}));
  EXPECT_TRUE(detect_columns({}).empty());
}

TEST(Columns, AbsurdCoordinatesAreOneColumn) {
  // The content is about 2e30 points wide. Divided into 3-point bins, that is more than an integer
  // can count or memory can hold, so such a page has to be given up as one column before bins are
  // set up.
  EXPECT_EQ(find_columns({span("a", -1e30f, 0, 10, 1), span("b", 1e30f, 0, 10, 1)}).size(), 1u);
}

// Heading and level are set directly, which keeps the paragraph tests independent of how headings
// are recognised.
TextLine line_at(std::string text, float x, float y, float size = 10, bool heading = false, std::uint8_t level = 0) {
  TextLine line = build_text_line({span(std::move(text), x, y, size)});
  line.heading = heading;
  line.heading_level = level;
  return line;
}

// Writes each block as its type, level and line texts, such as "Heading2: H", so that a failure
// shows the whole grouping at once.
std::vector<std::string> block_summary(const std::vector<LayoutBlock>& blocks) {
  std::vector<std::string> summary;
  for (const LayoutBlock& block : blocks) {
    std::string text = std::string(block_type_name(block.block_type)) + std::to_string(block.heading_level) + ":";
    for (const TextLine& line : block.lines) text += " " + join_line_spans(line.spans);
    summary.push_back(text);
  }
  return summary;
}

// The gaps in the spacing case are 12, 12, 36 and 12, so the typical one is 12 and only 36 exceeds
// 1.5 x 12 = 18. The other limits are exclusive: a size step from 10 to 11 and an indent of
// exactly 20 stay in the block, while steps of 1.5 and 20.5 begin a new one. A single line has no
// spacing to measure and still has to give a block.
TEST(Paragraphs, BlocksBreakOnHeadingsGapsSizesAndIndents) {
  const struct {
    std::string name;
    std::vector<TextLine> lines;
    std::vector<std::string> blocks;
  } cases[] = {
      {"no lines", {}, {}},
      {"a heading between paragraph lines stands alone",
       {line_at("a", 0, 700), line_at("H", 0, 688, 10, true, 2), line_at("b", 0, 676)},
       {"Paragraph0: a", "Heading2: H", "Paragraph0: b"}},
      {"a gap over 1.5 times the typical spacing",
       {line_at("a", 0, 700), line_at("b", 0, 688), line_at("c", 0, 676), line_at("d", 0, 640), line_at("e", 0, 628)},
       {"Paragraph0: a b c", "Paragraph0: d e"}},
      {"a font size change over one point",
       {line_at("a", 0, 700), line_at("b", 0, 688, 11), line_at("c", 0, 676, 12.5f)},
       {"Paragraph0: a b", "Paragraph0: c"}},
      {"an indent change over 20 points",
       {line_at("a", 0, 700), line_at("b", 20, 688), line_at("c", 40.5f, 676)},
       {"Paragraph0: a b", "Paragraph0: c"}},
      {"one line", {line_at("only", 0, 0)}, {"Paragraph0: only"}},
  };
  for (const auto& item : cases) EXPECT_EQ(block_summary(group_lines_into_paragraphs(item.lines)), item.blocks) << item.name;
}

}  // namespace
}  // namespace veltrane
