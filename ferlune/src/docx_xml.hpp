#pragma once
// What every XML part of the Word package is written with.

#include <string>

#include <pugixml.hpp>

namespace ferlune {

inline constexpr const char* kWordNamespace = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr const char* kRelationshipNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* kDrawingNamespace = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
inline constexpr const char* kDrawingMainNamespace = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr const char* kPictureNamespace = "http://schemas.openxmlformats.org/drawingml/2006/picture";
inline constexpr const char* kMathNamespace = "http://schemas.openxmlformats.org/officeDocument/2006/math";

// One XML part: a declaration and its root element, written without indentation.
class XmlPart {
 public:
  explicit XmlPart(const char* root_name);
  pugi::xml_node root() { return root_; }
  std::string text() const;

 private:
  pugi::xml_document document_;
  pugi::xml_node root_;
};

// A new child `name` of `parent` with one attribute.
pugi::xml_node child_with(pugi::xml_node parent, const char* name, const char* attribute, const char* value);

}  // namespace ferlune
