// Pages, tables, data and notebooks written by other programs, committed under fixtures/ (see
// fixtures/README.md).

#include <gtest/gtest.h>

#include <algorithm>

#include "support/fixture_files.hpp"
#include "tovrel/tovrel.hpp"

namespace tovrel {
namespace {

using testing::convert_fixture;
using testing::expect_contains;

TEST(RealTextDocuments, GitUserManual) {
  const ConversionResult result = convert_fixture("user-manual.html");
  EXPECT_EQ(result.title, "Git User Manual");
  EXPECT_TRUE(result.markdown.starts_with("# Git User Manual\n\n"));
  // The table of contents is one link per line, not one paragraph.
  expect_contains(result.markdown,
                  "[Introduction](#_introduction)\n\n[1. Repositories and Branches](#repositories-and-branches)\n");
  expect_contains(result.markdown, "\n## How to get a Git repository\n");
  expect_contains(result.markdown, "\n#### Reflogs\n");
  expect_contains(result.markdown,
                  "shorthand:\n\n- The branch `test` is short for `refs/heads/test`.\n"
                  "- The tag `v2.6.18` is short for `refs/tags/v2.6.18`.\n");
  expect_contains(result.markdown, "\n```\n$ git bisect start\n$ git bisect good v2.6.18\n");
  expect_contains(result.markdown, "\n-       char *sha1_dir = getenv(DB_ENVIRONMENT), *path;\n");
  EXPECT_EQ(result.markdown.find("<br>"), std::string::npos);
  expect_contains(result.plain_text, "Git User Manual\n\n");
}

TEST(RealTextDocuments, GitTutorial) {
  const ConversionResult result = convert_fixture("gittutorial.html");
  EXPECT_EQ(result.title, "gittutorial(7)");
  expect_contains(result.markdown, "## SYNOPSIS\n\n```\ngit *\n```\n");
  expect_contains(result.markdown,
                  "[The Git User\u2019s Manual](user-manual.html)");
  expect_contains(result.markdown, "```\n$ man git-log\n```\n");
  expect_contains(result.markdown,
                  "- The object database is the rather elegant system used to store the history of "
                  "your project\u2014files, directories, and commits.\n");
  expect_contains(result.markdown, "\n$ git commit\n");
}

TEST(RealTextDocuments, PandocReadmeHtml) {
  const ConversionResult result = convert_fixture("pandoc-zxing-readme.html");
  EXPECT_EQ(result.title, "README");
  expect_contains(result.markdown, "\n# ZXing-C++\n\n");
  expect_contains(result.markdown,
                  "- Wrapper/Bindings for:\n  - WinRT\n  - Android\n  - WebAssembly\n"
                  "  - [Python](wrappers/python/README.md)\n\n## Supported Formats\n");
  expect_contains(result.markdown,
                  "| Linear product | Linear industrial | Matrix |\n|---|---|---|\n| UPC-A | Code 39 | QR Code |\n");
  expect_contains(result.markdown, "|  | ITF | MaxiCode (partial) |\n");
  expect_contains(result.markdown,
                  "1. Load your image into memory (3rd-party library required).\n"
                  "2. Call `ReadBarcodes()` from [`ReadBarcode.h`](core/src/ReadBarcode.h)");
  expect_contains(result.markdown, "```\nPM> Install-Package huycn.zxingcpp.winrt\n```\n");
}

// Pages of real sites, each showing a fault the converter had: what the Markdown must hold.
TEST(RealTextDocuments, PagesKeepWhatPandocKeeps) {
  struct PageCase {
    std::string_view page;
    std::string_view piece;
  };
  const std::vector<PageCase> cases = {
      // Laid out in tables holding tables: the tables inside keep their cells.
      {"libxslt-extra.html", "\n| **API Menu** |\n|---|\n| [Main Menu](../index.html) [Developer Menu]"},
      {"libxslt-extra.html", "\n\n| [![Prev](left.png)](libxslt-extensions.html) | [extensions](libxslt-extensions.html) |"},
      // Variables of a manual's function signatures are code.
      {"libffi-the-closure-api.html", "ffi_closure \\*`closure`, ffi_cif \\*`cif`, void (\\*`fun`)"},
      // A list item's paragraphs and code block stay apart, inside the item.
      {"valgrind-mc-monitor-commands.html",
       "two lines are output.\n\n   The first line shows the validity bits"},
      {"valgrind-mc-monitor-commands.html", "is not addressable.\n\n  ```\n  (gdb) p &string10\n"},
      // A link inside code keeps its target, the code inside its text.
      {"groff-mom-inlines-note.html", "the inline escape, [`\\*[RULE]`](#inline-rule-mom).\n"},
      // A table inside a list item is parted from the item's text, or it would be read as text.
      {"groff-webpage-registers.html", "layout control:\n\n  | PORPHANS |  |\n  |---|---|\n\n  Defines number"},
      // Text after a list nested in an item belongs to the item, not to the nested list's last item.
      {"texlive-index.html", "([PDF](texlive-sr/texlive-es.pdf))\n\n  (Some versions may not be available"},
      // Code right after code is one span, not a run of backticks.
      {"xtrans-open-cots-server.html", "- `XtransConnInfo TRANS(OpenCOTSServer)(`const char \\*`address)`;\n"},
  };
  for (const PageCase& each : cases) {
    SCOPED_TRACE(each.page);
    expect_contains(convert_fixture(each.page).markdown, each.piece);
  }
}

TEST(RealTextDocuments, ReadrMtcars) {
  const ConversionResult result = convert_fixture("mtcars.csv");
  EXPECT_TRUE(result.markdown.starts_with(
      "| mpg | cyl | disp | hp | drat | wt | qsec | vs | am | gear | carb |\n"
      "|---|---|---|---|---|---|---|---|---|---|---|\n"
      "| 21 | 6 | 160 | 110 | 3.9 | 2.62 | 16.46 | 0 | 1 | 4 | 4 |\n"));
  EXPECT_EQ(std::count(result.markdown.begin(), result.markdown.end(), '\n'), 2 + 32);
  EXPECT_TRUE(result.plain_text.starts_with("mpg\tcyl\tdisp\thp\t"));
}

TEST(RealTextDocuments, IsoCodesCountries) {
  const ConversionResult result = convert_fixture("iso_3166-1.json");
  EXPECT_TRUE(result.markdown.starts_with("```json\n{\n  \"3166-1\": [\n    {\n      \"alpha_2\": \"AW\",\n"));
  expect_contains(result.markdown,
                  "      \"alpha_2\": \"DE\",\n      \"alpha_3\": \"DEU\",\n      \"flag\": \"\U0001F1E9\U0001F1EA\",\n"
                  "      \"name\": \"Germany\",\n      \"numeric\": \"276\",\n"
                  "      \"official_name\": \"Federal Republic of Germany\"\n    },\n");
  EXPECT_TRUE(result.markdown.ends_with("\n  ]\n}\n```\n"));
}

TEST(RealTextDocuments, GSettingsSchema) {
  const ConversionResult result = convert_fixture("org.gnome.desktop.background.gschema.xml");
  EXPECT_TRUE(result.markdown.starts_with(
      "```xml\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<schemalist gettext-domain=\"gsettings-desktop-schemas\">\n"
      "  <schema id=\"org.gnome.desktop.background\" path=\"/org/gnome/desktop/background/\">\n"
      "    <key name=\"picture-options\" enum=\"org.gnome.desktop.GDesktopBackgroundStyle\">\n"
      "      <default>'zoom'</default>\n      <summary>Picture Options</summary>\n"));
  EXPECT_TRUE(result.markdown.ends_with("    </key>\n  </schema>\n</schemalist>\n```\n"));
}

TEST(RealTextDocuments, NotebookBasics) {
  const ConversionResult result = convert_fixture("Notebook Basics.ipynb");
  EXPECT_EQ(result.title, "Notebook Basics");
  EXPECT_TRUE(result.markdown.starts_with("# Notebook Basics\n\n## The Notebook dashboard\n\n"));
  expect_contains(result.markdown,
                  "![Jupyter dashboard showing files tab](images/dashboard_files_tab.png)");
  expect_contains(result.markdown, "\n\n### Edit mode\n\n");
  expect_contains(result.markdown, "**cells can be selected by clicking on them.**");
}

TEST(RealTextDocuments, NotebookWithCodeCells) {
  const ConversionResult result = convert_fixture("Custom Keyboard Shortcuts.ipynb");
  EXPECT_EQ(result.title, "Keyboard Shortcut Customization");
  expect_contains(result.markdown,
                  "for running a cell:\n\n```python\n%%javascript\n\n"
                  "Jupyter.keyboard_manager.command_shortcuts.add_shortcut('r', {\n");
  expect_contains(result.markdown, "    }}\n);\n```\n\n");
  expect_contains(result.markdown, "\n* The `help_index` field is used to sort the shortcuts");
  expect_contains(result.plain_text, "\n%%javascript\n");
  EXPECT_EQ(result.plain_text.find("```"), std::string::npos);
}

}  // namespace
}  // namespace tovrel
