/*
 * Runs small Markdown snippets through the export and compares a text summary of the resulting
 * body, one line per paragraph, with an expected string. Both tests loop over named cases with
 * non-fatal checks, so one mismatch is reported under its name and the rest still run. The alert
 * test then looks into the document XML itself for the shading.
 */
#include "ferlune/markdown_to_docx.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "support/markdown_export.hpp"

namespace ferlune::testing {
namespace {

// Neighbouring fences stay separate paragraphs, while the lines within one block share a paragraph
// and are parted by [BR]. In the math case the note is defined, so `[^1]` stays text because of
// the fence and not because its note is absent.
TEST(MarkdownToDocx, CodeBlocksStayOneParagraphEach) {
  const std::vector<BodyCase> cases = {
      {"three fences in a row", "```\na\n```\n\n```js\nb\n```\n\n~~~\nc\n~~~",
       "CodeBlock [cz20:a]\nCodeBlock [cz20:b]\nCodeBlock [cz20:c]"},
      {"an indented block", "    x\n    y", "CodeBlock [cz20:x][BR][cz20:y]"},
      {"a block in a quote", "> ```\n> q\n> ```", "CodeBlock ind720 [cz20:q]"},
      {"math in code stays as written", "```\n$x$ and [^1]\n```\n\n[^1]: note", "CodeBlock [cz20:$x$ and [^1]]"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.markdown), c.expected) << c.name;
}

// A marker counts only in capitals, with a known kind and at the very start of the quote. The last
// three cases break one of these conditions each and fall back to Quote with the marker kept as
// text. Indents add up: a first-level list item (720) inside an alert (720) stands at 1440.
TEST(MarkdownToDocx, AlertsAreShadedBlocksWithTheirTitle) {
  const std::vector<BodyCase> cases = {
      {"note", "> [!NOTE]\n> Read this.", "AlertTitle |1F6FEB ind720 [b#1F6FEB:Note]\nAlert |1F6FEB ind720 [Read this.]"},
      {"tip", "> [!TIP]\n> t", "AlertTitle |238636 ind720 [b#238636:Tip]\nAlert |238636 ind720 [t]"},
      {"important", "> [!IMPORTANT]\n> t", "AlertTitle |8957E5 ind720 [b#8957E5:Important]\nAlert |8957E5 ind720 [t]"},
      {"warning", "> [!WARNING]\n> t", "AlertTitle |D29922 ind720 [b#D29922:Warning]\nAlert |D29922 ind720 [t]"},
      {"caution", "> [!CAUTION]\n> t", "AlertTitle |DA3633 ind720 [b#DA3633:Caution]\nAlert |DA3633 ind720 [t]"},
      {"text on the marker's line", "> [!NOTE] Same line", "AlertTitle |1F6FEB ind720 [b#1F6FEB:Note]\nAlert |1F6FEB ind720 [Same line]"},
      {"the marker alone, then paragraphs", "> [!NOTE]\n>\n> one\n>\n> two",
       "AlertTitle |1F6FEB ind720 [b#1F6FEB:Note]\nAlert |1F6FEB ind720 [one]\nAlert |1F6FEB ind720 [two]"},
      {"a list in an alert", "> [!TIP]\n> - a", "AlertTitle |238636 ind720 [b#238636:Tip]\nListParagraph list1.0 |238636 ind1440 [a]"},
      {"lower case is a quote", "> [!note]\n> t", "Quote |5B6ABF ind720 [[!note]][ ][t]"},
      {"an unknown kind is a quote", "> [!HINT]\n> t", "Quote |5B6ABF ind720 [[!HINT]][ ][t]"},
      {"the marker later is a quote", "> first\n>\n> [!NOTE]", "Quote |5B6ABF ind720 [first]\nQuote |5B6ABF ind720 [[!NOTE]]"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.markdown), c.expected) << c.name;
  // The query returns the first shading in document order. If there were none, pugixml would give
  // an empty value, so the comparison below fails rather than crashes.
  const auto shading = export_ok("> [!NOTE]\n> x").document.select_node("//w:p/w:pPr/w:shd");
  EXPECT_STREQ(shading.node().attribute("w:fill").value(), "F3F2EF");
}

}  // namespace
}  // namespace ferlune::testing
