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
using testing::expect_converted;

TEST(RealTextDocuments, GitUserManual) {
  expect_converted(
      convert_fixture("user-manual.html"),
      {.title = "Git User Manual",
       .starts_with = "# Git User Manual\n\n",
       .pieces = {// The table of contents is one link per line, not one paragraph.
                  "[Introduction](#_introduction)\n\n[1. Repositories and Branches](#repositories-and-branches)\n",
                  "\n## How to get a Git repository\n", "\n#### Reflogs\n",
                  "shorthand:\n\n- The branch `test` is short for `refs/heads/test`.\n"
                  "- The tag `v2.6.18` is short for `refs/tags/v2.6.18`.\n",
                  "\n```\n$ git bisect start\n$ git bisect good v2.6.18\n",
                  "\n-       char *sha1_dir = getenv(DB_ENVIRONMENT), *path;\n"},
       .absent = {"<br>"},
       .plain_pieces = {"Git User Manual\n\n"}});
}

TEST(RealTextDocuments, GitTutorial) {
  expect_converted(convert_fixture("gittutorial.html"),
                   {.title = "gittutorial(7)",
                    .pieces = {"## SYNOPSIS\n\n```\ngit *\n```\n", "[The Git User\u2019s Manual](user-manual.html)",
                               "```\n$ man git-log\n```\n",
                               "- The object database is the rather elegant system used to store the history of "
                               "your project\u2014files, directories, and commits.\n",
                               "\n$ git commit\n"}});
}

TEST(RealTextDocuments, PandocReadmeHtml) {
  expect_converted(
      convert_fixture("pandoc-zxing-readme.html"),
      {.title = "README",
       .pieces = {"\n# ZXing-C++\n\n",
                  "- Wrapper/Bindings for:\n  - WinRT\n  - Android\n  - WebAssembly\n"
                  "  - [Python](wrappers/python/README.md)\n\n## Supported Formats\n",
                  "| Linear product | Linear industrial | Matrix |\n|---|---|---|\n| UPC-A | Code 39 | QR Code |\n",
                  "|  | ITF | MaxiCode (partial) |\n",
                  "1. Load your image into memory (3rd-party library required).\n"
                  "2. Call `ReadBarcodes()` from [`ReadBarcode.h`](core/src/ReadBarcode.h)",
                  "```\nPM> Install-Package huycn.zxingcpp.winrt\n```\n"}});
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
  expect_converted(
      convert_fixture("iso_3166-1.json"),
      {.starts_with = "```json\n{\n  \"3166-1\": [\n    {\n      \"alpha_2\": \"AW\",\n",
       .ends_with = "\n  ]\n}\n```\n",
       .pieces = {"      \"alpha_2\": \"DE\",\n      \"alpha_3\": \"DEU\",\n      \"flag\": \"\U0001F1E9\U0001F1EA\",\n"
                  "      \"name\": \"Germany\",\n      \"numeric\": \"276\",\n"
                  "      \"official_name\": \"Federal Republic of Germany\"\n    },\n"}});
}

TEST(RealTextDocuments, GSettingsSchema) {
  expect_converted(convert_fixture("org.gnome.desktop.background.gschema.xml"),
                   {.starts_with = "```xml\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<schemalist gettext-domain=\"gsettings-desktop-schemas\">\n"
                                   "  <schema id=\"org.gnome.desktop.background\" path=\"/org/gnome/desktop/background/\">\n"
                                   "    <key name=\"picture-options\" enum=\"org.gnome.desktop.GDesktopBackgroundStyle\">\n"
                                   "      <default>'zoom'</default>\n      <summary>Picture Options</summary>\n",
                    .ends_with = "    </key>\n  </schema>\n</schemalist>\n```\n"});
}

TEST(RealTextDocuments, NotebookBasics) {
  expect_converted(convert_fixture("Notebook Basics.ipynb"),
                   {.title = "Notebook Basics",
                    .starts_with = "# Notebook Basics\n\n## The Notebook dashboard\n\n",
                    .pieces = {"![Jupyter dashboard showing files tab](images/dashboard_files_tab.png)",
                               "\n\n### Edit mode\n\n", "**cells can be selected by clicking on them.**"}});
}

TEST(RealTextDocuments, NotebookWithCodeCells) {
  expect_converted(convert_fixture("Custom Keyboard Shortcuts.ipynb"),
                   {.title = "Keyboard Shortcut Customization",
                    .pieces = {"for running a cell:\n\n```python\n%%javascript\n\n"
                               "Jupyter.keyboard_manager.command_shortcuts.add_shortcut('r', {\n",
                               "    }}\n);\n```\n\n", "\n* The `help_index` field is used to sort the shortcuts"},
                    .plain_pieces = {"\n%%javascript\n"},
                    .plain_absent = {"```"}});
}

}  // namespace
}  // namespace tovrel
