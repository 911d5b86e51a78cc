/*
 * Runs the whole conversion from PDF bytes to Markdown, and the final clean-up step separately.
 * The first tests cover failure and emptiness: unreadable input and a failing page give an error,
 * while pages without text succeed with an empty string. The clean-up cases call finish_markdown
 * directly, so they need no PDF.
 */
#include <gtest/gtest.h>

#include "support/pdf_writer.hpp"
#include "veltrane/pdf_to_markdown.hpp"

namespace veltrane {
namespace {

TEST(PdfToMarkdown, FailuresOfTheReader) {
  const Result<std::string> not_pdf = pdf_to_markdown("just some text, no PDF at all");
  ASSERT_FALSE(not_pdf);
  EXPECT_EQ(not_pdf.error().kind(), PdfErrorKind::Parse);
  EXPECT_TRUE(not_pdf.error().display_text().starts_with("PDF parsing error: ")) << not_pdf.error().display_text();
  const Result<std::string> empty = pdf_to_markdown("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind(), PdfErrorKind::Parse);
}

// The conversion does not skip failing pages: one bad /Contents entry makes the whole result an
// error.
TEST(PdfToMarkdown, APageThatFailsFailsTheConversion) {
  testing::TestDocument document = testing::make_document({{"", "<< >>", "/Contents 12"}});
  const Result<std::string> markdown = pdf_to_markdown(document.writer.finish(document.catalog));
  ASSERT_FALSE(markdown);
  EXPECT_EQ(markdown.error().display_text(), "PDF parsing error: Invalid content stream");
}

TEST(PdfToMarkdown, PagesWithoutTextGiveTheEmptyText) {
  testing::TestDocument document = testing::make_document({{"0 0 m 100 100 l S", "<< /XObject << /Im1 5 0 R >> >>"}, {""}});
  document.writer.add_stream("/Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", "\x80");
  const Result<std::string> markdown = pdf_to_markdown(document.writer.finish(document.catalog));
  ASSERT_TRUE(markdown) << markdown.error().display_text();
  EXPECT_EQ(*markdown, "");
}

// Td moves relative to the start of the line, so the second body line lies at 688 and the last at
// 620. The small step joins lines and drops the hyphen of "para-"; the large one starts a
// paragraph. The #, < and _ inside the sentence come out without backslashes.
TEST(PdfToMarkdown, HeadingsParagraphsAndEscapes) {
  const std::string content =
      "BT /F1 20 Tf 72 740 Td (Report) Tj ET "
      "BT /F1 10 Tf 72 700 Td (The first line of a para-) Tj 0 -12 Td (graph that goes on.) Tj ET "
      "BT /F1 10 Tf 72 620 Td (Use #include <stdio.h> and a_b.) Tj ET";
  const Result<std::string> markdown = pdf_to_markdown(testing::one_page_pdf(content));
  ASSERT_TRUE(markdown) << markdown.error().display_text();
  EXPECT_EQ(*markdown, "# Report\n\nThe first line of a paragraph that goes on.\n\nUse #include <stdio.h> and a_b.");
}

TEST(FinishMarkdown, FrontMatterIsKeptByteForByte) {
  const CleanupOptions import;
  const struct {
    std::string name;
    std::string rendered;
    // Without a value the clean-up is left out and only the outer whitespace is trimmed.
    std::optional<CleanupOptions> cleanup;
    std::string result;
  } cases[] = {
      {"a head kept, the rest cleaned", "---\ntitle:  x\n\n\n\n---\nco-\noperate\n\n\n\nend  ", import,
       "---\ntitle:  x\n\n\n\n---\n\ncooperate\n\nend"},
      {"no closing line: cleaned as a whole", "---\ntitle:  x\n\n\n\nend", import, "--- title:  x\n\nend"},
      {"the closing line must follow the opening one", "---\n---\nco-\noperate", import, "--- --- cooperate"},
      {"preserve switched off", "---\na\n\n\n\n---\nb", [] {
         CleanupOptions options;
         options.preserve_front_matter = false;
         return options;
       }(),
       "--- a\n\n--- b"},
      {"no clean-up: trimmed only", "\n  text\n\n\n\n", std::nullopt, "text"},
  };
  // In the first case the head keeps its double space and its blank lines, while the body has
  // "co-" and "operate" joined, its blank lines reduced to one and its end trimmed; a blank line
  // is put between the two. Where no head is recognised, the opening --- is treated as text and
  // runs together with the next line.
  for (const auto& item : cases) EXPECT_EQ(finish_markdown(item.rendered, item.cleanup), item.result) << item.name;
}

}  // namespace
}  // namespace veltrane
