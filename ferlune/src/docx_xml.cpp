/*
 * Builds one pugixml tree per package part: the constructor lays down the declaration and the
 * root, callers fill the tree through `root()`, and `text()` serializes it.
 */
#include "docx_xml.hpp"

namespace ferlune {

XmlPart::XmlPart(const char* root_name) {
  auto declaration = document_.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  declaration.append_attribute("standalone") = "yes";
  root_ = document_.append_child(root_name);
}

std::string XmlPart::text() const {
  struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, std::size_t size) override { out.append(static_cast<const char*>(data), size); }
  } writer;
  // Raw format puts no white space between elements, and the encoding matches the one the
  // declaration names.
  document_.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
  return std::move(writer.out);
}

pugi::xml_node child_with(pugi::xml_node parent, const char* name, const char* attribute, const char* value) {
  auto node = parent.append_child(name);
  node.append_attribute(attribute) = value;
  return node;
}

}  // namespace ferlune
