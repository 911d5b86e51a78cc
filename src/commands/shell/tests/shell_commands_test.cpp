#include <gtest/gtest.h>

#include "support/test_app.hpp"

namespace tessoly {
namespace {

using nlohmann::json;
using testing::TestApp;

class FailingOpener final : public platform::ShellOpener {
 public:
  Status<std::string> open_uri(const std::string&) override { return fail(std::string("no handler for https")); }
};

TEST(OpenExternal, OpensWebLinksOnlyAndHandsOverTheCheckedUrl) {
  TestApp app;
  const std::string ignored[] = {"mailto:a@b.c", "file:///etc/passwd", "notes/a.md", "javascript:alert(1)", "%%%"};
  for (const auto& url : ignored) {
    auto answer = app.call("open_external", {{"url", url}});
    EXPECT_TRUE(answer.ok && answer.value.is_null()) << url;
  }
  EXPECT_TRUE(app.opener.opened.empty());
  EXPECT_TRUE(app.call("open_external", {{"url", "HTTPS://Example.com/a b"}}).ok);
  EXPECT_TRUE(app.call("open_external", {{"url", " https:\\\\example.org"}}).ok);
  EXPECT_EQ(app.opener.opened, (std::vector<std::string>{"https://example.com/a%20b", "https://example.org/"}));
}

TEST(OpenExternal, AnOpenerFailureIsTheError) {
  TestApp app;
  FailingOpener opener;
  App with_failing{app.state, app.host, app.data_dir, app.credentials, app.fonts, opener, app.dialogs, app.tasks};
  auto body = app.table.find("open_external");
  ASSERT_TRUE(body);
  const json args = {{"url", "https://example.com"}};
  auto outcome = body->body(with_failing, Args("open_external", args));
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().message_text(), "no handler for https");
}

TEST(ZenMode, TakesTheMenuBarOffOnceAndPutsItBack) {
  TestApp app;
  ASSERT_TRUE(app.call("set_zen_mode", {{"enabled", true}}).ok);
  EXPECT_TRUE(app.host.fullscreen);
  EXPECT_FALSE(app.host.menu_bar_visible);
  ASSERT_TRUE(app.call("set_zen_mode", {{"enabled", true}}).ok);
  EXPECT_TRUE(app.state.saved_menu.get().has_value()) << "the second enabling keeps the stored bar";
  ASSERT_TRUE(app.call("set_zen_mode", {{"enabled", false}}).ok);
  EXPECT_FALSE(app.host.fullscreen);
  EXPECT_TRUE(app.host.menu_bar_visible);
  EXPECT_FALSE(app.state.saved_menu.get().has_value());
}

TEST(ZenMode, DisablingWithoutEnablingOnlyLeavesFullScreen) {
  TestApp app;
  app.host.fullscreen = true;
  auto answer = app.call("set_zen_mode", {{"enabled", false}});
  EXPECT_TRUE(answer.ok && answer.value.is_null());
  EXPECT_FALSE(app.host.fullscreen);
  EXPECT_TRUE(app.host.menu_bar_visible);
  EXPECT_FALSE(app.call("set_zen_mode", {{"enabled", "false"}}).ok) << "the flag must be a boolean";
}

}  // namespace
}  // namespace tessoly
