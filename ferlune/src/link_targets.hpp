#pragma once
// Where a Markdown link may lead in the Word document.

#include <string>
#include <string_view>

namespace ferlune {

// Whether the preview follows a link to `url`: one with the scheme http, https or mailto, a
// relative path, or "#" and a fragment. Any other scheme ("javascript:", "file:", "data:") is
// refused, also when hidden behind white space or control characters a browser would skip.
bool is_followable_link(std::string_view url);

// `url` as a valid URI: the characters no URI may hold are percent-encoded (readers built on
// strict URI parsers refuse the whole package over one of them).
std::string uri_target(std::string_view url);

// The text of a "%XX"-escaped fragment, as the preview compares it with heading ids.
std::string decoded_fragment(std::string_view fragment);

}  // namespace ferlune
