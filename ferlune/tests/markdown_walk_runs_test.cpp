/*
 * Checks how inline HTML tags and emoji short names end up in runs, by comparing body summaries.
 * The signs before the colon are the run's formatting, so `[i^:b]` is an italic, raised b.
 */
#include "ferlune/markdown_to_docx.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "support/markdown_export.hpp"

namespace ferlune::testing {
namespace {

// Nested formatting adds up. A closing tag that nothing opened is dropped, yet it still parts the
// text into two runs.
TEST(MarkdownToDocx, InlineTagsThePreviewShowsAreFormatting) {
  const std::vector<BodyCase> cases = {
      {"subscript", "H<sub>2</sub>O", "[H][_:2][O]"},
      {"superscript", "x<sup>2</sup>", "[x][^:2]"},
      {"nested in emphasis", "*a<sup>b</sup>*", "[i:a][i^:b]"},
      {"strong and em tags", "<strong>s</strong> <em>e</em>", "[b:s][ ][i:e]"},
      {"struck tags", "<del>d</del><s>s</s>", "[s:d][s:s]"},
      {"keyboard keys as code", "<kbd>Ctrl</kbd>", "[c:Ctrl]"},
      {"a line break tag", "a<br>b", "[a][BR][b]"},
      {"a stray closing tag", "a</sub>b", "[a][b]"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.markdown), c.expected) << c.name;
}

// Only known names are replaced, so `:30:` in a time stays. A heading's bookmark is built from the
// short name, h1_go_tada, and not from the emoji shown.
TEST(MarkdownToDocx, EmojiShortNamesBecomeEmoji) {
  const std::vector<BodyCase> cases = {
      {"one name", "Launch :rocket:", "[Launch 🚀]"},
      {"names with signs and digits", ":+1: :100:", "[👍 💯]"},
      {"an unknown name stays", ":not_an_emoji: :smile:", "[:not_an_emoji: 😄]"},
      {"a time is no name", "at 10:30:45", "[at 10:30:45]"},
      {"in a heading", "# Go :tada:", "Heading1 @h1_go_tada [Go 🎉]"},
      {"not in code", "`:rocket:`", "[c::rocket:]"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.markdown), c.expected) << c.name;
}

}  // namespace
}  // namespace ferlune::testing
