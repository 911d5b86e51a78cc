// PDF files written by other programs, committed under fixtures/ (see fixtures/README.md).

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "veltrane/text_spans.hpp"

namespace veltrane {
namespace {

std::string read_fixture(std::string_view name) {
  std::ifstream file(std::string(VELTRANE_FIXTURE_DIR) + "/" + std::string(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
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
    const std::string text = without_spaces(document_text(document.file));
    std::size_t position = 0;
    for (const std::string& wanted : document.texts) {
      const std::string expected = without_spaces(wanted);
      const std::size_t found = text.find(expected, position);
      EXPECT_NE(found, std::string::npos) << document.file << ": missing, or out of order: " << wanted;
      if (found != std::string::npos) position = found + expected.size();
    }
    EXPECT_EQ(text.find("\uFFFD"), std::string::npos) << document.file;
  }
}

}  // namespace
}  // namespace veltrane
