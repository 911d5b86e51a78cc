#pragma once
// The XML parts of a WordprocessingML package, each as the text of one ZIP entry.

#include <string>
#include <vector>

#include "docx_document.hpp"

namespace ferlune {

struct PackagePart {
  std::string name;  // the ZIP entry's name
  std::string bytes;
  bool compress = true;
};

// Every part of the package for `document`, "[Content_Types].xml" first, then the media.
std::vector<PackagePart> docx_package_parts(const DocxDocument& document);

}  // namespace ferlune
