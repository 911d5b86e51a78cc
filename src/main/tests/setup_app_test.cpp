/*
 * Runs the whole setup step against a test app and looks at what it leaves in the state, the data
 * folder and the log. The menu comes first and is the one part whose failure is returned; a
 * credential store that cannot be read leaves the token empty and setup still succeeds. The tests
 * of the token also read the captured log, since its value must not appear there. Two further
 * tests cover the log filter that decides which lines are written.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "core/log.hpp"
#include "main/setup_app.hpp"
#include "support/captured_log.hpp"
#include "support/test_app.hpp"

namespace tessoly {
namespace {

using testing::TestApp;

using testing::CapturedLog;

std::size_t count(const std::string& haystack, const std::string& needle) {
  std::size_t found = 0;
  // The search resumes one character after each match, so overlapping matches are counted as well.
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++found;
  return found;
}

TEST(SetupApp, WithoutAStoredTokenLogsNothingAboutIt) {
  CapturedLog log("info");
  TestApp app;
  ASSERT_TRUE(setup_app(app.app).ok());
  EXPECT_EQ(count(log.text(), "Found stored GitHub token"), 0u);
  EXPECT_FALSE(app.state.github_token.get());
  EXPECT_FALSE(app.state.github_user.get());
}

TEST(SetupApp, RestoresATokenWithoutEverLoggingIt) {
  // Captured at debug level, so a token written in a debug line would be caught too.
  CapturedLog log("debug");
  TestApp app;
  app.credentials.secret = "gho_secret-token-value";
  ASSERT_TRUE(setup_app(app.app).ok());
  EXPECT_EQ(count(log.text(), "Found stored GitHub token"), 1u);
  EXPECT_EQ(log.text().find("gho_secret-token-value"), std::string::npos);
  EXPECT_EQ(app.state.github_token.get(), "gho_secret-token-value");
  EXPECT_FALSE(app.state.github_user.get());
}

TEST(SetupApp, AnUnreadableCredentialStoreIsSilent) {
  CapturedLog log("debug");
  TestApp app;
  app.credentials.failure = "the secret service is not running";
  ASSERT_TRUE(setup_app(app.app).ok());
  // Looks for the bare word, so any line that mentions a token in lower case fails the test, not
  // just the one about finding it.
  EXPECT_EQ(log.text().find("token"), std::string::npos);
  EXPECT_FALSE(app.state.github_token.get());
}

TEST(SetupApp, FillsTheFontCacheAndInstallsTheMenu) {
  TestApp app;
  ASSERT_TRUE(setup_app(app.app).ok());
  EXPECT_EQ(app.host.installed_menu.size(), 4u);
  EXPECT_TRUE(app.state.font_cache.get().has_value());
  EXPECT_TRUE(app.state.gist_cache.get().has_value()) << "after setup the cache is never none";
}

TEST(SetupApp, RemovesTheStaleTemporariesOfKilledRecordSaves) {
  TestApp app;
  const auto folder = app.data_dir.folder().value();
  // The files are backdated because a fresh temporary could belong to a save still in progress; an
  // hour makes these old enough to be removed.
  const auto hour_ago = std::chrono::system_clock::now() - std::chrono::hours(1);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(hour_ago.time_since_epoch()).count();
  // utimensat takes the access time first and the modification time second; both are set to the
  // same past second.
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  // All six files are equally old, so the name alone decides. A temporary of an unknown record
  // such as notes.json stays, and so does a name that merely begins like a known one.
  const std::pair<std::string, bool> cases[] = {
      {"settings.json.tmp", true},
      {"session.json.tmp", true},
      {"gists-cache.json.tmp", true},
      {".tessoly-0123456789abcdef.tmp", true},
      {"notes.json.tmp", false},
      {"settings.json.tmp.old", false},
  };
  for (const auto& [name, removed] : cases) {
    const auto path = app.data_root.write("com.tessoly.app/" + name, "{");
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  ASSERT_TRUE(setup_app(app.app).ok());
  for (const auto& [name, removed] : cases) EXPECT_EQ(std::filesystem::exists(folder / name), !removed) << name;
}

TEST(SetupApp, AMenuFailureStopsBeforeTheTokenIsRestored) {
  TestApp app;
  app.host.menu_failure = "no menu bar";
  app.credentials.secret = "token";
  auto outcome = setup_app(app.app);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "no menu bar");
  // The stored token and the gist cache are both still unset, which shows that the menu is tried
  // before the rest of the state is restored.
  EXPECT_FALSE(app.state.github_token.get());
  EXPECT_FALSE(app.state.gist_cache.get());
}

TEST(LogFilter, ChoosesALevelPerTarget) {
  struct Case {
    std::string filter;
    std::string target;
    spdlog::level::level_enum level;
  };
  using spdlog::level::debug;
  using spdlog::level::info;
  using spdlog::level::trace;
  using spdlog::level::warn;
  // A directive covers its target and what lies below it after "::", so tessoly::services does not
  // cover tessoly::servicesx. The closer directive wins: with tessoly=debug and file_system=trace,
  // the file system target gets trace and commands::folder gets debug. Other targets get the bare
  // level, or info if there is none. A target without a level means trace, and an unknown level is
  // ignored.
  const std::vector<Case> cases = {
      {"", "tessoly", info},
      {"info", "tessoly::services::gist_cache", info},
      {"debug", "tessoly", debug},
      {"warn", "tessoly", warn},
      {"tessoly::services=debug", "tessoly::services::gist_cache", debug},
      {"tessoly::services=debug", "tessoly", info},
      {"tessoly::services=debug", "tessoly::servicesx", info},
      {"warn,tessoly=debug,tessoly::services::file_system=trace", "tessoly::services::file_system", trace},
      {"warn,tessoly=debug,tessoly::services::file_system=trace", "tessoly::commands::folder", debug},
      {"warn,tessoly=debug", "veltrane::parser::layout", warn},
      {"tessoly", "tessoly::commands", trace},
      {"nonsense=loud", "tessoly", info},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(log::Filter::parse(c.filter).level_for(c.target), c.level) << c.filter << " / " << c.target;
  }
}

TEST(LogFilter, DebugLinesAreHiddenByDefault) {
  CapturedLog log("info");
  log::target("tessoly::services::gist_cache").debug("hidden line");
  log::target("tessoly").info("shown line");
  EXPECT_EQ(log.text().find("hidden line"), std::string::npos);
  EXPECT_NE(log.text().find("shown line"), std::string::npos);
  EXPECT_NE(log.text().find("tessoly: shown line"), std::string::npos) << "the target stands before the message";
  EXPECT_NE(log.text().find("info"), std::string::npos);
}

}  // namespace
}  // namespace tessoly
