/*
 * Checks how strictly a stored session is read and the exact bytes a save produces. A table of
 * file texts is run through load_session, each with the session and the kind of log line expected;
 * the other tests save to a temporary folder and compare the file or load it again. The texts and
 * the expected structs are built by parallel helpers, so a change to the required keys must be
 * made in both.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "services/session_store/session_store.hpp"
#include "support/captured_log.hpp"
#include "support/stored_load.hpp"
#include "support/test_app.hpp"

namespace tessoly {
namespace {

using testing::file_contents;
using testing::CapturedLog;
using testing::expect_stored_loads;
using testing::Logged;
using StoredCase = testing::StoredCase<SessionState>;
using testing::TempDir;

// Has to match the first message in load_session word for word, since the tests look for it in the
// log.
constexpr const char* kMissingLine = "No session file found, using defaults";

// The six keys a session must have; every case adds to them.
const std::string kRequired =
    R"("viewMode": "split", "expandedDirs": ["/w/a", "/w/b"], "sidebarMode": "flat", "flatSortOrder": "date")";

// Puts `more` after the required keys, with the comma added only when there is something to add.
// Nothing checks for repeats, so passing "viewMode" again yields a text with that key twice, which
// one case relies on.
std::string session_text(const std::string& more = "") {
  return "{" + kRequired + (more.empty() ? "" : ", " + more) + "}";
}

// The struct that kRequired should read as. Its four values all differ from the defaults ("split"
// against "edit", for example), so a load that fell back to the defaults cannot pass for a
// successful one.
SessionState required_only() {
  SessionState session;
  session.view_mode = "split";
  session.expanded_dirs = {"/w/a", "/w/b"};
  session.sidebar_mode = "flat";
  session.flat_sort_order = "date";
  return session;
}

// Sets each remaining field away from its default, except active_gist_tab_index, whose 0 is also
// the default. That field's own value is covered by the largest-index test.
SessionState full_session() {
  SessionState session = required_only();
  session.last_folder = "/w";
  // The two escaped bytes are the UTF-8 form of one non-ASCII letter. The "t" after them ends the
  // hex escape; a letter from a to f there would be taken as part of it.
  session.last_file = "/w/a/n\xC3\xB6te.md";
  session.open_tabs = {{"/w/a/n\xC3\xB6te.md", 12.0}, {"/w/b.md", 3.5}};
  session.active_tab_index = 1;
  session.sidebar_source = "gists";
  session.gist_expanded_ids = {"g1"};
  session.open_gist_tabs = {{"g1", "notes.md", 0.0}};
  session.active_gist_tab_index = 0;
  session.show_empty_folders = false;
  return session;
}

// The non-ASCII bytes sit in ordinary literals between the raw ones, because a raw literal would
// keep the backslashes as text. The scrollTop values 12 and 0 are written as integers here and
// must still read as the doubles 12.0 and 0.0. This constant has to stay below kRequired, which
// session_text uses while it is being initialised.
const std::string kFullText = session_text(
    R"("lastFolder": "/w", "lastFile": "/w/a/n)"
    "\xC3\xB6"
    R"(te.md", "openTabs": [{"filePath": "/w/a/n)"
    "\xC3\xB6"
    R"(te.md", "scrollTop": 12}, {"filePath": "/w/b.md", "scrollTop": 3.5}], "activeTabIndex": 1,)"
    R"( "sidebarSource": "gists", "gistExpandedIds": ["g1"],)"
    R"( "openGistTabs": [{"gistId": "g1", "filename": "notes.md", "scrollTop": 0}], "activeGistTabIndex": 0,)"
    R"( "showEmptyFolders": false)");

// Accepted cases come first, then the rejected ones. A rejected case expects the plain defaults
// even where its text holds valid values such as "split", which proves that nothing is salvaged
// from a faulty file.
std::vector<StoredCase> stored_cases() {
  const SessionState defaults;
  SessionState with_tab = required_only();
  with_tab.open_tabs = {{"/w/x.md", 4.0}};
  SessionState largest_index = required_only();
  // The largest 64-bit unsigned value, 2^64 - 1. The table also holds the number one higher, which
  // must be rejected rather than wrapped to 0 or rounded.
  largest_index.active_tab_index = 18446744073709551615u;
  // Index 7 with a single open tab is accepted and returned unchanged. Reading does not compare an
  // index with its list, so whoever uses it must check the range.
  SessionState index_past_tabs = with_tab;
  index_past_tabs.active_tab_index = 7;
  // Left as it is on purpose: a null path reads as an empty optional, the same as a missing key.
  // Null is accepted for the two paths but rejected for defaulted keys such as openTabs and
  // sidebarSource.
  SessionState null_paths = required_only();

  // A file with invalid UTF-8 expects the "missing" line, not the "rejected" one: it counts as
  // unreadable before its JSON is judged. A byte-order mark is valid UTF-8, so that case gets as
  // far as parsing and is rejected there.
  return {
      {"all keys", kFullText, full_session(), Logged::Nothing},
      {"only the six required keys", session_text(), required_only(), Logged::Nothing},
      {"paths null", session_text(R"("lastFolder": null, "lastFile": null)"), null_paths, Logged::Nothing},
      {"unknown keys, also in a tab",
       session_text(R"("openTabs": [{"filePath": "/w/x.md", "scrollTop": 4, "pinned": true}], "extra": {})"),
       with_tab, Logged::Nothing},
      {"activeTabIndex 18446744073709551615", session_text(R"("activeTabIndex": 18446744073709551615)"),
       largest_index, Logged::Nothing},
      {"activeTabIndex past its list",
       session_text(R"("openTabs": [{"filePath": "/w/x.md", "scrollTop": 4.0}], "activeTabIndex": 7)"),
       index_past_tabs, Logged::Nothing},
      {"activeTabIndex 18446744073709551616", session_text(R"("activeTabIndex": 18446744073709551616)"), defaults,
       Logged::Rejected},
      {"activeTabIndex -1", session_text(R"("activeTabIndex": -1)"), defaults, Logged::Rejected},
      {"activeTabIndex 1.0", session_text(R"("activeTabIndex": 1.0)"), defaults, Logged::Rejected},
      {"activeGistTabIndex as text", session_text(R"("activeGistTabIndex": "0")"), defaults, Logged::Rejected},
      {"no viewMode", R"({"expandedDirs": [], "sidebarMode": "tree", "flatSortOrder": "name"})", defaults,
       Logged::Rejected},
      {"no expandedDirs", R"({"viewMode": "edit", "sidebarMode": "tree", "flatSortOrder": "name"})", defaults,
       Logged::Rejected},
      {"no sidebarMode", R"({"viewMode": "edit", "expandedDirs": [], "flatSortOrder": "name"})", defaults,
       Logged::Rejected},
      {"no flatSortOrder", R"({"viewMode": "edit", "expandedDirs": [], "sidebarMode": "tree"})", defaults,
       Logged::Rejected},
      {"viewMode null", R"({"viewMode": null, "expandedDirs": [], "sidebarMode": "tree", "flatSortOrder": "name"})",
       defaults, Logged::Rejected},
      {"expandedDirs holding a number",
       R"({"viewMode": "edit", "expandedDirs": ["/a", 1], "sidebarMode": "tree", "flatSortOrder": "name"})",
       defaults, Logged::Rejected},
      {"lastFolder a flag", session_text(R"("lastFolder": false)"), defaults, Logged::Rejected},
      {"openTabs null", session_text(R"("openTabs": null)"), defaults, Logged::Rejected},
      {"sidebarSource null", session_text(R"("sidebarSource": null)"), defaults, Logged::Rejected},
      {"gistExpandedIds a text", session_text(R"("gistExpandedIds": "g1")"), defaults, Logged::Rejected},
      {"showEmptyFolders null", session_text(R"("showEmptyFolders": null)"), defaults, Logged::Rejected},
      {"a tab without scrollTop", session_text(R"("openTabs": [{"filePath": "/w/x.md"}])"), defaults,
       Logged::Rejected},
      {"a tab with scrollTop as text", session_text(R"("openTabs": [{"filePath": "/w/x.md", "scrollTop": "4"}])"),
       defaults, Logged::Rejected},
      {"a gist tab without filename", session_text(R"("openGistTabs": [{"gistId": "g", "scrollTop": 0}])"),
       defaults, Logged::Rejected},
      {"a key twice inside a tab",
       session_text(R"("openTabs": [{"filePath": "/w/x.md", "scrollTop": 4, "filePath": "/w/y.md"}])"), defaults,
       Logged::Rejected},
      {"a key twice at the top", session_text(R"("viewMode": "edit")"), defaults, Logged::Rejected},
      {"byte-order mark", "\xEF\xBB\xBF" + session_text(), defaults, Logged::Rejected},
      {"trailing text", session_text() + "]", defaults, Logged::Rejected},
      {"invalid UTF-8", session_text("\"lastFile\": \"/w/n\xF6te.md\""), defaults, Logged::Missing},
      {"no file", std::nullopt, defaults, Logged::Missing},
  };
}

TEST(SessionStore, ReadsTheStoredFileStrictly) {
  expect_stored_loads(stored_cases(), kSessionFileName, load_session, kMissingLine);
}

// Compares the whole text, so key order, two-space indentation, empty lists as [] and the absence
// of a final line feed are all fixed by this test.
TEST(SessionStore, TheDefaultsHaveEveryKeyWithNullsWritten) {
  TempDir dir;
  ASSERT_TRUE(save_session(platform::AppDataDir(dir.path()), SessionState{}).ok());
  EXPECT_EQ(file_contents(dir.path() / kSessionFileName),
            "{\n"
            "  \"lastFolder\": null,\n"
            "  \"lastFile\": null,\n"
            "  \"viewMode\": \"edit\",\n"
            "  \"expandedDirs\": [],\n"
            "  \"sidebarMode\": \"tree\",\n"
            "  \"flatSortOrder\": \"name\",\n"
            "  \"openTabs\": [],\n"
            "  \"activeTabIndex\": 0,\n"
            "  \"sidebarSource\": \"local\",\n"
            "  \"gistExpandedIds\": [],\n"
            "  \"openGistTabs\": [],\n"
            "  \"activeGistTabIndex\": 0,\n"
            "  \"showEmptyFolders\": true\n"
            "}");
}

// Whole scroll positions keep a decimal part. For 12, format_json_number has the digits "12" with
// the point after the second, and appends ".0"; for 3.5 the digits "35" with the point after the
// first give "3.5".
TEST(SessionStore, WritesTabsAsNestedObjectsWithWholeScrollTopsAsFloats) {
  TempDir dir;
  const platform::AppDataDir dirs(dir.path());
  ASSERT_TRUE(save_session(dirs, full_session()).ok());
  EXPECT_EQ(file_contents(dir.path() / kSessionFileName),
            "{\n"
            "  \"lastFolder\": \"/w\",\n"
            "  \"lastFile\": \"/w/a/n\xC3\xB6te.md\",\n"
            "  \"viewMode\": \"split\",\n"
            "  \"expandedDirs\": [\n"
            "    \"/w/a\",\n"
            "    \"/w/b\"\n"
            "  ],\n"
            "  \"sidebarMode\": \"flat\",\n"
            "  \"flatSortOrder\": \"date\",\n"
            "  \"openTabs\": [\n"
            "    {\n"
            "      \"filePath\": \"/w/a/n\xC3\xB6te.md\",\n"
            "      \"scrollTop\": 12.0\n"
            "    },\n"
            "    {\n"
            "      \"filePath\": \"/w/b.md\",\n"
            "      \"scrollTop\": 3.5\n"
            "    }\n"
            "  ],\n"
            "  \"activeTabIndex\": 1,\n"
            "  \"sidebarSource\": \"gists\",\n"
            "  \"gistExpandedIds\": [\n"
            "    \"g1\"\n"
            "  ],\n"
            "  \"openGistTabs\": [\n"
            "    {\n"
            "      \"gistId\": \"g1\",\n"
            "      \"filename\": \"notes.md\",\n"
            "      \"scrollTop\": 0.0\n"
            "    }\n"
            "  ],\n"
            "  \"activeGistTabIndex\": 0,\n"
            "  \"showEmptyFolders\": false\n"
            "}");
  // The same record must come back after the save, including the non-ASCII path and both kinds of
  // tab.
  EXPECT_EQ(load_session(dirs), full_session());
}

// Guards against an index passing through a double on its way, which would round 2^64 - 1 up to
// 2^64 and make the file fail to load.
TEST(SessionStore, TheLargestIndexSurvivesASaveAndALoad) {
  TempDir dir;
  const platform::AppDataDir dirs(dir.path());
  SessionState session;
  session.active_tab_index = 18446744073709551615u;
  session.active_gist_tab_index = 18446744073709551615u;
  ASSERT_TRUE(save_session(dirs, session).ok());
  // The comma in the searched text makes sure the number ends there, without further digits or a
  // fraction.
  EXPECT_NE(file_contents(dir.path() / kSessionFileName).find("\"activeTabIndex\": 18446744073709551615,"),
            std::string::npos);
  EXPECT_EQ(load_session(dirs), session);
}

// With no data folder there is no path to read, and loading reports that with the same line as a
// missing file. Saving has no such fallback and must return a failure.
TEST(SessionStore, AnUnknownDataFolderReadsAsMissingAndFailsToSave) {
  const platform::AppDataDir unknown(std::nullopt);
  CapturedLog log;
  EXPECT_EQ(load_session(unknown), SessionState{});
  EXPECT_TRUE(log.contains(kMissingLine));
  EXPECT_FALSE(save_session(unknown, SessionState{}).ok());
}

}  // namespace
}  // namespace tessoly
