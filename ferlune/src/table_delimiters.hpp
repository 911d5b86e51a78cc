#pragma once
// The Markdown parser takes no table whose delimiter row has a cell shorter than three
// characters ("|-|-|", "|:-|"), where GitHub and the preview see a table. Such cells are
// widened before parsing.

#include <string>
#include <string_view>

namespace ferlune {

// `markdown` with each short delimiter-row cell widened to three characters ("-" to "---",
// ":-" to ":--", "-:" to "--:"). Only a line that follows a possible header row (a non-blank
// line holding "|") and lies outside code is touched; every other byte is kept.
std::string widen_short_table_delimiters(std::string_view markdown);

}  // namespace ferlune
