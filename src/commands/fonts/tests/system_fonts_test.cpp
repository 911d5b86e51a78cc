/*
 * Checks the font list at two levels. Direct calls with a scripted query show how an answer is
 * tidied and when the fixed fallback list takes its place. The last test goes through the
 * `list_fonts` command and shows that the query runs once, after which the cache in the app state
 * answers.
 */
#include "commands/fonts/system_fonts.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "support/test_app.hpp"

namespace tessoly {
namespace {

using namespace std::chrono_literals;
using Answer = Result<std::vector<std::string>, std::string>;

// Spelled out instead of built from kFallbackFonts, so a changed name or order in the header fails
// here.
const std::vector<std::string> kFallback = {"Arial",          "Calibri",         "Cascadia Code", "Consolas",
                                            "Courier New",    "Fira Code",       "Georgia",       "JetBrains Mono",
                                            "Segoe UI",       "Source Code Pro", "Times New Roman", "Trebuchet MS",
                                            "Verdana"};

// A query that answers only when the test lets it. It lives until the process ends, because a
// query that was given up on runs on by itself.
class HeldQuery final : public platform::FontQuery {
 public:
  Answer installed_families() override {
    std::unique_lock lock(mutex_);
    // The flag is tested under the lock, so a release that comes before the wait is not lost.
    released_.wait(lock, [&] { return open_; });
    return std::vector<std::string>{"Late Font"};
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool open_ = false;
};

TEST(SystemFonts, TidiesTheQueryAnswer) {
  testing::FakeFontQuery query;
  // Six names in, three out: two are blank, one "Beta" is a repeat, and " Zeta " loses its blanks.
  // Byte order puts B (0x42) and Z (0x5A) before a (0x61).
  query.answer = [] { return Answer(std::vector<std::string>{" Zeta ", "alpha", "Beta", "", "Beta", "  \t"}); };
  EXPECT_EQ(list_system_fonts(query), (std::vector<std::string>{"Beta", "Zeta", "alpha"}));
}

TEST(SystemFonts, FallsBackWhenTheQueryGivesNothingUsable) {
  testing::FakeFontQuery query;
  const std::function<Answer()> answers[] = {
      [] { return Answer(std::vector<std::string>{}); },
      [] { return Answer(std::vector<std::string>{" ", "\t\r"}); },
      [] { return Answer(fail(std::string("no font configuration"))); },
      []() -> Answer { throw std::runtime_error("query crashed"); },
  };
  for (const auto& answer : answers) {
    query.answer = answer;
    EXPECT_EQ(list_system_fonts(query), kFallback);
  }
}

TEST(SystemFonts, FallsBackWhenTheQueryTakesTooLong) {
  static HeldQuery held;
  EXPECT_EQ(list_system_fonts(held, 50ms), kFallback);
  held.release();  // its late answer is dropped
}

TEST(ListFonts, FillsTheCacheOnceAndAnswersFromIt) {
  testing::TestApp app;
  int queries = 0;
  app.fonts.answer = [&] {
    ++queries;
    return Answer(std::vector<std::string>{"Mono", "Sans"});
  };
  EXPECT_EQ(app.call("list_fonts").value, (nlohmann::json{"Mono", "Sans"}));
  EXPECT_EQ(app.call("list_fonts").value, (nlohmann::json{"Mono", "Sans"}));
  EXPECT_EQ(queries, 1);
  // The query would still say Mono and Sans, so "Cached" can only come from the cache.
  app.state.font_cache.set(std::vector<std::string>{"Cached"});
  EXPECT_EQ(app.call("list_fonts").value, (nlohmann::json{"Cached"}));
}

}  // namespace
}  // namespace tessoly
