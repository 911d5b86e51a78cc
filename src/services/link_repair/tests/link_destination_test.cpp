/*
 * Checks both conversions against tables of paths, bare and angled, and the round trip from a path
 * through its destination back to the path. The decoder is also run alone on cut-off, malformed
 * and nested escapes.
 */
#include "services/link_repair/link_destination.hpp"

#include <gtest/gtest.h>

namespace tessoly {
namespace {

TEST(LinkDestination, EncodesWhatEachFormCannotHoldAndDecodesBack) {
  struct Case {
    std::string path;
    bool angled;
    std::string destination;
  };
  // A "%" is encoded only before two hex digits: "%41.md" becomes "%2541.md", while "100%.md"
  // stays because "." is no hex digit.
  const Case cases[] = {
      {"target dir/a.md", false, "target%20dir/a.md"},
      {"target dir/a.md", true, "target dir/a.md"},
      {"a (1).md", false, "a%20%281%29.md"},
      {"a (1).md", true, "a (1).md"},
      {"tab\there.md", false, "tab%09here.md"},
      {"x#1.md", false, "x%231.md"},
      {"x#1.md", true, "x%231.md"},
      {"a<b>.md", true, "a%3Cb%3E.md"},
      {"back\\slash.md", false, "back%5Cslash.md"},
      {"%41.md", true, "%2541.md"},
      {"100%.md", false, "100%.md"},
      {"caf\xc3\xa9/plain-name_1.md", false, "caf\xc3\xa9/plain-name_1.md"},
      {"../up.md", false, "../up.md"},
  };
  for (const auto& c : cases) {
    const std::string encoded = encode_link_destination(c.path, c.angled);
    EXPECT_EQ(encoded, c.destination) << c.path << (c.angled ? " angled" : " bare");
    EXPECT_EQ(decode_percent_escapes(encoded), c.path) << c.destination;
  }
}

TEST(LinkDestination, DecodesOnlyCompleteEscapes) {
  // Hex digits of either case count, and the text is decoded once: "%2541" gives "%41", not "A".
  const std::pair<std::string, std::string> cases[] = {
      {"target%20dir/a.md", "target dir/a.md"},
      {"caf%C3%a9.md", "caf\xc3\xa9.md"},
      {"100%.md", "100%.md"},
      {"end%2", "end%2"},
      {"bad%zz.md", "bad%zz.md"},
      {"%2541", "%41"},
  };
  for (const auto& [text, decoded] : cases) EXPECT_EQ(decode_percent_escapes(text), decoded) << text;
}

}  // namespace
}  // namespace tessoly
