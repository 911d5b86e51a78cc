// PDF files written by other programs, committed under fixtures/ (see fixtures/README.md).

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "veltrane/layout.hpp"
#include "veltrane/tables.hpp"
#include "veltrane/text_spans.hpp"

namespace veltrane {
namespace {

std::string read_fixture(std::string_view name) {
  std::ifstream file(std::string(VELTRANE_FIXTURE_DIR) + "/" + std::string(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<TextSpan> page_spans(const DocumentBackend& backend, std::uint32_t page) {
  auto spans = extract_page_spans(backend, page);
  EXPECT_TRUE(spans) << page;
  return spans ? std::move(spans).value() : std::vector<TextSpan>{};
}

void expect_in_order(const std::string& text, const std::vector<std::string>& pieces, std::string_view where) {
  std::size_t position = 0;
  for (const std::string& piece : pieces) {
    const std::size_t found = text.find(piece, position);
    EXPECT_NE(found, std::string::npos) << where << ": missing, or out of order: " << piece;
    if (found != std::string::npos) position = found + piece.size();
  }
}

std::string without_spaces(std::string_view text) {
  std::string kept;
  for (const char c : text) {
    if (c != ' ' && c != '\n' && c != '\t') kept += c;
  }
  return kept;
}

// Every span's text of every page, one span a line.
std::string document_text(std::string_view name) {
  const std::string bytes = read_fixture(name);
  EXPECT_FALSE(bytes.empty()) << name;
  Result<DocumentBackend> backend = DocumentBackend::load(bytes);
  if (!backend) {
    ADD_FAILURE() << name << ": " << backend.error().display_text();
    return {};
  }
  std::string text;
  for (const auto& [number, id] : backend->pages()) {
    auto spans = extract_page_spans(*backend, number);
    if (!spans) {
      ADD_FAILURE() << name << " page " << number << ": " << spans.error().display_text();
      continue;
    }
    for (const TextSpan& span : *spans) text += span.text + "\n";
  }
  return text;
}

struct RealDocument {
  std::string file;
  std::vector<std::string> texts;  // each must appear, in this order
};

TEST(RealDocuments, GiveTheirTextInOrder) {
  const RealDocument documents[] = {
      {"fontconfig-user.pdf",
       {"fonts.conf \u2014 Font con\uFB01guration \uFB01les", "Fontcon\uFB01g is a library designed to provide system-wide font con\uFB01guration",
        "Functional Overview", "FC_DEBUG environment variable", "reproducible-builds.org/specs/source-date-epoch/"}},
      {"bzip2-manual.pdf",
       {"bzip2 and libbzip2, version 1.0.8", "A program and library for data compression", "Julian Seward",
        "Redistribution and use in source and binary forms", "Snowbird, Utah. 27-29 March 2001."}},
      {"groff-automake.pdf",
       {"Using Automake in the Groff project", "Bertrand Garrigues", "Overview, the initial build", "First build"}},
      {"groff-slide-demo.pdf",
       {"Creating slide presentations", "PDF slides are a subset of mom\u2019s document processing macros formatted for",
        "See mom\u2019s html documentation and the gropdf(1) manpage for complete"}},
      {"groff-pdfmark.pdf",
       {"Portable Document Format", "Publishing with GNU Troff", "Keith Marshall", "Adding Document Identi\uFB01cation Meta-Data",
        "Resolving Cross References"}},
      {"xpdfimport_err.pdf", {"This PDF file is encrypted and can't be opened."}},
      {"pango-view-apache-license.pdf",
       {"Apache License", "Version 2.0, January 2004", "TERMS AND CONDITIONS FOR USE, REPRODUCTION, AND DISTRIBUTION",
        "\"License\" shall mean the terms and conditions for use, reproduction,", "END OF TERMS AND CONDITIONS",
        "limitations under the License."}},
  };
  for (const RealDocument& document : documents) {
    // How spans join into words is the layout's business; the characters and their order are ours.
    std::vector<std::string> expected;
    for (const std::string& wanted : document.texts) expected.push_back(without_spaces(wanted));
    const std::string text = without_spaces(document_text(document.file));
    expect_in_order(text, expected, document.file);
    EXPECT_EQ(text.find("\uFFFD"), std::string::npos) << document.file;
  }
}

TEST(RealDocuments, TwoColumnPagesAreReadColumnByColumnWithoutTables) {
  const DocumentBackend backend = std::move(DocumentBackend::load(read_fixture("groff-sample-docs.pdf")).value());
  const struct {
    std::uint32_t page;
    std::vector<std::string> lines;  // the end of the left column, then the start of the right one
  } pages[] = {
      {10, {"The Psychological and Auditory Impact of Serial vs. Aleatoric Music", "magna aliquyam erat, sed diam voluptua.",
            "et accusam et justo duo dolores et ea rebum. Stet clita", "labore et dolore magna aliquyam erat, sed diam voluptua."}},
      {11, {"Elitr sed diam nonumy eirmod tempor. Invidunt ut", "justo.",
            "aliquyam erat, sed diam voluptua. At vero eos et accusam"}},
  };
  for (const auto& item : pages) {
    EXPECT_EQ(find_columns(page_spans(backend, item.page)).size(), 2u) << item.page;
    std::string text;
    for (const TextLine& line : detect_columns(page_spans(backend, item.page))) text += join_line_spans(line.spans) + "\n";
    expect_in_order(text, item.lines, "page " + std::to_string(item.page));
  }
  for (std::uint32_t page = 10; page <= 12; ++page) {
    for (const std::vector<TextSpan>& column : split_into_columns(page_spans(backend, page))) {
      EXPECT_TRUE(detect_tables(column, TableDetectorConfig{}).regions.empty()) << page;
    }
  }
}

TEST(RealDocuments, FiveColumnTableAmongKernedProse) {
  const DocumentBackend backend = std::move(DocumentBackend::load(read_fixture("groff-typesetting.pdf")).value());
  const TableDetection detection = detect_tables(page_spans(backend, 1), TableDetectorConfig{});
  ASSERT_EQ(detection.regions.size(), 1u);
  const Table table = build_table(detection.regions[0]);
  ASSERT_FALSE(table.rows.empty());
  std::vector<std::string> header;
  for (const TableCell& cell : table.rows[0].cells) header.push_back(std::get<InlineText>(cell.content[0].inlines[0]).text);
  EXPECT_EQ(header, (std::vector<std::string>{"VIN", "ROBE", "NEZ", "BOUCHE", "COMMENTAIRES"}));
}

}  // namespace
}  // namespace veltrane
