/*
 * Runs whole notebooks through the converter and checks the Markdown, plain text, title and
 * warnings. Cells come out in order with a blank line between them: markdown cells as written,
 * code cells fenced with the notebook's language, raw cells fenced without one. A cell of unknown
 * type costs a warning, while broken JSON or a missing cell array fails the whole conversion.
 */
#include <gtest/gtest.h>

#include "support/text_conversion.hpp"
#include "tovrel/tovrel.hpp"

namespace tovrel {
namespace {

using testing::converted;
using testing::expect_failure;

TEST(IpynbConverter, CellsAsMarkdownAndFencedCode) {
  // A source may be one string or an array of pieces, which are joined with nothing between them.
  // The raw cell holds a line of three backticks, so its fence needs four. The empty code cell
  // leaves no fence and no blank line.
  const ConversionResult result = converted(
      R"nb({"metadata":{"kernelspec":{"language":"julia"}},"cells":[
        {"cell_type":"markdown","source":["# Intro\n","text"]},
        {"cell_type":"code","source":"println(1)"},
        {"cell_type":"raw","source":"raw ```\n```"},
        {"cell_type":"code","source":[]},
        {"cell_type":"heading","source":"h"},
        3
      ]})nb",
      "ipynb");
  EXPECT_EQ(result.markdown,
            "# Intro\ntext\n\n```julia\nprintln(1)\n```\n\n````\nraw ```\n```\n````");
  EXPECT_EQ(result.plain_text, "# Intro\ntext\n\nprintln(1)\n\nraw ```\n```");
  EXPECT_EQ(result.title, "Intro");
  ASSERT_EQ(result.warnings.size(), 2U);
  // Cells are counted from zero and the empty one counts too, so the fifth cell is "cell 4".
  EXPECT_EQ(result.warnings[0],
            (ConversionWarning{WarningCode::SkippedElement, "unknown cell type: \"heading\"", "cell 4"}));
  // The bare number 3 is no object and has no type; it is reported with an empty one instead of
  // stopping the conversion.
  EXPECT_EQ(result.warnings[1].message, "unknown cell type: \"\"");
  EXPECT_EQ(result.warnings[1].location, "cell 5");
}

TEST(IpynbConverter, LanguageAndTitle) {
  // The language comes from the kernelspec or language_info and falls back to python. A metadata
  // title goes before a heading. Among headings, "## Two" has the wrong level and "#Three" lacks
  // the blank, so "  # Four  " gives the title, trimmed, while the Markdown keeps its blanks.
  const std::vector<std::tuple<std::string_view, std::string_view, std::optional<std::string>>> cases = {
      {R"nb({"cells":[{"cell_type":"code","source":"print(1)"}]})nb", "```python\nprint(1)\n```",
       std::nullopt},
      {R"nb({"metadata":{"language_info":{"name":"r"}},"cells":[{"cell_type":"code","source":"x"}]})nb",
       "```r\nx\n```", std::nullopt},
      {R"nb({"metadata":{"title":"Meta"},"cells":[{"cell_type":"markdown","source":"# Intro"}]})nb",
       "# Intro", "Meta"},
      {R"nb({"cells":[{"cell_type":"markdown","source":"## Two\n#Three\n  # Four  "}]})nb",
       "## Two\n#Three\n  # Four  ", "Four"},
      {R"nb({"cells":[{"cell_type":"markdown","source":"##x\n#y"}]})nb", "##x\n#y", std::nullopt},
      {R"nb({"cells":[]})nb", "", std::nullopt},
  };
  for (const auto& [notebook, markdown, title] : cases) {
    const ConversionResult result = converted(notebook, "ipynb");
    EXPECT_EQ(result.markdown, markdown) << notebook;
    EXPECT_EQ(result.title, title) << notebook;
  }
}

// Members the conversion does not read are dropped while reading (a 100 MB output took 390 MB);
// they still have to be well-formed JSON.
TEST(IpynbConverter, UnreadMembersChangeNothingButMustBeValid) {
  // The unread members hold decoys: a "source" under widgets, a "cell_type" of raw in the cell's
  // own metadata, and outputs with text. A reader that matched keys at the wrong depth would
  // change the result.
  const std::string_view notebook =
      R"nb({"nbformat":4,"metadata":{"kernelspec":{"name":"k","language":"r","env":{"a":[1]}},
        "widgets":{"state":{"source":"no"}},"title":"T"},
        "cells":[{"cell_type":"code","execution_count":1,"metadata":{"cell_type":"raw"},
        "source":["x <- 1"],"outputs":[{"output_type":"stream","text":["1\n"],"data":{"image/png":"iVBO"}}]},
        {"attachments":{"a.png":{"image/png":"iVBO"}},"cell_type":"markdown","source":"# Head"}]})nb";
  const ConversionResult result = converted(notebook, "ipynb");
  EXPECT_EQ(result.markdown, "```r\nx <- 1\n```\n\n# Head");
  EXPECT_EQ(result.title, "T");
  EXPECT_TRUE(result.warnings.empty());
  expect_failure(R"nb({"cells":[{"cell_type":"code","source":"x","outputs":[{"text":]}]})nb", "ipynb",
                 "malformed document: invalid JSON: ");
}

TEST(IpynbConverter, Failures) {
  // The third-last kind of failure, a lone \xE9, is reported as invalid UTF-8 although it is not
  // valid JSON either, so the encoding is checked first. A byte order mark is not skipped.
  // Prefixes are compared because details follow the colon.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"\xEF\xBB\xBF{\"cells\":[]}", "malformed document: invalid JSON: "},
      {"[]", "malformed document: notebook root is not a JSON object"},
      {"{\"cells\":{}}", "malformed document: notebook missing \"cells\" array"},
      {"{}", "malformed document: notebook missing \"cells\" array"},
      {"{\"cells\":[\xE9]}", "malformed document: invalid UTF-8: "},
      {"{\"cells\":[", "malformed document: invalid JSON: "},
  };
  for (const auto& [notebook, prefix] : cases) expect_failure(notebook, "ipynb", prefix);
}

}  // namespace
}  // namespace tovrel
