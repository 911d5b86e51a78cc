#pragma once
// Web links the way browsers read them (the WHATWG URL rules): only an absolute http or https
// URL is a web link, and what gets opened is the URL as parsed and written out again, so the
// text that was checked is the text that is opened.

#include <optional>
#include <string>
#include <string_view>

namespace tessoly {

// The serialised URL when `text` parses as an absolute http or https URL; none for any
// other scheme, a relative reference or a text that does not parse.
std::optional<std::string> parse_web_url(std::string_view text);

}  // namespace tessoly
