// Word documents written by other programs, committed under fixtures/ (see fixtures/README.md).

#include <gtest/gtest.h>
#include <md4c-html.h>

#include <filesystem>

#include "support/fixture_files.hpp"
#include "tovrel/tovrel.hpp"

namespace tovrel {
namespace {

using testing::convert_fixture;
using testing::expect_contains;
using testing::expect_converted;
using testing::read_fixture;

// A document with no text has to come out as an empty string, with no stray blank line, heading or
// warning.
TEST(RealDocuments, PythonDocxDefaultTemplateIsAnEmptyDocument) {
  expect_converted(convert_fixture("python-docx-default.docx"), {.markdown = "", .no_warnings = true});
}

// The form is laid out as a table, so its first row becomes the header and the empty second cell
// is kept to hold the column count. The plain text carries the same rows with a tab between cells
// in place of pipes.
TEST(RealDocuments, LibreOfficeCurriculumVitae) {
  expect_converted(convert_fixture("libreoffice-cv.docx"),
                   {.title = "Curriculum Vitae",
                    .starts_with = "# Curriculum Vitae\n\n| **About me** |  |\n|---|---|\n",
                    .pieces = {"| Email | j.bloggs@localhost.com |\n", "| Programming | C, C++ |\n"},
                    .plain_pieces = {"Name\tJoe Bloggs\n"}});
}

// Headings and entries alternate with one blank line between blocks, and a table of empty cells
// still keeps its five columns. The picture has to be linked by its file name, with its caption as
// a paragraph of its own below it.
TEST(RealDocuments, LibreOfficeIndexExample) {
  expect_converted(convert_fixture("libreoffice-index-example.docx"),
                   {.pieces = {"# HEADING1\n\nENTRY1\n\n## HEADING11\n\nENTRY11\n\n## HEADING12\n",
                               "|  |  |  |  |  |\n|---|---|---|---|---|\n", "![](image1.wmf)\n\n*IMAGE1*\n"},
                    .absent = {"__img_"}});
}

// The first heading begins with an inline picture. It stays in the Markdown heading, while the
// title is the text alone. Line breaks inside a cell must become <br>, because a Markdown table
// row cannot span lines.
TEST(RealDocuments, LibreOfficeCreditsWithLargeTablesAndLinks) {
  expect_converted(convert_fixture("libreoffice-credits.docx"),
                   {.title = "Credits",
                    .starts_with = "# ![](image1.png)Credits\n\n",
                    .pieces = {"## Developers committing code since 2010-09-28\n\n",
                               "### Contributors to bundled templates\n",
                               "| Ruediger Timm<br>Commits: 82464<br>Joined: 2000-10-10 | ",
                               "[Beluga](http://wiki.documentfoundation.org/User:Beluga)",
                               "1. a) it is technically not possible"}});
}

// Nested items are indented by two spaces under their parent, and a blank line has to part the
// last nested item from the next heading. Empty cells at the start of a row are kept, or ITF would
// slide from the second column into the first.
TEST(RealDocuments, PandocReadmeWithListsTablesAndLinks) {
  expect_converted(
      convert_fixture("pandoc-zxing-readme.docx"),
      {.title = "ZXing-C++",
       .pieces = {"\n# ZXing-C++\n\n",
                  "## Features\n\n- In pure C++17, no third-party dependencies (for the library)\n",
                  "- Wrapper/Bindings for:\n  - WinRT\n  - Android\n",
                  "  - [Python](wrappers/python/README.md)\n\n## Supported Formats\n",
                  "| Linear product | Linear industrial | Matrix |\n|---|---|---|\n| UPC-A | Code 39 | QR Code |\n",
                  "|  | ITF | MaxiCode (partial) |\n",
                  "1. Load your image into memory (3rd-party library required).\n2. Call `ReadBarcodes()`",
                  "3. Convert the bit matrix", "[ZXing Library](https://github.com/zxing/zxing)"}});
}

// The placeholders look like HTML tags, so the Markdown escapes each opening bracket or a renderer
// would swallow the words. The # of #topics# is escaped because it starts a line, where it could
// be read as a heading; inside a table cell #num.# needs no escape. The plain text holds the same
// words without backslashes.
TEST(RealDocuments, LibreOfficeAgendaFieldsStayLiteralText) {
  expect_converted(convert_fixture("libreoffice-agenda.docx"),
                   {.starts_with = "\\<title>\n\n\\<date>, \\<time>, \\<location>\n\n| \\<meeting-type> |\n",
                    .pieces = {"\n\\#topics#\n\n| #num.# | #topicheader# |",
                               "| \\<num> | \\<topic> | \\<responsible> | \\<topic-time> |\n"},
                    .plain_pieces = {"<title>\n\n<date>, <time>, <location>\n"}});
}

TEST(RealDocuments, LibreOfficeManualWithCodeAndNumberedSections) {
  // Numbered sections stay headings (LibreOffice puts a no-break space after the number), code
  // styles give code spans and fenced blocks, and the contents link to the headings.
  expect_converted(convert_fixture("libreoffice-bzip2-manual.docx"),
                   {.pieces = {"\n# 1.\u00A0Introduction\n", "\n[1. Introduction](#1-introduction)\n",
                               "- `bzip2` \\[ -cdfkqstvzVL123456789 \\] \\[ filenames ... \\]\n",
                               "you need to `#include <bzlib.h>` into your sources.",
                               "```\nint BZ2_bzCompressEnd ( bz_stream *strm );\n```\n"},
                    .plain_pieces = {"int BZ2_bzCompressEnd ( bz_stream *strm );"}});
}

// Each document shows a kind of content that the import once dropped or changed; the pieces are
// what it keeps of it.
TEST(RealDocuments, WhatTheDocumentSaysIsKept) {
  // One row ties a fixture to the pieces its Markdown must hold. The shows text is used only in
  // the failure message, to say which behaviour was lost. The views point at string literals, so
  // nothing here owns text.
  struct Case {
    std::string_view fixture;
    std::string_view shows;
    std::vector<std::string_view> pieces;
  };
  // Several rows name the same fixture on purpose: one row covers one behaviour, so a failure
  // names it directly. Pieces that include their surrounding line feeds also pin the block
  // structure, for instance that a heading stands on a line of its own.
  const std::vector<Case> cases = {
      {"python-docx-styles.docx", "headings numbered through their styles stay headings",
       {"\n# Overview\n\n", "\n## Grants\n\n", "\n## Deadlines\n\n"}},
      {"python-docx-styles.docx", "list styles give list items",
       {"- Travel grants\n- Equipment grants\n", "1. Fill in the form\n2. Attach the budget\n3. Send it to the office\n"}},
      {"python-docx-styles.docx", "character styles give emphasis",
       {"Applicants must read **every section** before they apply; the *deadline* is firm."}},
      {"python-docx-styles.docx", "a heading holding a line break stays one heading", {"\n# Contact and office hours\n"}},
      {"python-docx-styles.docx", "a monospace paragraph style gives one code block",
       {"```\n$ grant-tool submit form.pdf\n  --budget budget.ods\n# done\n```\n"}},
      {"python-docx-notes-and-fields.docx", "footnotes and endnotes become footnotes",
       {"three regions[^1] and two seasons[^2].", "terms used[^3].", "[^1]: North, centre and south.\n",
        "[^2]: Winter and summer of 2023.\n", "[^3]: A glossary follows the appendix.\n"}},
      {"python-docx-notes-and-fields.docx", "hyperlink fields keep their targets",
       {"[the project site](https://example.org/results)", "[the data file](https://example.org/data.csv)",
        "[the guide](https://example.org/guide#method)"}},
      {"python-docx-notes-and-fields.docx", "links to bookmarks lead to their headings",
       {"[the introduction](#introduction)", "[this section](#method)"}},
      {"pandoc-nodejs-building.docx", "pandoc's code styles give code spans and blocks",
       {"`make`", "\n```\n"}},
      {"libreoffice-users-and-groups.docx", "LibreOffice's in-page links lead to their headings",
       {"[Introduction](#chapter-1-introduction)", "[Users and Groups](#chapter-2-users-and-groups)"}},
  };
  for (const Case& entry : cases) {
    const ConversionResult result = convert_fixture(entry.fixture);
    for (std::string_view piece : entry.pieces) {
      // A non-fatal check, so one missing piece does not hide the pieces and rows after it.
      EXPECT_NE(result.markdown.find(piece), std::string::npos) << entry.fixture << ": " << entry.shows << ": " << piece;
    }
  }
}

// The same picture is named in two ways: the link carries the prefix, and the extracted image
// keeps its bare name. Whoever saves the pictures has to put them in the folder that the prefix
// names.
TEST(RealDocuments, PythonDocxPictureIsExtractedUnderItsName) {
  ConversionOptions options;
  options.strict = true;
  options.extract_images = true;
  // The space is deliberate. It has to appear as %20 in the link, since an unescaped space would
  // end a Markdown link target.
  options.image_target_prefix = "Site plan/";
  const std::string bytes = testing::read_fixture("python-docx-picture.docx");
  // The converter gets a view of bytes, so that string has to stay alive through the call.
  Result<ConversionResult> converted = convert_bytes(byte_view(bytes), "docx", options);
  // Fatal, because the result is dereferenced on the next line.
  ASSERT_TRUE(converted) << converted.error().display_text();
  const ConversionResult& result = *converted;
  expect_contains(result.markdown, "The plan below shows the new entrance.\n\n![](Site%20plan/image1.png)\n");
  // Fatal as well: the checks below index the first image.
  ASSERT_EQ(result.images.size(), 1U);
  EXPECT_EQ(result.images[0].first, "image1.png");
  // The image bytes are copied into a string to compare their start with the first four bytes of
  // the PNG signature. The hex escape ends at P, which is not a hex digit.
  EXPECT_TRUE(std::string(result.images[0].second.begin(), result.images[0].second.end()).starts_with("\x89PNG"));
}

// What a reader of the preview sees: the Markdown rendered by a CommonMark renderer with the
// GitHub extensions, as HTML.
std::string render_html(const std::string& markdown) {
  std::string html;
  // The renderer hands over its output in pieces, and each piece is appended to the string passed
  // through the void pointer. The lambda must stay without captures, or it would not convert to
  // the C function pointer that md_html takes.
  const auto append = [](const MD_CHAR* text, MD_SIZE size, void* out) {
    static_cast<std::string*>(out)->append(text, size);
  };
  // md_html returns 0 on success. The check is not fatal, so after a failure the caller still gets
  // whatever was appended and the word comparison goes on.
  EXPECT_EQ(md_html(markdown.data(), static_cast<MD_SIZE>(markdown.size()), append, &html, MD_DIALECT_GITHUB, 0), 0);
  return html;
}

// Copies html to out and turns the five listed entities back into their characters; any other
// ampersand sequence passes through unchanged. Decoded text is not scanned again, so "&amp;lt;"
// gives "&lt;" and not "<".
void append_decoded(std::string& out, std::string_view html) {
  const std::vector<std::pair<std::string_view, std::string_view>> entities = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}};
  for (std::size_t pos = 0; pos < html.size();) {
    bool decoded = false;
    for (const auto& [entity, character] : entities) {
      if (html.substr(pos).starts_with(entity)) {
        out += character;
        pos += entity.size();
        decoded = true;
        break;
      }
    }
    // Moving on by single bytes leaves multi-byte UTF-8 characters whole, since their bytes are
    // copied one after another.
    if (!decoded) out += html[pos++];
  }
}

