#include <gtest/gtest.h>

#include "tovrel/markdown_writer.hpp"

namespace tovrel {
namespace {

TEST(EscapeTableCell, Table) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"a|b", "a\\|b"},
      // Backslashes are doubled before bars are escaped.
      {"\\|", "\\\\\\|"},
      {"x\r\ny", "x<br>y"},
      {"x\ny", "x<br>y"},
      {"x\ry", "xy"},
      {"x\n\r\ny", "x<br><br>y"},
      {" *kept* _as_ is ", " *kept* _as_ is "},
  };
  for (const auto& [cell, expected] : cases) EXPECT_EQ(escape_table_cell(cell), expected) << cell;
}

TEST(RenderTable, HeaderSeparatorAndRows) {
  EXPECT_EQ(render_table({"a", "b"}, {{"c"}}), "| a | b |\n|---|---|\n| c |  |\n");
  EXPECT_EQ(render_table({"a"}, {{"1", "dropped"}, {}}), "| a |\n|---|\n| 1 |\n|  |\n");
  EXPECT_EQ(render_table({"p|q"}, {{"x\ny"}}), "| p\\|q |\n|---|\n| x<br>y |\n");
}

TEST(RenderTable, EmptyHeaderGivesNothingEvenWithRows) {
  EXPECT_EQ(render_table({}, {{"a", "b"}}), "");
  EXPECT_EQ(render_plain_table({}, {{"a", "b"}}), "");
}

TEST(RenderPlainTable, TabSeparatedToTheHeaderWidthUnescaped) {
  EXPECT_EQ(render_plain_table({"a", "b"}, {{"1"}, {"2", "3", "dropped"}, {"x|y", " z "}}),
            "a\tb\n1\t\n2\t3\nx|y\t z \n");
}

TEST(RenderRuns, Table) {
  struct Case {
    std::string_view name;
    std::vector<TextRun> runs;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, ""},
      {"plain bold plain", {{"Hello ", false, false}, {"world", true, false}, {"!", false, false}},
       "Hello **world**!"},
      {"bold runs group", {{"a", true, false}, {" ", true, false}, {"b", true, false}}, "**a b**"},
      {"bold then italic",
       {{" a", true, false}, {"b", false, true}},
       " **a***b*"},
      {"bold blank disappears", {{"a", false, false}, {" ", true, false}, {"b", false, false}}, "ab"},
      {"bold italic keeps blanks outside", {{" x ", true, true}}, " ***x*** "},
      {"bold then bold italic never nest", {{"a", true, false}, {"b", true, true}}, "**a*****b***"},
      {"markdown characters unescaped", {{"*_#", false, false}, {"a_b", false, true}}, "*_#*a_b*"},
      {"unicode blanks stay outside", {{"\u00A0x\u3000", true, false}}, "\u00A0**x**\u3000"},
      {"plain white space unchanged", {{"  a  ", false, false}}, "  a  "},
  };
  for (const Case& c : cases) EXPECT_EQ(render_runs(c.runs), c.expected) << c.name;
}

TEST(RunsPlainText, JoinsTextsIgnoringFormatting) {
  EXPECT_EQ(runs_plain_text({{"a ", true, false}, {"b", false, true}, {" c", false, false}}), "a b c");
  EXPECT_EQ(runs_plain_text({}), "");
}

TEST(CodeFence, LongerThanAnyBacktickRunAtALineStart) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"", "```"},
      {"plain", "```"},
      {"a ``` b", "```"},
      {"``", "```"},
      {"```", "````"},
      {"x\n   ````y", "`````"},
      {"x\n    ````", "```"},  // four spaces make it code, not a fence
  };
  for (const auto& [content, fence] : cases) EXPECT_EQ(code_fence(content), fence) << content;
  EXPECT_EQ(fenced_code_block("sh", "a\n```\nb"), "````sh\na\n```\nb\n````");
}

}  // namespace
}  // namespace tovrel
