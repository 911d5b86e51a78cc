#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "commands/unsaved/unsaved_commands.hpp"
#include "services/unsaved/unsaved_texts.hpp"
#include "support/test_app.hpp"

namespace tessoly {
namespace {

using testing::TestApp;

const nlohmann::json kTexts = nlohmann::json::array(
    {{{"filePath", "/w/a.md"}, {"content", "A typed"}}, {{"filePath", "gist://abc/b.md"}, {"content", "B typed"}}});

std::filesystem::path unsaved_file(const TestApp& app) { return *app.data_dir.file(kUnsavedTextsFile); }

TEST(UnsavedCommands, TextsAStoppedPageHandedOverAreOfferedToTheNextPage) {
  TestApp app;
  EXPECT_EQ(app.call_ok("recovered_unsaved"), (nlohmann::json{{"texts", nlohmann::json::array()}, {"from", nullptr}}));
  app.call_ok("keep_unsaved", {{"texts", kTexts}});
  page_stopped(app.app);
  // The page loaded after it hands over its own texts; those of the stopped one stay offered.
  app.call_ok("keep_unsaved", {{"texts", nlohmann::json::array()}});
  EXPECT_EQ(app.call_ok("recovered_unsaved"), (nlohmann::json{{"texts", kTexts}, {"from", "page-stopped"}}));
  app.call_ok("forget_recovered");
  EXPECT_EQ(app.call_ok("recovered_unsaved")["from"], nullptr);
}

TEST(UnsavedCommands, WhatIsLeftAtTheEndIsOfferedByTheNextRunReadableByTheUserAlone) {
  TestApp first;
  EXPECT_TRUE(keep_unsaved_for_next_run(first.app)) << "nothing to keep";
  EXPECT_FALSE(std::filesystem::exists(unsaved_file(first)));
  first.call_ok("keep_unsaved", {{"texts", kTexts}});
  ASSERT_TRUE(keep_unsaved_for_next_run(first.app));
  struct stat info {};
  ASSERT_EQ(::stat(unsaved_file(first).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The next run reads the same file.
  EXPECT_EQ(first.call_ok("recovered_unsaved"), (nlohmann::json{{"texts", kTexts}, {"from", "previous-run"}}));
  first.call_ok("forget_recovered");
  EXPECT_FALSE(std::filesystem::exists(unsaved_file(first)));
}

TEST(UnsavedCommands, AStoppedPagesTextsNotDealtWithAreKeptWithTheLaterOnes) {
  TestApp app;
  app.call_ok("keep_unsaved", {{"texts", kTexts}});
  page_stopped(app.app);
  app.call_ok("keep_unsaved",
              {{"texts", nlohmann::json::array({{{"filePath", "/w/a.md"}, {"content", "A typed again"}},
                                                {{"filePath", "/w/c.md"}, {"content", "C typed"}}})}});
  ASSERT_TRUE(keep_unsaved_for_next_run(app.app));
  const auto kept = load_unsaved_texts(unsaved_file(app));
  ASSERT_TRUE(kept);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& text : *kept) pairs.emplace_back(text.file_path, text.content);
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{
                       {"/w/a.md", "A typed again"}, {"gist://abc/b.md", "B typed"}, {"/w/c.md", "C typed"}}));
}

TEST(UnsavedCommands, RefusesTextsOfTheWrongShape) {
  TestApp app;
  for (const auto& texts : {nlohmann::json("x"), nlohmann::json::array({1}),
                            nlohmann::json::array({{{"filePath", "/w/a.md"}}}),
                            nlohmann::json::array({{{"filePath", 3}, {"content", "x"}}})}) {
    EXPECT_FALSE(app.call("keep_unsaved", {{"texts", texts}}).ok) << texts.dump();
  }
  // A damaged file offers nothing.
  std::filesystem::create_directories(unsaved_file(app).parent_path());
  std::ofstream(unsaved_file(app)) << "{\"texts\": [1, 2]}";
  EXPECT_EQ(app.call_ok("recovered_unsaved")["from"], nullptr);
}

TEST(UnsavedCommands, SavesATextWhereTheUserChooses) {
  TestApp app;
  const auto target = app.data_root.path() / "elsewhere.md";
  app.dialogs.next_answer = target.string();
  EXPECT_EQ(app.call_ok("save_unsaved_as", {{"content", "kept text"}, {"defaultName", "a.md"}}), target.string());
  EXPECT_EQ(testing::file_contents(target), "kept text");
  EXPECT_EQ(app.dialogs.asked.back(), "save:Markdown:a.md");
  EXPECT_EQ(app.call_ok("save_unsaved_as", {{"content", "x"}, {"defaultName", "a.md"}}), nullptr) << "cancelled";
}

}  // namespace
}  // namespace tessoly
