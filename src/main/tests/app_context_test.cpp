/*
 * Checks how the application context is put together: the policy text, the exact asset lookup with
 * the icon and window values, and the thread that builds the context, whose failure ends the
 * process.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "main/app_context.hpp"

namespace tessoly {
namespace {

TEST(AppContext, PolicyAllowsOnlyThePageItselfAndItsThemeScript) {
  EXPECT_EQ(content_security_policy("'sha256-abc='"),
            "default-src 'self'; img-src 'self' asset: data: https:; script-src 'self' 'sha256-abc='; "
            "style-src 'self' 'unsafe-inline'; font-src 'self' data:; connect-src 'self' asset:");
}

TEST(AppContext, LooksAssetsUpByExactPath) {
  std::vector<EmbeddedAsset> assets = {{"/index.html", "text/html", "<html>"}, {"/index.js", "text/javascript", "1"}};
  auto context = generate_context(assets, "");
  ASSERT_NE(context.find_asset("/index.js"), nullptr);
  EXPECT_EQ(context.find_asset("/index.js")->bytes, "1");
  EXPECT_EQ(context.find_asset("/INDEX.JS"), nullptr);
  EXPECT_EQ(context.find_asset("index.js"), nullptr);
  EXPECT_EQ(context.icon_rgba.size(), 4096u);
  EXPECT_EQ(context.window.width, 1200);
  EXPECT_EQ(context.window.min_height, 600);
}

// EXPECT_EXIT runs the call in a child process, because the exception becomes an exit that would
// otherwise end the whole test run; the pattern is matched against standard error.
TEST(AppContextDeathTest, AFailingContextThreadExitsWith101) {
  EXPECT_EXIT(build_context_or_exit([]() -> AppContext { throw std::runtime_error("broken table"); }),
              ::testing::ExitedWithCode(101), "application context");
}

TEST(AppContext, BuildsOnALargeStack) {
  // Deep recursion that would overflow a small thread stack but fits in 8 MiB.
  auto context = build_context_or_exit([] {
    volatile char buffer[6 * 1024 * 1024];
    // Writing through volatile to both ends keeps the 6 MiB array from being optimised away, so
    // the stack really has to hold it.
    buffer[0] = 1;
    buffer[sizeof(buffer) - 1] = buffer[0];
    return generate_context({}, "");
  });
  EXPECT_TRUE(context.assets.empty());
}

}  // namespace
}  // namespace tessoly
