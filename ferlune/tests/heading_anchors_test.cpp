/*
 * Checks heading slugs, the numbering of repeated ids and the bookmark names made from them.
 */
#include "heading_anchors.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ferlune {
namespace {

struct SlugCase {
  const char* raw;
  const char* slug;
};

// The preview's ids, character for character: links written against the preview must land.
TEST(HeadingAnchors, SlugsAreThePreviewsIds) {
  // "trailing !" keeps its hyphen because the ends are trimmed before the punctuation goes. In "&
  // more" the sign goes first, so the spaces around it merge into one hyphen.
  const std::vector<SlugCase> cases = {
      {"Getting Started", "getting-started"},
      {"  Spaced  out  ", "spaced-out"},
      {"`code` & more!", "code-more"},
      {"a <b>bold</b> word", "a-bold-word"},
      {"Café au lait", "caf-au-lait"},
      {"snake_case and kebab-case", "snake_case-and-kebab-case"},
      {"Tab\tand\u00A0no-break", "tab-and-no-break"},
      {"trailing !", "trailing-"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(heading_slug(c.raw), c.slug) << c.raw;
}

TEST(HeadingAnchors, RepeatsAreNumberedAndBookmarksFitWord) {
  // One object for all calls, as numbering depends on the ids already given out.
  HeadingIds ids;
  EXPECT_EQ(ids.unique("a"), "a");
  EXPECT_EQ(ids.unique("a"), "a-1");
  EXPECT_EQ(ids.unique("a"), "a-2");
  EXPECT_EQ(ids.unique("b"), "b");
  EXPECT_EQ(heading_bookmark(3, "getting-started"), "h3_getting_started");
  // Word limits bookmark names to 40 characters, prefix included.
  EXPECT_EQ(heading_bookmark(12, std::string(60, 'x')).size(), 40u);
}

}  // namespace
}  // namespace ferlune
