/*
 * Checks the nesting count on plain text, at the limit and just past it, including text that is
 * not valid JSON.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/json_nesting.hpp"

namespace tessoly {
namespace {

std::string nested(std::size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

TEST(JsonNesting, CountsBracketsOutsideStringsOnly) {
  struct Case {
    std::string text;
    std::size_t max_depth;
    bool within;
  };
  // The limit is inclusive: {"a":[{"b":[]}]} opens four brackets inside one another, so 4 passes
  // and 3 fails. In ]]]][[ the count must not sink below zero, or the four closers would cover the
  // two openers.
  const std::vector<Case> cases = {
      {"", 0, true},
      {"42", 0, true},
      {"[]", 0, false},
      {"[]", 1, true},
      {R"({"a":[{"b":[]}]})", 4, true},
      {R"({"a":[{"b":[]}]})", 3, false},
      // Brackets inside strings, escaped quotes and escaped backslashes do not count.
      {R"(["[[[[", "\"[[[[", "\\", "{{{{"])", 1, true},
      {R"(["\\"[[)", 1, false},
      // A stray closer does not hide what follows it.
      {"]]]][[", 1, false},
      {nested(512), kMaxJsonNesting, true},
      {nested(513), kMaxJsonNesting, false},
      {nested(300, '{', '}'), 299, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_nesting_within(c.text, c.max_depth), c.within) << c.text.substr(0, 40) << " at " << c.max_depth;
  }
}

TEST(JsonNesting, ReadsAMillionLevelsWithoutAStackOfItsOwn) {
  // A scan that called itself once per level could overflow the stack here.
  EXPECT_FALSE(json_nesting_within(nested(1'000'000)));
  EXPECT_TRUE(json_nesting_within(nested(1'000'000), 1'000'000));
}

}  // namespace
}  // namespace tessoly
