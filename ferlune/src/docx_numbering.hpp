#pragma once
// The numbering part: Word's own lists, so that its list tools work on the exported ones.

#include <string>
#include <vector>

#include "docx_document.hpp"

namespace ferlune {

// The numbering id a paragraph of list instance `instance` refers to.
unsigned numbering_id(std::size_t instance);

// The text of word/numbering.xml for `lists`: a bullet, a task and two ordered definitions of nine
// levels each, and one numbering per instance (an ordered one starting at its own number).
std::string numbering_part(const std::vector<ListInstance>& lists);

}  // namespace ferlune
