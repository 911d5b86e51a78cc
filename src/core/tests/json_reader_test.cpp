#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/json_reader.hpp"
#include "support/same_json.hpp"

namespace tessoly {
namespace {

using json = nlohmann::json;
using testing::same_typed_json;

std::string nested(std::size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

// Every text is read as the JSON library reads it: the same value and types, or refused alike.
TEST(JsonReader, ReadsEachTextAsTheJsonLibraryDoes) {
  const std::vector<std::string> texts = {
      // Values of each kind, and white space around and between them.
      "null", "true", "false", "0", "-0", "42", "-42", "3.25", "-1.5e3", "1E-2", "2e+2", "0.0",
      R"("")", R"("a path/with spaces.md")", " \t\r\n[ 1 , 2 ]\n", "{}", "[]", R"({ "a" : [ {}, [] ] })",
      R"({"cmd":"search_folder","args":{"filePaths":["/w/a.md","/w/b c.md"],"query":"needle"},"id":7})",
      // Integers at the edges of 64 bits, and past them (a double, as the library makes it).
      "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
      "9223372036854775808", "123456789012345678901234567890",
      // Escapes, each form of them.
      R"("\"\\\/\b\f\n\r\t")", R"("\u0041\u00e9\u20AC")", R"("\u0000 inside")", R"("\ud83d\ude00")",
      R"("a \"quoted\" name.md")", R"("C:\\notes\\a.md")",
      // UTF-8 as it stands: two, three and four bytes, at the edges of what is allowed.
      "\"Résumé naïve über\"", "\"\xE2\x82\xAC\xF0\x9F\x98\x80\"", "\"\xF4\x8F\xBF\xBF\"", "\"\xED\x9F\xBF\"",
      // Strings long enough for the eight-byte steps, with the special byte at each place.
      "\"" + std::string(40, 'x') + "\"", "\"" + std::string(13, 'x') + "\\n" + std::string(9, 'y') + "\"",
      "\"" + std::string(17, 'x') + "é" + std::string(7, 'y') + "\"",
      // A key given twice keeps the last value.
      R"({"a":1,"a":[2]})", R"({"b":{"c":1},"b":"x"})",
      // A byte-order mark before the value.
      "\xEF\xBB\xBF{\"a\":1}",
      // Refused: not closed, trailing text, bad tokens.
      "", " ", "[", "]", "{", "[1,]", "[,1]", "{\"a\"}", "{\"a\":}", "{\"a\":1,}", "{1:2}", "[1 2]", "{} {}", "nul",
      "truex", "tru", "\"open", "\"bad \\x escape\"", "\"\\u12\"", "\"\\u12G4\"", "01", "1.", ".5", "-", "+1", "1e",
      "1e+", "--1", "0x10", "NaN", "Infinity", "1e400", "-1e400", "'single'", "[1]]", "\xEF\xBB",
      // Refused: control characters and lone surrogates in strings, bytes that are not UTF-8.
      "\"tab\there\"", std::string("\"nul\0byte\"", 10), R"("\ud83d")", R"("\ude00")", R"("\ud83d\u0041")",
      "\"\xC0\xAF\"", "\"\xE0\x80\xAF\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"\xF5\x80\x80\x80\"",
      "\"\xC3\"", "\"\xE2\x82\"", "\"\x80\"", "\"" + std::string(12, 'x') + "\xFF" + "\"",
  };
  for (const std::string& text : texts) {
    const json expected = json::parse(text, nullptr, /*allow_exceptions=*/false);
    auto read = read_json(text);
    if (expected.is_discarded()) {
      ASSERT_FALSE(read) << text;
      EXPECT_EQ(read.error(), JsonReadFault::malformed) << text;
    } else {
      ASSERT_TRUE(read) << text;
      EXPECT_TRUE(same_typed_json(*read, expected)) << text << " read as " << read->dump();
    }
  }
}

// The library takes a NUL byte for the end of its input; anything after the value is refused here.
TEST(JsonReader, RefusesTextAfterANulByte) {
  EXPECT_FALSE(read_json(std::string("{}\0trailing", 11)));
}

TEST(JsonReader, BoundsTheNesting) {
  struct Case {
    std::string text;
    std::size_t max_depth;
    std::optional<JsonReadFault> refused;  // none: read
  };
  constexpr auto too_deep = JsonReadFault::too_deep;
  const std::vector<Case> cases = {
      {"42", 0, std::nullopt},
      {"[]", 0, too_deep},
      {"[]", 1, std::nullopt},
      {R"({"a":[{"b":[]}]})", 4, std::nullopt},
      {R"({"a":[{"b":[]}]})", 3, too_deep},
      // Brackets inside strings are not nesting.
      {R"(["[[[[", "\"{{{{"])", 1, std::nullopt},
      {nested(kMaxJsonNesting), kMaxJsonNesting, std::nullopt},
      {nested(kMaxJsonNesting + 1), kMaxJsonNesting, too_deep},
      {nested(1'000'000), kMaxJsonNesting, too_deep},
      // Refused once too deep, before the end is seen, unclosed as it is.
      {std::string(100'000, '['), kMaxJsonNesting, too_deep},
      // An object's member needs a key: malformed before it is deep.
      {nested(300, '{', '}'), 1000, JsonReadFault::malformed},
  };
  for (const auto& c : cases) {
    auto read = read_json(c.text, c.max_depth);
    ASSERT_EQ(read.ok(), !c.refused) << c.text.substr(0, 40) << " at " << c.max_depth;
    if (c.refused) {
      EXPECT_EQ(read.error(), *c.refused) << c.text.substr(0, 40) << " at " << c.max_depth;
    }
  }
}

// The page's largest request: every file of a 20,000-file tree, each path read back as sent.
TEST(JsonReader, ReadsALongListOfPaths) {
  json sent = {{"cmd", "search_folder"}, {"args", {{"filePaths", json::array()}, {"query", "needle"}}}};
  for (int i = 0; i < 20'000; ++i) {
    sent["args"]["filePaths"].push_back("/home/user/notes/part-" + std::to_string(i % 40) + "/chapter \"" +
                                        std::to_string(i) + "\"/Résumé-" + std::to_string(i) + ".md");
  }
  auto read = read_json(sent.dump());
  ASSERT_TRUE(read);
  EXPECT_TRUE(same_typed_json(*read, sent));
}

}  // namespace
}  // namespace tessoly
