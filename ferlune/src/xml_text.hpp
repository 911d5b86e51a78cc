#pragma once
// Text made fit for an XML 1.0 document before the XML writer sees it.

#include <string>
#include <string_view>

namespace ferlune {

// `text` with every character XML 1.0 cannot hold replaced by U+FFFD: control characters other
// than tab, line feed and carriage return, U+FFFE and U+FFFF, and each ill-formed UTF-8 sequence
// (its longest ill-formed start, once). The XML writer would otherwise emit references
// such as "&#27;" that no XML reader accepts, and one pasted colour code would make the whole
// document unreadable.
std::string xml_safe_text(std::string_view text);

}  // namespace ferlune
