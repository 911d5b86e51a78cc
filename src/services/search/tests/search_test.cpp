#include "services/search/search.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/test_app.hpp"

namespace tessoly {

void PrintTo(const SearchMatch& match, std::ostream* out) {
  *out << match.file_path << ":" << match.line << ": " << match.text;
}

namespace {

namespace fs = std::filesystem;
using testing::TempDir;

class SearchTest : public ::testing::Test {
 protected:
  std::string ws() const { return dir.path().string(); }
  std::string write(const std::string& name, const std::string& text) { return dir.write(name, text).string(); }
  std::vector<SearchMatch> search(const std::vector<std::string>& files, const std::string& query) {
    return search_files(ws(), files, query);
  }
  TempDir dir;
};

TEST_F(SearchTest, FoldsCaseAndKeepsTheLineAsWritten) {
  auto file = write("a.md", "Hello World\nnothing\n  HELLO again  \nhElLo\n");
  const std::vector<SearchMatch> expected = {{file, 1, "Hello World"}, {file, 3, "HELLO again"}, {file, 4, "hElLo"}};
  EXPECT_EQ(search({file}, "hello"), expected);
  EXPECT_EQ(search({file}, "HELLO"), expected);
}

TEST_F(SearchTest, FoldsCaseBeyondAscii) {
  auto file = write("a.md", "ÉCOLE\nΣΟΦΙΑ\nstraße\n");
  EXPECT_EQ(search({file}, "école"), (std::vector<SearchMatch>{{file, 1, "ÉCOLE"}}));
  EXPECT_EQ(search({file}, "σοφια"), (std::vector<SearchMatch>{{file, 2, "ΣΟΦΙΑ"}}));
  EXPECT_EQ(search({file}, "STRASSE"), std::vector<SearchMatch>{}) << "lower-casing, not case folding";
}

TEST_F(SearchTest, WindowsLineEndsGiveTheSameLines) {
  auto unix_file = write("unix.md", "one\nfind me\nthree");
  auto windows_file = write("windows.md", "one\r\nfind me\r\nthree");
  EXPECT_EQ(search({unix_file}, "find")[0].line, 2u);
  EXPECT_EQ(search({windows_file}, "find"), (std::vector<SearchMatch>{{windows_file, 2, "find me"}}));
  EXPECT_EQ(search({windows_file}, "me\r"), std::vector<SearchMatch>{}) << "the carriage return is not part of the line";
}

TEST_F(SearchTest, ShortQueriesAndNoFolderFindNothing) {
  auto file = write("a.md", "aaaa\n  \n");
  EXPECT_TRUE(search({file}, "a").empty());
  EXPECT_TRUE(search_files(std::nullopt, {file}, "aa").empty());
  EXPECT_EQ(search({file}, "aa").size(), 1u);
  EXPECT_TRUE(search({file}, "a\na").empty()) << "no line holds a line feed";
}

TEST_F(SearchTest, CutsLongLinesOnACharacterBoundary) {
  auto ascii = write("ascii.md", std::string(300, 'x'));
  EXPECT_EQ(search({ascii}, "xx")[0].text, std::string(200, 'x'));
  // 199 bytes, then "é" (2 bytes) straddles the 200-byte mark.
  auto wide = write("wide.md", std::string(199, 'y') + "\u00e9tail");
  EXPECT_EQ(search({wide}, "yy")[0].text, std::string(199, 'y'));
  auto padded = write("padded.md", "\u3000\t match \u00a0\n");
  EXPECT_EQ(search({padded}, "match")[0].text, "match") << "Unicode white space is trimmed";
}

TEST_F(SearchTest, StopsAtFiveHundredHits) {
  std::string many;
  for (int i = 0; i < 600; ++i) many += "hit\n";
  auto first = write("first.md", many);
  auto second = write("second.md", "hit\n");
  auto hits = search({first, second}, "hit");
  ASSERT_EQ(hits.size(), 500u);
  EXPECT_EQ(hits.back(), (SearchMatch{first, 500, "hit"}));
}

TEST_F(SearchTest, SkipsFilesThatAreOutsideTooLargeOrNotUtf8) {
  auto at_limit = dir.path() / "at-limit.md";
  std::ofstream(at_limit) << "needle\n" << std::string(5'242'880 - 7, 'z');
  auto over = dir.path() / "over.md";
  std::ofstream(over) << "needle\n" << std::string(5'242'880 - 6, 'z');
  auto latin1 = write("latin1.md", "needle caf\xe9");
  auto plain = write("notes.txt", "needle in plain text");
  TempDir outside;
  auto foreign = outside.write("foreign.md", "needle").string();
  ASSERT_TRUE(mkfifo((dir.path() / "pipe.md").c_str(), 0600) == 0);
  auto hits = search({at_limit.string(), over.string(), latin1, plain, foreign, (dir.path() / "pipe.md").string(),
                      ws() + "/missing.md", plain},
                     "needle");
  EXPECT_EQ(hits, (std::vector<SearchMatch>{{at_limit.string(), 1, "needle"},
                                            {plain, 1, "needle in plain text"},
                                            {plain, 1, "needle in plain text"}}));
}

TEST_F(SearchTest, AManyFileSearchAnswersInFileOrderAndStopsAtTheCap) {
  // Enough files that several threads share them; every file has its number of hits.
  std::vector<std::string> files;
  std::vector<SearchMatch> expected;
  for (int i = 0; i < 400; ++i) {
    std::string text;
    for (int line = 1; line <= i % 4; ++line) text += "Hit " + std::to_string(i) + "\n";
    files.push_back(write("f" + std::to_string(i) + ".md", text + "miss\n"));
    for (int line = 1; line <= i % 4; ++line) expected.push_back({files.back(), static_cast<std::size_t>(line), "Hit " + std::to_string(i)});
  }
  ASSERT_GT(expected.size(), kMaxSearchHits);
  EXPECT_EQ(search_files(ws(), files, "hit", SIZE_MAX), expected);
  files.insert(files.begin(), write("first.md", std::string(100, '\n') + "hit\n"));
  expected.insert(expected.begin(), SearchMatch{files.front(), 101, "hit"});
  expected.resize(kMaxSearchHits);
  EXPECT_EQ(search(files, "HIT"), expected);
}

TEST(SearchJson, KeysOfAHit) {
  EXPECT_EQ(to_json({{"/ws/a.md", 3, "text"}}),
            (nlohmann::json::array({{{"filePath", "/ws/a.md"}, {"line", 3}, {"text", "text"}}})));
}

}  // namespace
}  // namespace tessoly
