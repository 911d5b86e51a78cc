/*
 * Runs the search on files written to a temporary folder and compares what comes back: whole hits,
 * so that path, line number, trimmed text and order all count, or line numbers alone where the
 * kind of match is the point. Lists shorter than 64 files take the one-thread path; only the
 * many-file test goes through the parallel one. The lower-casing test calls no search: it pins the
 * fact about lower_case that lets the search fold ASCII letters without lowering a whole file.
 */
#include "services/search/search.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "services/file_system/utf8_text.hpp"
#include "support/test_app.hpp"

namespace tessoly {

// GoogleTest finds this by argument-dependent lookup, so it must stand in SearchMatch's own
// namespace; inside the unnamed one below it would not be found and failures would print raw
// bytes.
void PrintTo(const SearchMatch& match, std::ostream* out) {
  *out << match.file_path << ":" << match.line << ": " << match.text;
}

namespace {

using testing::TempDir;

// GoogleTest builds a new fixture for each test, so no test sees another's files. The search
// helper keeps the default cap of 500 hits; a test that needs another cap, or no folder, calls
// search_files itself.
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

// "école" has the ASCII run "cole", so only lines holding that run are lowered and compared;
// "σοφια" has no ASCII run, so the whole text is lowered.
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
  // The bytes "me\r" do occur, at offset 10, but the match would end at 13 while the line's
  // content ends at 12, so it is dropped.
  EXPECT_EQ(search({windows_file}, "me\r"), std::vector<SearchMatch>{}) << "the carriage return is not part of the line";
}

TEST_F(SearchTest, ShortQueriesAndNoFolderFindNothing) {
  auto file = write("a.md", "aaaa\n  \n");
  EXPECT_TRUE(search({file}, "a").empty());
  EXPECT_TRUE(search_files(std::nullopt, {file}, "aa").empty());
  // "aa" starts at three places in "aaaa", yet a line gives one hit, because the search goes on
  // from the next line.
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
  // "needle\n" takes 7 bytes, so this file has exactly the largest size still searched; the next
  // one is a single byte over.
  std::ofstream(at_limit) << "needle\n" << std::string(5'242'880 - 7, 'z');
  auto over = dir.path() / "over.md";
  std::ofstream(over) << "needle\n" << std::string(5'242'880 - 6, 'z');
  // The word is found here first; the hit is then taken back because the lone 0xE9 at the end is
  // not valid UTF-8.
  auto latin1 = write("latin1.md", "needle caf\xe9");
  auto plain = write("notes.txt", "needle in plain text");
  TempDir outside;
  auto foreign = outside.write("foreign.md", "needle").string();
  // Opening a pipe for reading normally waits for a writer, and none ever comes: a search that did
  // so would hang here.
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
  // The files hold 0, 1, 2 and 3 hits in turn, 600 in all, which passes the cap of 500. At 32
  // files a run they make 13 runs, whose hits must be joined in list order whichever thread ends
  // first.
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

// Files are searched without lower-casing them where that finds the same lines; these cases
// hold the characters that decide it: the Kelvin sign and "İ" lower-case into ASCII, a
// sigma's small form depends on what follows it in the line.
TEST_F(SearchTest, FindsTheLinesThatLowerCasingTheWholeFileWould) {
  struct Case {
    std::string text;
    std::string query;
    std::vector<std::size_t> lines;
  };
  // In the "résumé" cases the run looked for is "sum", as "m" is rarer than "r"; "resume" and
  // "sum" are thus candidates that the comparison of the lowered line must reject. "İ" lowers to
  // "i" and a combining dot, so it completes "ai" but breaks "istanbul".
  const std::vector<Case> cases = {
      {"\u212Aelvin scale\nkeLVIN\nno\n", "kelvin", {1, 2}},
      {"Kelvin \u00fcber\nkeLVIN\nno\n", "KELVIN", {1, 2}},
      {"A\u0130 x\nAI y\nA I\n", "ai", {1, 2}},
      {"\u0130stanbul\nistanbul\n", "istanbul", {2}},
      {"R\u00c9SUM\u00c9 here\nresume\nr\u00e9sum\u00e9\nsum\n", "R\u00e9sum\u00e9", {1, 3}},
      {"R\u00c9SUM\u00c9\r\nresume\r\n", "r\u00e9sum\u00e9", {1}},
      {"\u212A\u00d6LN\nK\u00f6ln\nkoln\n", "k\u00f6ln", {1, 2}},
      {"\u039b\u039f\u0393\u039f\u03a3 x\n\u03bb\u03bf\u03b3\u03bf\u03c3 x\n", "\u039f\u03a3 x", {1}},
      {"\u039b\u039f\u0393\u039f\u03a3\nx\n", "\u03bf\u03c2", {1}},
      {"plain ascii only\n", "\u00e9t\u00e9", {}},
  };
  for (const Case& c : cases) {
    const std::string file = write("case.md", c.text);
    std::vector<std::size_t> lines;
    for (const SearchMatch& hit : search({file}, c.query)) lines.push_back(hit.line);
    EXPECT_EQ(lines, c.lines) << c.query << " in " << c.text;
  }
}

TEST_F(SearchTest, FindsTheWordAtEveryOffsetAndNothingThatDiffersByAByte) {
  std::string text;
  std::vector<std::size_t> expected;
  // Past two steps of the search's widest vector, so that each byte of the word falls on every
  // lane of a step.
  for (std::size_t offset = 0; offset < 70; ++offset) {
    text += std::string(offset, 'x') + "QuetzalCoatlus\n";
    // Differs only in the 13th byte. The two rarest letters, "z" and "q", are both in place, so
    // this word passes the vector test and only the full comparison turns it down.
    text += std::string(offset, 'x') + "QuetzalCoatlas\n";
    expected.push_back(2 * offset + 1);
  }
  // The search resumes 84 bytes before this word; two vector steps cover 64 starts, and the
  // byte-by-byte loop must reach the rest, up to the last possible start.
  text += "quetzalcoatlus";  // the last bytes of the file, with no line feed after them
  expected.push_back(141);
  std::vector<std::size_t> lines;
  for (const SearchMatch& hit : search({write("offsets.md", text)}, "quetzalcoatlus")) lines.push_back(hit.line);
  EXPECT_EQ(lines, expected);
}

// Encodes a character from 0x80 up; ASCII would wrongly get two bytes. The last byte is added in
// common at the end: U+0130 gives C4 B0, and U+212A gives E2 84 AA.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (c & 0x3F));
  return out;
}

// What the search takes for granted when it folds ASCII letters alone.
TEST(SearchLowerCasing, OnlyTheKelvinSignAndCapitalIWithDotLowerCaseIntoAscii) {
  std::vector<char32_t> into_ascii;
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    // Surrogates have no valid UTF-8 form.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string lowered = lower_case(utf8(c));
    // One ASCII byte is enough, since "İ" lowers to an ASCII "i" followed by bytes that are not.
    if (std::any_of(lowered.begin(), lowered.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; })) {
      into_ascii.push_back(c);
    }
  }
  // Should another character turn up here, FileSearch::lowering_turns_into_run has to look for it
  // too, or lines holding it would be missed.
  EXPECT_EQ(into_ascii, (std::vector<char32_t>{0x0130, 0x212A}));
}

TEST(SearchJson, KeysOfAHit) {
  EXPECT_EQ(to_json({{"/ws/a.md", 3, "text"}}),
            (nlohmann::json::array({{{"filePath", "/ws/a.md"}, {"line", 3}, {"text", "text"}}})));
}

}  // namespace
}  // namespace tessoly
