#pragma once
// Where a Markdown text holds code: fenced code blocks and inline code spans. What is written
// there is an example, not Markdown: a link in it is no link, a delimiter row no table.

#include <cstddef>
#include <string_view>
#include <vector>

namespace ferlune {

struct CodeRegion {
  std::size_t begin;  // first byte
  std::size_t end;    // one past the last byte
};

// The code regions of `text` in order, none overlapping. A fence opens with three or more
// backticks or tildes (indented at most three spaces) and closes with at least as many of the
// same; an unclosed fence runs to the end. An inline span closes with a backtick run of the
// opener's length within the same paragraph; an unmatched opener is plain text.
std::vector<CodeRegion> find_code_regions(std::string_view text);

// The region holding `offset`, if any (regions as answered above).
const CodeRegion* region_at(const std::vector<CodeRegion>& regions, std::size_t offset);

}  // namespace ferlune
