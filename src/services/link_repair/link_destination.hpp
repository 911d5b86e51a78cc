#pragma once
// The destination of an inline link "[text](destination)" as a path: reading the forms a
// writer may have used for it and writing a path in a form a Markdown reader takes back.

#include <string>
#include <string_view>

namespace tessoly {

// `text` with every "%" and two hex digits replaced by the byte they stand for; a "%" not
// followed by two hex digits stays as written ("100%.md").
std::string decode_percent_escapes(std::string_view text);

// `path` as a link destination. In both forms "<", ">", line breaks, "\" (which would
// escape what follows), "#" (which would start the anchor) and a "%" that would read as an
// escape are percent-encoded; bare (`angled` false) also blanks, control characters, "(" and
// ")", which "<" and ">" hold as they stand. "target dir/a.md" becomes "target%20dir/a.md"
// bare and stays as it is angled.
std::string encode_link_destination(std::string_view path, bool angled);

}  // namespace tessoly