// The text of the HTML with pictures' alt texts in their place; tags that start a block or a line
// separate words, inline tags do not.
std::string visible_text(std::string_view html) {
  std::string text;
  for (std::size_t pos = 0; pos < html.size();) {
    if (html[pos] != '<') {
      // Without another tag, find returns npos, and the minimum turns that into the end of the
      // text.
      const std::size_t tag = std::min(html.find('<', pos), html.size());
      append_decoded(text, html.substr(pos, tag - pos));
      pos = tag;
      continue;
    }
    // An unclosed tag runs to the end of the input. The step to end + 1 then goes past the size
    // and ends the loop.
    const std::size_t end = std::min(html.find('>', pos), html.size());
    const std::string_view tag = html.substr(pos, end - pos);
    if (tag.starts_with("<img")) {
      const std::size_t alt = tag.find(" alt=\"");
      if (alt != std::string_view::npos) {
        // The 6 is the length of the searched text, from the space to the opening quote. In <img
        // src="a.png" alt="Map"> it is found at 16, so the value starts at 22, the closing quote
        // is at 25 and the length is 3.
        const std::size_t alt_end = tag.find('"', alt + 6);
        text += ' ';
        append_decoded(text, tag.substr(alt + 6, alt_end - alt - 6));
      }
      text += ' ';
    } else if (!tag.starts_with("<strong") && !tag.starts_with("</strong") && !tag.starts_with("<em") &&
               !tag.starts_with("</em") && !tag.starts_with("<a ") && !tag.starts_with("</a") &&
               !tag.starts_with("<code") && !tag.starts_with("</code")) {
      // The space keeps neighbouring blocks and cells apart: "<p>a</p><p>b</p>" gives two words,
      // while "<strong>bo</strong>ld" stays the one word "bold".
      text += ' ';
    }
    pos = end + 1;
  }
  return text;
}

