#pragma once
// The words of a raw HTML block, which the preview shows and the Word writer cannot lay out.

#include <string>
#include <string_view>
#include <vector>

namespace ferlune {

// The text of the HTML `html` as paragraphs: tags and comments dropped (with what scripts and
// style sheets hold), character references decoded, white space collapsed, a new paragraph
// at each block-level tag and a line feed for each "<br>". Empty paragraphs are left out.
std::vector<std::string> html_block_paragraphs(std::string_view html);

}  // namespace ferlune
