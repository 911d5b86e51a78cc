// The document's structure as a reader sees it: paragraphs across indents, columns and pages;
// headings at one level per style; contents, index and listing lines; running lines left out.

#include <gtest/gtest.h>

#include "support/pdf_writer.hpp"
#include "veltrane/pdf_to_markdown.hpp"
#include "veltrane/structure.hpp"

namespace veltrane {
namespace {

using testing::PdfWriter;

enum Face { REGULAR, BOLD, MONOSPACE };

std::string pdf_string(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '(' || c == ')' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// One line of text at (x, y); fonts without widths advance half an em per character.
std::string line_at(float x, float y, std::string_view text, float size = 10, Face face = REGULAR) {
  return "BT /F" + std::to_string(face + 1) + " " + std::to_string(size) + " Tf 1 0 0 1 " + std::to_string(x) + " " +
         std::to_string(y) + " Tm (" + pdf_string(text) + ") Tj ET\n";
}

// Lines one under another from the top, 12 points apart.
std::string lines_from(float x, float top, const std::vector<std::string>& lines, float size = 10, Face face = REGULAR) {
  std::string content;
  for (std::size_t index = 0; index < lines.size(); ++index) content += line_at(x, top - 12 * static_cast<float>(index), lines[index], size, face);
  return content;
}

// Pages with Helvetica, Helvetica-Bold and Courier as F1, F2 and F3.
std::string pdf_of(const std::vector<std::string>& pages) {
  PdfWriter writer;
  const int catalog = writer.reserve();
  const int tree = writer.reserve();
  std::string fonts;
  int number = 1;
  for (const char* name : {"Helvetica", "Helvetica-Bold", "Courier"}) {
    const int font = writer.add(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + name + " >>");
    fonts += "/F" + std::to_string(number++) + " " + std::to_string(font) + " 0 R ";
  }
  std::string kids;
  for (const std::string& content : pages) {
    const int stream = writer.add_stream("", content);
    const int page = writer.add("<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 612 792] /Resources << /Font << " +
                                fonts + ">> >> /Contents " + std::to_string(stream) + " 0 R >>");
    kids += std::to_string(page) + " 0 R ";
  }
  writer.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  writer.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
  return writer.finish(catalog);
}

const std::vector<std::string> PROSE = {
    "These lines are set as the body of the page, every one", "of them running the whole width of its column so that",
    "the paragraph reads as the document has it and nothing", "more is made of them than one paragraph of plain text.",
};

// A footer like a page number, the same place on every page.
std::string footer(int page) { return line_at(290, 40, "- " + std::to_string(page) + " -"); }

struct Case {
  std::string name;
  std::vector<std::string> pages;
  std::vector<std::string> in_order;  // each must appear in the Markdown, in this order
  std::vector<std::string> absent;    // none may appear
};

TEST(PageStructure, MarkdownReadsLikeTheDocument) {
  const Case cases[] = {
      {"an indented first line with a hyphen at its end is one paragraph",
       {lines_from(72, 700, PROSE) +
        lines_from(90, 640, {"An indented first line that ends in a hyphenated para-", "graph goes on here at the margin, with more words to",
                             "fill the line, and it ends with this shorter line."})},
       {"plain text.\n\nAn indented first line that ends in a hyphenated paragraph goes on here at the margin"},
       {"para-", "\n\ngraph"}},
      {"a sentence goes on over a page break and its footer",
       {lines_from(72, 700, PROSE) + lines_from(72, 640, {"The last paragraph of the page does not end on it but", "goes on to the next page where the"}) + footer(1),
        lines_from(72, 700, {"sentence ends, after the break and the footer."}) + lines_from(72, 670, PROSE) + footer(2),
        lines_from(72, 700, PROSE) + footer(3)},
       {"goes on to the next page where the sentence ends, after the break and the footer."},
       {"- 1 -", "- 2 -"}},
      {"a heading keeps its level on a page where it is the largest line",
       {line_at(72, 740, "1 Introduction", 18) + line_at(72, 710, "1.1 Scope", 13) + lines_from(72, 690, PROSE),
        line_at(72, 740, "1.2 Terms", 13) + lines_from(72, 720, PROSE)},
       {"# 1 Introduction\n", "## 1.1 Scope\n", "## 1.2 Terms\n"},
       {"\n# 1.2 Terms"}},
      {"a title wrapped over two lines is one heading",
       {line_at(72, 740, "A Title That Runs", 20) + line_at(72, 716, "Over Two Lines", 20) + lines_from(72, 680, PROSE)},
       {"# A Title That Runs Over Two Lines\n\nThese lines"},
       {"# Over Two Lines"}},
      {"contents lines with dot leaders are entries, not headings",
       {line_at(72, 740, "Contents", 18) + line_at(72, 710, "1 Introduction . . . . . . . . . . . . 1", 12) +
            line_at(72, 690, "2 Getting started ................. 3", 12) + line_at(72, 670, "3 Reference . . . . . . . . . . . . 12", 12),
        lines_from(72, 700, PROSE)},
       {"# Contents\n", "\n- 1 Introduction \u2026 1", "\n- 2 Getting started \u2026 3", "\n- 3 Reference \u2026 12"},
       {"# 1 Introduction", ". . ."}},
      {"index lines stay one a line",
       {lines_from(72, 700, PROSE) + lines_from(72, 640, {"apple, 3", "banana, 12, 40", "cherry 7", "damson, 9"})},
       {"\n- apple, 3", "\n- banana, 12, 40", "\n- cherry 7", "\n- damson, 9"},
       {"apple, 3 banana"}},
      {"fixed-pitch lines are a listing, indentation kept and nothing escaped",
       {lines_from(72, 700, PROSE) +
        lines_from(72, 640, {"#include <stdio.h>", "int main(void) {", "    return 0;", "}"}, 10, MONOSPACE)},
       {"```\n#include <stdio.h>\nint main(void) {\n    return 0;\n}\n```"},
       {"&lt;", "# include"}},
      {"angle brackets and ampersands in prose are written as they stand",
       {lines_from(72, 700, {"Include <stdio.h> & <stdlib.h> before the rest."})},
       {"Include <stdio.h> & <stdlib.h> before the rest."},
       {"&lt;", "&amp;", "\\<"}},
      {"a bold line alone at the margin is a section heading of a manual page",
       {line_at(72, 740, "NAME", 10, BOLD) + line_at(100, 726, "gzip - compress or expand files") + line_at(72, 700, "DESCRIPTION", 10, BOLD) +
        lines_from(100, 686, PROSE)},
       {"# NAME\n\ngzip - compress or expand files\n\n# DESCRIPTION\n"},
       {}},
      {"a table on a page with a bulleted list keeps its rows and header",
       {lines_from(72, 740, PROSE) + line_at(72, 680, "\xb7") + line_at(84, 680, "the first point of the list") + line_at(72, 668, "\xb7") +
            line_at(84, 668, "the second point of the list") + line_at(72, 640, "Region") + line_at(200, 640, "Units") +
            line_at(300, 640, "Revenue") + line_at(72, 628, "North") + line_at(200, 628, "120") + line_at(300, 628, "4,300") +
            line_at(72, 616, "South") + line_at(200, 616, "85") + line_at(300, 616, "2,950") + line_at(72, 604, "East") +
            line_at(200, 604, "240") + line_at(300, 604, "8,125")},
       {"| Region | Units | Revenue |", "| North | 120 | 4,300 |", "| East | 240 | 8,125 |"},
       {"Region Units Revenue"}},
  };
  for (const Case& test : cases) {
    const Result<std::string> markdown = pdf_to_markdown(pdf_of(test.pages));
    ASSERT_TRUE(markdown) << test.name << ": " << markdown.error().display_text();
    std::size_t position = 0;
    for (const std::string& piece : test.in_order) {
      const std::size_t found = markdown->find(piece, position);
      EXPECT_NE(found, std::string::npos) << test.name << ": missing, or out of order: " << piece << "\nin:\n" << *markdown;
      if (found != std::string::npos) position = found + piece.size();
    }
    for (const std::string& piece : test.absent) {
      EXPECT_EQ(markdown->find(piece), std::string::npos) << test.name << ": should not hold " << piece << "\nin:\n" << *markdown;
    }
  }
}

TEST(PageStructure, ParagraphsContinueAcrossBreaks) {
  const struct {
    std::string previous, next;
    bool continues;
    std::string joined;
  } cases[] = {
      {"a word cut by a hyphen at the line's end, para-", "graph goes on", true, "a word cut by a hyphen at the line's end, paragraph goes on"},
      {"a sentence that goes on", "over the break.", true, "a sentence that goes on over the break."},
      {"a list of things,", "Capitalised after a comma", true, "a list of things, Capitalised after a comma"},
      {"A sentence ends here.", "another begins", false, "A sentence ends here. another begins"},
      {"A question?", "no", false, "A question? no"},
      {"A name in capitals", "Begins the next", false, "A name in capitals Begins the next"},
      {"a compound self-", "Contained word", true, "a compound self- Contained word"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(continues_paragraph(test.previous, test.next), test.continues) << test.previous << " | " << test.next;
    EXPECT_EQ(join_continued(test.previous, test.next), test.joined) << test.previous << " | " << test.next;
  }
}

}  // namespace
}  // namespace veltrane