// Bytes from 0x80 up count as word bytes, so a UTF-8 letter is not split, and non-ASCII
// punctuation joins the word beside it too. The cast matters where char is signed, as such bytes
// would then be negative and fail the comparison.
bool is_word_byte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Splits text into runs of word bytes and drops everything between them, so differences in
// spacing, punctuation and Markdown signs do not count. "C++17" gives "C" and "17".
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  for (std::size_t pos = 0; pos < text.size();) {
    if (!is_word_byte(text[pos])) {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    while (pos < text.size() && is_word_byte(text[pos])) ++pos;
    words.emplace_back(text.substr(start, pos - start));
  }
  return words;
}

// Literal text that the Markdown leaves unescaped turns into tags the renderer drops, headings,
// list markers or emphasis that swallow characters: every word of the plain text must still be
// there, in order, once the Markdown is rendered.
TEST(RealDocuments, RenderedMarkdownKeepsEveryWordOfThePlainText) {
  std::size_t documents = 0;
  // The iteration order is unspecified, which does no harm as each document is checked by itself.
  // A new .docx fixture is covered as soon as it is in the directory.
  for (const auto& entry : std::filesystem::directory_iterator(TOVREL_FIXTURE_DIR)) {
    if (entry.path().extension() != ".docx") continue;
    ++documents;
    const ConversionResult result = convert_fixture(entry.path().filename().string());
    const std::vector<std::string> expected = words_of(result.plain_text);
    const std::vector<std::string> rendered = words_of(visible_text(render_html(result.markdown)));
    // next counts the plain-text words found so far. Rendered words that do not match are skipped,
    // so additions such as alt texts are allowed: expected "a b c" against rendered "a x b c" ends
    // at 3. A lost word stops the count for good, which makes next the index of the first word not
    // found in order.
    std::size_t next = 0;
    for (const std::string& word : rendered) {
      if (next < expected.size() && word == expected[next]) ++next;
    }
    std::string context;
    // Up to eight words from the first unmatched one are shown, enough to find the place in the
    // document.
    for (std::size_t index = next; index < std::min(next + 8, expected.size()); ++index) context += expected[index] + " ";
    EXPECT_EQ(next, expected.size()) << entry.path().filename() << ": lost from word " << next << " of "
                                     << expected.size() << ": " << context;
  }
  // Guards against passing without a check, as the loop would do on a directory that holds no
  // .docx files.
  EXPECT_GE(documents, 5u);
}

}  // namespace
}  // namespace tovrel
