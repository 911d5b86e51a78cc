#pragma once
// How deep a JSON text nests, read from its raw characters before any value is built.
// The JSON library parses iteratively but copies and compares values recursively: a text
// from outside nested a hundred thousand levels deep would overflow the stack long after it
// was accepted. Every JSON text the back end takes from outside is checked here first.

#include <cstddef>
#include <string_view>

namespace tessoly {

// Deeper than any record, request or answer this program reads, and shallow enough that the
// recursive copies stay far from the stack's end.
inline constexpr std::size_t kMaxJsonNesting = 512;

// True when no array or object of `text` lies more than `max_depth` levels deep. Counts only
// brackets outside strings and never fails on malformed text (the parser reports that); runs
// in one pass, with no stack of its own.
bool json_nesting_within(std::string_view text, std::size_t max_depth = kMaxJsonNesting);

}  // namespace tessoly
