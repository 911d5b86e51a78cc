/*
 * Checks that delimiter cells shorter than three characters are filled up with dashes, and that
 * text which merely resembles a delimiter row comes back unchanged.
 */
#include "table_delimiters.hpp"

#include <gtest/gtest.h>

namespace ferlune {
namespace {

TEST(TableDelimiters, ShortCellsAreWidenedOnlyWhereATableCanStart) {
  struct Case {
    const char* name;
    std::string markdown;
    std::string expected;
  };
  // Colons count towards the three characters, so "-:" becomes "--:" while ":-:" stays. A "|-|"
  // below a finished delimiter row is body text, until a blank line ends the table and a new one
  // can start.
  const std::vector<Case> cases = {
      {"one dash", "|a|b|\n|-|-|\n", "|a|b|\n|---|---|\n"},
      {"colons kept", "a|b|c\n:-|-:|:-:", "a|b|c\n:--|--:|:-:"},
      {"blanks kept", "| a |\n| - |", "| a |\n| --- |"},
      {"CRLF kept", "|a|\r\n|-|\r\nx", "|a|\r\n|---|\r\nx"},
      {"long enough", "|a|\n|---|", "|a|\n|---|"},
      {"no header row", "\n|-|", "\n|-|"},
      {"header without a bar", "text\n|-|", "text\n|-|"},
      {"not a delimiter row", "|a|\n|-x|", "|a|\n|-x|"},
      {"list item", "|a|\n- b |", "|a|\n- b |"},
      {"fenced code", "```\n|a|\n|-|\n```", "```\n|a|\n|-|\n```"},
      {"indented code", "    |a|\n    |-|", "    |a|\n    |-|"},
      {"body row of dashes", "|a|\n|---|\n|-|", "|a|\n|---|\n|-|"},
      {"second table after a blank line", "|a|\n|---|\n\n|b|\n|-|", "|a|\n|---|\n\n|b|\n|---|"},
      {"block quote", "> |a|\n> |-|", "> |a|\n> |---|"},
  };
  for (const auto& c : cases) EXPECT_EQ(widen_short_table_delimiters(c.markdown), c.expected) << c.name;
}

}  // namespace
}  // namespace ferlune
