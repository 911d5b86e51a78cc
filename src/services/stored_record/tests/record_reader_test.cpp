/*
 * Checks how JSON values become typed fields, and the wording of the error when they do not.
 * Single values are wrapped in a one-key object, parsed by parse_strict_json and handed to one
 * read function. Whole objects go through read_pair, which lists its keys on an ObjectReader, and
 * through read_map for objects used as maps. The parser merely notes repeated keys; these cases
 * show that a record rejects a repeat among its own listed keys while a map accepts one and still
 * checks the value that was replaced.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "services/stored_record/record_reader.hpp"

namespace tessoly::stored_record {
namespace {

// Reads the value of `"v"` in `{"v": <json>}` with `read`.
template <class Read>
auto read_field(const std::string& json, Read read) {
  // Wrapping the value under "v" is why the error texts below begin with the pointer /v.
  auto parsed = parse_strict_json("{\"v\": " + json + "}");
  EXPECT_TRUE(parsed.ok()) << json;
  // `parsed` is local to this call, so `read` has to be done with the node before the function
  // returns.
  const JsonNode record = parsed_node(*parsed);
  return read(record.child("v", parsed->value["v"]));
}

TEST(RecordReader, UnsignedIntegersAreWholeNonNegativeAndInRange) {
  struct Case {
    std::string json;
    std::optional<std::uint64_t> as_u32;
    std::optional<std::uint64_t> as_u64;
  };
  // The outcome follows how the parser types the number, not just its value. 14.0 and 1e2 are
  // whole but parse as floating point, so they are refused. 18446744073709551616 is one past the
  // 64-bit maximum and also falls back to floating point. -0 parses as a signed integer equal to 0
  // and is accepted. 4294967296 is one past the 32-bit maximum, so only read_u64 takes it.
  const std::vector<Case> cases = {
      {"0", 0, 0},
      {"-0", 0, 0},
      {"14", 14, 14},
      {"4294967295", 4294967295u, 4294967295u},
      {"4294967296", std::nullopt, 4294967296u},
      {"18446744073709551615", std::nullopt, 18446744073709551615u},
      {"18446744073709551616", std::nullopt, std::nullopt},
      {"-1", std::nullopt, std::nullopt},
      {"14.0", std::nullopt, std::nullopt},
      {"14.5", std::nullopt, std::nullopt},
      {"1e2", std::nullopt, std::nullopt},
      {"\"14\"", std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto u32 = read_field(c.json, read_u32);
    EXPECT_EQ(u32.ok(), c.as_u32.has_value()) << c.json;
    if (u32.ok() && c.as_u32) {
      EXPECT_EQ(*u32, *c.as_u32) << c.json;
    }
    auto u64 = read_field(c.json, read_u64);
    EXPECT_EQ(u64.ok(), c.as_u64.has_value()) << c.json;
    if (u64.ok() && c.as_u64) {
      EXPECT_EQ(*u64, *c.as_u64) << c.json;
    }
  }
}

TEST(RecordReader, ValuesMustHaveExactlyTheirJsonType) {
  EXPECT_TRUE(read_field("\"\"", read_text).ok());
  EXPECT_FALSE(read_field("null", read_text).ok());
  EXPECT_FALSE(read_field("1", read_text).ok());
  EXPECT_TRUE(read_field("false", read_flag).ok());
  EXPECT_FALSE(read_field("0", read_flag).ok());
  EXPECT_FALSE(read_field("\"true\"", read_flag).ok());
  // An integer literal is accepted where a double is wanted, although the integer readers refuse
  // 14.0.
  EXPECT_EQ(*read_field("12", read_number), 12.0);
  EXPECT_EQ(*read_field("-3.5", read_number), -3.5);
  EXPECT_FALSE(read_field("null", read_number).ok());
  // There are two layers here: the star opens a successful result, and the nullopt inside it is
  // the value read from null. A value of the wrong type makes the result itself fail.
  EXPECT_EQ(*read_field("null", read_nullable_text), std::nullopt);
  EXPECT_EQ(*read_field("\"/a\"", read_nullable_text), std::optional<std::string>("/a"));
  EXPECT_FALSE(read_field("false", read_nullable_text).ok());
  EXPECT_EQ(*read_field("null", read_nullable_number), std::nullopt);
  EXPECT_EQ(*read_field("2.5", read_nullable_number), std::optional<double>(2.5));
  EXPECT_FALSE(read_field("\"2\"", read_nullable_number).ok());
  EXPECT_EQ(*read_field("null", read_nullable_flag), std::nullopt);
  EXPECT_EQ(*read_field("false", read_nullable_flag), std::optional<bool>(false));
  EXPECT_FALSE(read_field("0", read_nullable_flag).ok());
  EXPECT_EQ(*read_field("[\"a\", \"b\"]", read_text_list), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(read_field("[\"a\", 1]", read_text_list).ok());
  EXPECT_FALSE(read_field("\"a\"", read_text_list).ok());
}

TEST(RecordReader, ErrorsNameWhereTheFaultSits) {
  auto error = read_field("[\"a\", 1]", read_text_list).error();
  // Array positions count from 0, so /v/1 is the second element, the first one that is not a
  // string.
  EXPECT_EQ(error, "/v/1: expected a string, found 1");
  EXPECT_EQ(read_field("14.5", read_u32).error(), "/v: expected an integer from 0 to 4294967295, found 14.5");
  EXPECT_EQ(read_field("1", read_nullable_text).error(), "/v: expected a string or null, found 1");
  EXPECT_EQ(read_field("1", read_nullable_flag).error(), "/v: expected true, false or null, found 1");
  EXPECT_EQ(read_field("true", read_nullable_number).error(), "/v: expected a number or null, found true");
}

struct Pair {
  std::string name;
  // The 7 lets a test tell an absent `count`, which leaves this default alone, from one that was
  // read.
  std::uint64_t count = 7;
};

ReadResult<Pair> read_pair(const JsonNode& node) {
  Pair pair;
  // The calls below do not report failure at this point; finish answers it, so finish must come
  // last. It is also where `pair` is moved out, after the fields have been filled.
  ObjectReader fields(node);
  fields.required("name", pair.name, read_text);
  fields.optional("count", pair.count, read_u64);
  return fields.finish(std::move(pair));
}

ReadResult<Pair> parse_pair(const std::string& text) { return read_record_text(text, read_pair); }

TEST(ObjectReader, ReadsListedKeysOnceEachAndSkipsTheRest) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> count;  // nothing: rejected
    std::string error;
  };
  // The repeated `name` inside `extra` is harmless because the parser notes it under the pointer
  // /extra, and no listed key reads that object. A null `count` is an error, not an absence:
  // optional lets the key be missing but does not loosen its type. Errors about the outermost
  // object carry no "in /..." ending.
  const std::vector<Case> cases = {
      {R"({"name": "a", "count": 3})", 3, ""},
      {R"({"name": "a"})", 7, ""},
      {R"({"name": "a", "extra": {"name": 1, "name": 2}})", 7, ""},
      {R"({"count": 3})", std::nullopt, "missing key `name`"},
      {R"({"name": "a", "name": "b"})", std::nullopt, "key `name` appears twice"},
      {R"({"name": "a", "count": 1, "count": 1})", std::nullopt, "key `count` appears twice"},
      {R"({"name": "a", "count": null})", std::nullopt, "/count: expected an integer from 0 to 18446744073709551615, found null"},
      {R"(["name"])", std::nullopt, "the record: expected an object, found an array"},
  };
  for (const auto& c : cases) {
    auto pair = parse_pair(c.text);
    EXPECT_EQ(pair.ok(), c.count.has_value()) << c.text;
    if (pair.ok() && c.count) {
      EXPECT_EQ(pair->count, *c.count) << c.text;
    } else if (!pair.ok()) {
      EXPECT_EQ(pair.error(), c.error) << c.text;
    }
  }
}

TEST(ObjectReader, MapsKeepTheLaterOfRepeatedEntriesWhileTheirRecordsStayStrict) {
  auto parsed = parse_strict_json(R"({"a": {"name": "first"}, "b": {"name": "b"}, "a": {"name": "second"}})");
  ASSERT_TRUE(parsed.ok());
  // When the second "a" arrives, the parser moves the first one to replaced_values under the
  // outermost object's pointer. Three entries in the text therefore give a map of two, with
  // "second" under "a".
  auto map = read_map(parsed_node(*parsed), read_pair);
  ASSERT_TRUE(map.ok()) << map.error();
  EXPECT_EQ(map->size(), 2u);
  EXPECT_EQ(map->at("a").name, "second");

  struct Case {
    std::string text;
    std::string error;
  };
  // In the second case the fault sits in the replaced entry. Its repeated-key note at /a moved
  // aside together with the value, so the later, sound "a" does not hide it and is not blamed for
  // it. The third case does the same with a missing key. Errors in replaced entries still name /a,
  // the pointer in the whole text.
  const std::vector<Case> rejected = {
      {R"({"a": {"name": "x", "name": "y"}})", "key `name` appears twice in /a"},
      {R"({"a": {"name": "x", "name": "y"}, "a": {"name": "z"}})", "key `name` appears twice in /a"},
      {R"({"a": {"count": 1}, "a": {"name": "z"}})", "missing key `name` in /a"},
      {R"({"a": {"name": "z"}, "a": {"name": 1}})", "/a/name: expected a string, found 1"},
  };
  for (const auto& c : rejected) {
    auto parsed = parse_strict_json(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text;
    auto map = read_map(parsed_node(*parsed), read_pair);
    ASSERT_FALSE(map.ok()) << c.text;
    EXPECT_EQ(map.error(), c.error) << c.text;
  }
}

TEST(ObjectReader, ReadsAnArgumentBuiltInCode) {
  // The literal 5 is stored as a signed integer, unlike a parsed 5, which is unsigned; read_u64
  // has to accept both and refuse -5.
  const nlohmann::json argument = {{"name", "a"}, {"count", 5}};
  auto pair = read_pair(argument_node(argument));
  ASSERT_TRUE(pair.ok()) << pair.error();
  EXPECT_EQ(pair->count, 5u);
  const nlohmann::json negative = {{"name", "a"}, {"count", -5}};
  EXPECT_FALSE(read_pair(argument_node(negative)).ok());
}

}  // namespace
}  // namespace tessoly::stored_record
