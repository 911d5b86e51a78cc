/*
 * Exercises schemas that describe a record once, as a list of fields, and use that list for both
 * reading and writing. kItemSchema is nested in kBoxSchema as a list and as a map, so errors and
 * defaults are also checked below the top level. One test goes from text to record to text; the
 * other goes from record to JSON and back, and compares whole records.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "services/stored_record/record_schema.hpp"

namespace tessoly::stored_record {
namespace {

struct Item {
  std::string name;
  std::optional<std::string> note;
  bool operator==(const Item&) const = default;
};

struct Box {
  std::string title;
  // A default other than zero shows that a text without `size` keeps the member's initial value.
  std::uint32_t size = 3;
  std::vector<Item> items;
  std::map<std::string, Item> named;
  std::vector<std::string> tags;
  bool operator==(const Box&) const = default;
};

constexpr auto kItemSchema = record_schema(
    field("name", &Item::name),
    field("note", &Item::note, Presence::Defaulted));

// The order here is the order of the written keys and also decides which fault is reported first:
// with both `title` and `size` wrong, the error names `title`.
constexpr auto kBoxSchema = record_schema(
    field("title", &Box::title),
    field("size", &Box::size, Presence::Defaulted),
    field("items", &Box::items, Presence::Defaulted, list_of_records(kItemSchema)),
    field("named", &Box::named, Presence::Required, map_of_records(kItemSchema)),
    field("tags", &Box::tags, Presence::WhenNotEmpty));

TEST(RecordSchema, ReadsByTheListAndWritesBackInItsOrder) {
  struct Case {
    std::string text;
    std::string written;  // empty: rejected with `error`
    std::string error;
  };
  // In the first case `size` and `items` are absent, yet both are written with their defaults,
  // while the empty `tags` is left out. An absent `note` likewise comes back as null. Keys that
  // are not listed are dropped on writing.
  const std::vector<Case> cases = {
      {R"({"title": "a", "named": {}})", R"({"title":"a","size":3,"items":[],"named":{}})", ""},
      {R"({"named": {"k": {"name": "n"}}, "tags": ["x"], "title": "a", "size": 7, "items": [{"name": "i", "note": "m"}]})",
       R"({"title":"a","size":7,"items":[{"name":"i","note":"m"}],"named":{"k":{"name":"n","note":null}},"tags":["x"]})",
       ""},
      {R"({"title": "a", "named": {}, "tags": []})", R"({"title":"a","size":3,"items":[],"named":{}})", ""},
      {R"({"title": "a", "named": {}, "unlisted": [1, 2]})", R"({"title":"a","size":3,"items":[],"named":{}})", ""},
      {R"({"named": {}})", "", "missing key `title`"},
      {R"({"title": "a"})", "", "missing key `named`"},
      {R"({"title": "a", "named": {}, "items": [{"note": null}]})", "", "missing key `name` in /items/0"},
      {R"({"title": 1, "size": -1, "named": {}})", "", "/title: expected a string, found 1"},
      {R"({"title": "a", "size": -1, "named": {"k": 1}})", "", "/size: expected an integer from 0 to 4294967295, found -1"},
      {R"({"title": "a", "named": {"k": {"name": "n", "note": 2}}})", "", "/named/k/note: expected a string or null, found 2"},
      {R"({"title": "a", "named": {}, "tags": "x"})", "", "/tags: expected an array, found a string"},
      {R"({"title": "a", "named": {}, "title": "b"})", "", "key `title` appears twice"},
  };
  for (const auto& c : cases) {
    auto box = read_record_text(c.text, kBoxSchema);
    if (c.written.empty()) {
      ASSERT_FALSE(box.ok()) << c.text;
      EXPECT_EQ(box.error(), c.error) << c.text;
    } else {
      ASSERT_TRUE(box.ok()) << c.text << ": " << box.error();
      // dump() without an indent writes no spaces, hence the compact expected texts.
      EXPECT_EQ(kBoxSchema.write(*box).dump(), c.written) << c.text;
    }
  }
}

TEST(RecordSchema, WritingTakesTheTextsOnlyOfARecordGivenAway) {
  const Box original{"a", 5, {{"i", "m"}}, {{"k", {"n", std::nullopt}}}, {"x"}};
  Box kept = original;
  Box given = original;
  const auto from_kept = kBoxSchema.write(kept);
  // `kept` is passed as an lvalue, so writing must leave its strings and containers untouched.
  EXPECT_EQ(kept, original);
  EXPECT_EQ(kBoxSchema.write(std::move(given)), from_kept);
  // The parsed temporary lives until the end of this statement, which covers the whole read.
  auto read_back = kBoxSchema.read(argument_node(nlohmann::json::parse(from_kept.dump())));
  ASSERT_TRUE(read_back.ok()) << read_back.error();
  EXPECT_EQ(*read_back, original);
}

}  // namespace
}  // namespace tessoly::stored_record
