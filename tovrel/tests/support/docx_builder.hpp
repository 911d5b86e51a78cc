#pragma once

// Builds small Word packages for tests from the XML of their parts.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/zip_writer.hpp"

namespace tovrel::testing {

// A main part whose body holds the given paragraphs and tables (w: and r: prefixes declared).
std::string document_xml(std::string_view body);

// Wraps Relationship elements in a relationship part.
std::string relationships_xml(std::string_view relationships);

struct DocxParts {
  std::string document = document_xml("");
  std::optional<std::string> styles;
  std::optional<std::string> relationships;
  std::optional<std::string> numbering;
  std::vector<ZipEntry> extra_entries;
};

std::string build_docx(const DocxParts& parts);

}  // namespace tovrel::testing
