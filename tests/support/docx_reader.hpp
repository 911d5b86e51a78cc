#pragma once
// Reading a DOCX package back in tests: its entries with libzip, its parts with pugixml, and
// each body paragraph in a short form that tables of cases can compare.

#include <map>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace tessoly::testing {

// Every entry of the ZIP archive `bytes`, by name; empty when it does not open.
std::map<std::string, std::string> read_zip_entries(const std::string& bytes);

// A part parsed as XML; ADD_FAILURE when it is missing or not well-formed.
pugi::xml_document parse_part(const std::map<std::string, std::string>& entries, const std::string& name);

// A paragraph as "style ind720 [run][run]": style and indent only when set; each run in
// brackets, its text after the letters of its formatting and a colon when it has any
// (b bold, i italic, s strike, c code font, z size, # colour, L in a hyperlink); a break is
// [BR], a tab "\t", a picture [PIC cx x cy].
std::string describe_paragraph(const pugi::xml_node& paragraph);

// The body's blocks, one line each: paragraphs as above, a table as "TABLE rows x columns".
std::string describe_body(const pugi::xml_document& document);

}  // namespace tessoly::testing
