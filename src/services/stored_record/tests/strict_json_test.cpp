/*
 * Checks the strict parser and the UTF-8 test directly on raw text. The parser cases cover what is
 * accepted, which repeated keys are noted and where, how replaced values are set aside, and the
 * depth limit. The notes are compared as whole maps, so an extra one fails as well as a missing
 * one.
 */
#include <gtest/gtest.h>

#include "services/stored_record/strict_json.hpp"

namespace tessoly::stored_record {
namespace {

TEST(StrictJson, AcceptsOneValueWithWhiteSpaceAroundItOnly) {
  struct Case {
    std::string text;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {R"({"a": 1})", true},
      {" \t\r\n{\"a\": 1}\n\n ", true},
      {"[1, 2]", true},
      {R"({"a": 1} x)", false},
      {R"({"a": 1}{})", false},
      {R"({"a": 1},)", false},
      {"\xEF\xBB\xBF{\"a\": 1}", false},
      {R"({"a": 1)", false},
      {"", false},
      {"   ", false},
      {R"({"a": 1e400})", false},
      {R"({"a": "caf\u00e9"})", true},
      {"{\"a\": \"caf\xC3\xA9\"}", true},
      {"{\"a\": \"caf\xE9\"}", false},
      {"{\"a\": 1} // note", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_strict_json(c.text).ok(), c.accepted) << c.text;
  }
}

TEST(StrictJson, NotesEachObjectWithARepeatedKeyAndKeepsTheLastValue) {
  auto parsed = parse_strict_json(R"({
    "a": 1,
    "list": [{"x": 1}, {"x": 2, "x": 3}],
    "a": 2,
    "map": {"k/~": {"y": true, "y": false}, "k/~": {}, "m": {"z": 1}, "m": {"z": 1, "z": 2}},
    "fine": {"p": 1, "q": 2},
    "escaped": {"a/b~c": {"w": 1, "w": 1}}
  })");
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  // Each object has one entry, for the first key repeated in it: /map names k/~ although m repeats
  // too. The repeat of y is missing here because it lies in the first k/~, and its note moved away
  // with that value. The repeat of z stays, since it lies in the last m. In the pointers / is
  // written ~1 and ~ is written ~0.
  const RepeatedKeys expected = {
      {"", "a"}, {"/list/1", "x"}, {"/map", "k/~"}, {"/map/m", "z"}, {"/escaped/a~1b~0c", "w"}};
  EXPECT_EQ(parsed->repeated_keys, expected);
  EXPECT_EQ(parsed->value["a"], 2);
  EXPECT_EQ(parsed->value["list"][1]["x"], 3);
  EXPECT_EQ(parsed->value["map"]["k/~"], nlohmann::json::object());

  // The replaced values are kept aside, each with the notes made inside it.
  ASSERT_EQ(parsed->replaced_values.size(), expected.size()) << "one list per object with a repeated key";
  const auto& top = parsed->replaced_values.at("");
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].key, "a");
  EXPECT_EQ(top[0].parsed->value, 1);
  const auto& map = parsed->replaced_values.at("/map");
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map[0].key, "k/~");
  // Within the replaced object the last y had already won before the object was set aside, hence
  // false.
  EXPECT_EQ(map[0].parsed->value, (nlohmann::json{{"y", false}}));
  EXPECT_EQ(map[0].parsed->repeated_keys, (RepeatedKeys{{"/map/k~1~0", "y"}}));
  EXPECT_EQ(map[1].key, "m");
  EXPECT_EQ(map[1].parsed->value, (nlohmann::json{{"z", 1}}));
}

TEST(StrictJson, RefusesNestingPastItsDepthLimit) {
  // 200,000 open brackets took gigabytes: one pointer text per open level.
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // An opening bracket is refused when 512 containers are already open, so depth 512 passes and
  // the 513th bracket fails.
  EXPECT_TRUE(parse_strict_json(nested(512)).ok());
  auto deep = parse_strict_json(nested(513));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "the record nests deeper than 512 levels");
  EXPECT_FALSE(parse_strict_json(std::string(200'000, '[') + std::string(200'000, ']')).ok());
  EXPECT_FALSE(parse_strict_json(R"({"a":)" + std::string(1000, '{') + "}").ok());
}

TEST(StrictJson, AnEmptyKeyIsAKeyLikeAnyOther) {
  auto parsed = parse_strict_json(R"({"": 1, "": 2})");
  ASSERT_TRUE(parsed.ok());
  // The first string is the pointer of the outermost object, the second is the repeated key.
  EXPECT_EQ(parsed->repeated_keys, (RepeatedKeys{{"", ""}}));
}

TEST(Utf8, TellsWellFormedTextFromEverythingElse) {
  struct Case {
    std::string text;
    bool valid;
  };
  // Some sequences fail on the second byte although it is a continuation byte: E0 needs at least
  // A0, ED at most 9F and F4 at most 8F. C0 and F5 cannot start a sequence at all.
  const std::vector<Case> cases = {
      {"", true},
      {"plain ascii", true},
      {"caf\xC3\xA9", true},                // é
      {"\xE2\x82\xAC", true},               // €
      {"\xF0\x9F\x98\x80", true},           // 😀
      {"\xF4\x8F\xBF\xBF", true},           // U+10FFFF
      {"\xE9", false},                      // Latin-1 é
      {"\xC3", false},                      // cut short
      {"\xC0\xAF", false},                  // overlong "/"
      {"\xE0\x80\xAF", false},              // overlong "/"
      {"\xED\xA0\x80", false},              // a surrogate
      {"\xF4\x90\x80\x80", false},          // past U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\x80", false},                      // a lone continuation byte
      {"\xE2\x82", false},
      {"\xE2\x28\xA1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << ::testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace tessoly::stored_record
