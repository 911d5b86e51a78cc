// Word documents written by other programs, committed under fixtures/ (see fixtures/README.md).

#include <gtest/gtest.h>


#include "support/fixtures.hpp"
#include "tovrel/tovrel.hpp"

namespace tovrel {
namespace {

using testing::read_fixture;

ConversionResult convert_fixture(std::string_view name) {
  const std::string bytes = read_fixture(name);
  EXPECT_FALSE(bytes.empty()) << name;
  ConversionOptions strict;
  strict.strict = true;
  Result<ConversionResult> result = convert_bytes(byte_view(bytes), "docx", strict);
  EXPECT_TRUE(result) << name << ": " << (result ? "" : result.error().display_text());
  return result ? std::move(result).value() : ConversionResult{};
}

void expect_contains(const std::string& text, std::string_view piece) {
  EXPECT_NE(text.find(piece), std::string::npos) << "missing: " << piece;
}

TEST(RealDocuments, PythonDocxDefaultTemplateIsAnEmptyDocument) {
  const ConversionResult result = convert_fixture("python-docx-default.docx");
  EXPECT_EQ(result.markdown, "");
  EXPECT_TRUE(result.warnings.empty());
}

TEST(RealDocuments, LibreOfficeCurriculumVitae) {
  const ConversionResult result = convert_fixture("libreoffice-cv.docx");
  EXPECT_TRUE(result.markdown.starts_with("# Curriculum Vitae\n\n| About me |  |\n|---|---|\n"));
  expect_contains(result.markdown, "| Email | j.bloggs@localhost.com |\n");
  expect_contains(result.markdown, "| Programming | C, C++ |\n");
  expect_contains(result.plain_text, "Name\tJoe Bloggs\n");
  EXPECT_EQ(result.title, "Curriculum Vitae");
}

TEST(RealDocuments, LibreOfficeIndexExample) {
  const ConversionResult result = convert_fixture("libreoffice-index-example.docx");
  expect_contains(result.markdown, "# HEADING1\n\nENTRY1\n\n## HEADING11\n\nENTRY11\n\n## HEADING12\n");
  expect_contains(result.markdown, "|  |  |  |  |  |\n|---|---|---|---|---|\n");
  expect_contains(result.markdown, "![](image1.wmf)\n\n*IMAGE1*\n");
  EXPECT_EQ(result.markdown.find("__img_"), std::string::npos);
}

TEST(RealDocuments, LibreOfficeCreditsWithLargeTablesAndLinks) {
  const ConversionResult result = convert_fixture("libreoffice-credits.docx");
  EXPECT_TRUE(result.markdown.starts_with("# ![](image1.png)Credits\n\n"));
  EXPECT_EQ(result.title, "Credits");
  expect_contains(result.markdown, "## Developers committing code since 2010-09-28\n\n");
  expect_contains(result.markdown, "### Contributors to bundled templates\n");
  expect_contains(result.markdown, "| Ruediger Timm<br>Commits: 82464<br>Joined: 2000-10-10 | ");
  expect_contains(result.markdown, "[Beluga](http://wiki.documentfoundation.org/User:Beluga)");
  expect_contains(result.markdown, "1. a) it is technically not possible");
}

TEST(RealDocuments, PandocReadmeWithListsTablesAndLinks) {
  const ConversionResult result = convert_fixture("pandoc-zxing-readme.docx");
  expect_contains(result.markdown, "\n# ZXing-C++\n\n");
  EXPECT_EQ(result.title, "ZXing-C++");
  expect_contains(result.markdown,
                  "## Features\n\n- In pure C++17, no third-party dependencies (for the library)\n");
  expect_contains(result.markdown, "- Wrapper/Bindings for:\n  - WinRT\n  - Android\n");
  expect_contains(result.markdown, "  - [Python](wrappers/python/README.md)\n\n## Supported Formats\n");
  expect_contains(result.markdown,
                  "| Linear product | Linear industrial | Matrix |\n|---|---|---|\n| UPC-A | Code 39 | QR Code |\n");
  expect_contains(result.markdown, "|  | ITF | MaxiCode (partial) |\n");
  expect_contains(result.markdown, "1. Load your image into memory (3rd-party library required).\n2. Call ReadBarcodes()");
  expect_contains(result.markdown, "3. Convert the bit matrix");
  expect_contains(result.markdown, "[ZXing Library](https://github.com/zxing/zxing)");
}

}  // namespace
}  // namespace tovrel
