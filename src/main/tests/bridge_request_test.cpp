#include <gtest/gtest.h>

#include <string>

#include "main/bridge_request.hpp"

namespace tessoly {
namespace {

TEST(BridgeRequest, TakesOnlyThePageShimsOwnRequests) {
  struct Case {
    std::string_view name;
    BridgeRequestHead head;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"the shim's fetch", {"POST", "application/json", "1"}, true},
      {"with a charset", {"POST", "Application/JSON; charset=UTF-8", "1"}, true},
      // What a document's form sends: its enctypes, never the shim's header.
      {"a text/plain form", {"POST", "text/plain", ""}, false},
      {"a url-encoded form", {"POST", "application/x-www-form-urlencoded", ""}, false},
      {"a multipart form", {"POST", "multipart/form-data; boundary=x", ""}, false},
      // A navigation, a picture or a style sheet's url().
      {"a GET", {"GET", "", ""}, false},
      {"JSON without the header", {"POST", "application/json", ""}, false},
      {"the header without JSON", {"POST", "text/plain", "1"}, false},
      {"another header value", {"POST", "application/json", "yes"}, false},
      {"JSON with a longer media type", {"POST", "application/jsonx", "1"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_page_request(c.head), c.accepted) << c.name;
}

TEST(BridgeRequest, ReadsTheCallItsBodyHolds) {
  auto call = read_bridge_call(R"({"cmd":"read_file","args":{"filePath":"/w/a.md"},"id":7})");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->command, "read_file");
  EXPECT_EQ(call->args, (nlohmann::json{{"filePath", "/w/a.md"}}));
  EXPECT_EQ(call->id, 7u);

  auto without_args = read_bridge_call(R"({"cmd":"get_settings","id":-1})");
  ASSERT_TRUE(without_args);
  EXPECT_EQ(without_args->args, nlohmann::json::object());
  EXPECT_EQ(without_args->id, std::nullopt);
}

// Paths come as the page's JSON.stringify writes them: quotes and backslashes escaped, other
// characters as they stand, and any writer's \u escapes read alike.
TEST(BridgeRequest, ReadsPathsAsThePageWroteThem) {
  struct Case {
    std::string_view body_path;
    std::string path;
  };
  const std::vector<Case> cases = {
      {R"(/w/plain.md)", "/w/plain.md"},
      {R"(/w/a \"quoted\" name.md)", "/w/a \"quoted\" name.md"},
      {R"(/w/back\\slash.md)", "/w/back\\slash.md"},
      {R"(/w/Résumé über/naïve.md)", "/w/Résumé über/naïve.md"},
      {R"(/w/R\u00e9sum\u00E9.md)", "/w/Résumé.md"},
      {R"(/w/\ud83d\ude00 face.md)", "/w/\xF0\x9F\x98\x80 face.md"},
      {R"(/w/line\nbreak\t.md)", "/w/line\nbreak\t.md"},
  };
  for (const auto& c : cases) {
    const std::string body = std::string(R"({"cmd":"search_folder","args":{"filePaths":["/w/first.md",")") +
                             std::string(c.body_path) + R"("],"query":"x"},"id":3})";
    auto call = read_bridge_call(body);
    ASSERT_TRUE(call) << body << ": " << call.error();
    EXPECT_EQ(call->args["filePaths"], (nlohmann::json{"/w/first.md", c.path})) << body;
  }
  // A path that is not UTF-8, or a lone surrogate, is no string the page could have sent.
  for (std::string_view path : {"/w/\xFF.md", R"(/w/\ud83d.md)"}) {
    const std::string body = R"({"cmd":"search_folder","args":{"filePaths":[")" + std::string(path) + R"("]}})";
    auto call = read_bridge_call(body);
    ASSERT_FALSE(call) << path;
    EXPECT_EQ(call.error(), bridge_texts::kMalformed) << path;
  }
}

// The bound stands whoever reads the body: one byte past it is refused unread.
TEST(BridgeRequest, RefusesABodyLargerThanTheBound) {
  const std::string head = R"({"cmd":"save_image","args":{"imageBase64":")";
  const std::string tail = R"("}})";
  std::string body = head + std::string(kMaxBridgeRequestBytes - head.size() - tail.size(), 'A') + tail;
  ASSERT_EQ(body.size(), kMaxBridgeRequestBytes);
  EXPECT_TRUE(read_bridge_call(body)) << "a body at the bound is read";
  body.insert(head.size(), "A");
  auto call = read_bridge_call(body);
  ASSERT_FALSE(call);
  EXPECT_EQ(call.error(), bridge_texts::kMalformed);
}

TEST(BridgeRequest, RefusesMalformedBodies) {
  for (std::string_view body : {"", "42", "not json", R"({"args":{}})", R"({"cmd":1})", R"({"cmd":"x","args":[]})"}) {
    auto call = read_bridge_call(body);
    ASSERT_FALSE(call) << body;
    EXPECT_EQ(call.error(), bridge_texts::kMalformed) << body;
  }
}

// A request nested this deep once overflowed the stack in the JSON library's recursive copy,
// before the command was even looked up.
TEST(BridgeRequest, AnswersADeeplyNestedRequestAsMalformed) {
  for (std::size_t depth : {100'000u, 1'000'000u}) {
    const std::string body =
        R"({"cmd":"get_settings","args":{"x":)" + std::string(depth, '[') + std::string(depth, ']') + "}}";
    auto call = read_bridge_call(body);
    ASSERT_FALSE(call) << depth;
    EXPECT_TRUE(call.error().starts_with("malformed request")) << call.error();
  }
  auto shallow = read_bridge_call(R"({"cmd":"get_settings","args":{"x":)" + std::string(500, '[') +
                                  std::string(500, ']') + "}}");
  EXPECT_TRUE(shallow) << "a request within the bound is read";
}

}  // namespace
}  // namespace tessoly
