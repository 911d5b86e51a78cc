#pragma once
// Reading a DOCX package back in tests: its entries with libzip, its parts with pugixml, and
// each body paragraph in a short form that tables of cases can compare.

#include <map>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace ferlune::testing {

// Every entry of the ZIP archive `bytes`, by name; empty when it does not open.
std::map<std::string, std::string> read_zip_entries(const std::string& bytes);

// A part parsed as XML; ADD_FAILURE when it is missing or not well-formed.
pugi::xml_document parse_part(const std::map<std::string, std::string>& entries, const std::string& name);

// A paragraph as "style list3.0 |COLOUR ind720 @bookmark [run][run]": style, numbering (its id
// and level), the colour of a bar on the left, indent and bookmark only when set; each run in
// brackets, its text after the letters of its formatting and a colon when it has any
// (b bold, i italic, s strike, c code font, z size, # colour, ^ raised, _ lowered, L in a
// hyperlink, L>name in one to bookmark name); a break is [BR], a tab "\t", a picture
// [PIC cx x cy], a footnote reference [FNn] and a footnote's own number [FNM]; a formula is
// [M:its characters], a display formula [MATH:its characters].
std::string describe_paragraph(const pugi::xml_node& paragraph);

// The body's blocks, one line each: paragraphs as above, a table as "TABLE rows x columns".
std::string describe_body(const pugi::xml_document& document);

}  // namespace ferlune::testing
