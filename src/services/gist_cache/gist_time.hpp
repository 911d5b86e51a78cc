#pragma once
// Gist times: milliseconds since 1970-01-01T00:00:00Z as a double, always whole.

#include <string_view>

namespace tessoly {

// The system clock now, sub-millisecond digits dropped.
double now_ms();

// An RFC 3339 date-time with its offset ("2011-06-20T11:34:15Z", "...15.25+02:00") as the UTC
// instant; 0 for a text that does not parse.
double rfc3339_to_ms(std::string_view text);

}  // namespace tessoly
