/*
 * Runs the settings and session commands through TestApp and checks four things after a call: the
 * answer, the stored file, the events sent and the filter fields in AppState. The settings tests
 * follow the order inside set_settings, where the argument is read first, then the file is saved,
 * then the change is announced, and the filters are refreshed last. A failure at one step must
 * leave the later ones undone. To make a missing refresh visible, tests preset the filter fields
 * with marker values before the call. Each case in a table gets its own TestApp, so no stored file
 * carries over.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "services/file_system/file_tree.hpp"
#include "services/session_store/session_store.hpp"
#include "services/settings_store/settings_store.hpp"
#include "support/test_app.hpp"

namespace tessoly {
namespace {

namespace fs = std::filesystem;
using testing::file_contents;
using testing::TempDir;
using testing::TestApp;

const std::set<std::string> kUntouchedDirs = {"left alone"};

// Converting to plain json drops the key order, so comparisons made with this look at content
// alone. Tests that care about order compare the answer's or event's text instead.
nlohmann::json settings_json(const AppSettings& settings) { return nlohmann::json(to_ordered_json(settings)); }

// Names come in the order of sending, which lets a test check that settings:changed precedes
// tree:update.
std::vector<std::string> event_names(const TestApp& app) {
  std::vector<std::string> names;
  for (const auto& event : app.host.events()) names.push_back(event.name);
  return names;
}

fs::path settings_file(const TestApp& app) { return app.data_root.path() / "com.tessoly.app" / "settings.json"; }

// AppState fields a refresh writes, preset to values no refresh would leave.
void preset_filters(TestApp& app) {
  app.state.excluded_dirs.set(kUntouchedDirs);
  app.state.show_plain_text.set(true);
}

// The directory marker is the decisive half. A refresh may well set show_plain_text to true, the
// preset value, but it writes either the skipped directory names or nothing into excluded_dirs.
bool filters_untouched(const TestApp& app) {
  return app.state.excluded_dirs.get() == kUntouchedDirs && app.state.show_plain_text.get();
}

TEST(GetSettings, AnswersTheDefaultsWithoutAFileAndTheStoredRecordWithOne) {
  TestApp app;
  auto answer = app.call("get_settings");
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, settings_json(AppSettings{}));
  // The value check above would accept the keys in any order; this one pins the exact text sent to
  // the page.
  EXPECT_EQ(answer.text,
            R"({"editorFont":"Consolas","previewFont":"Segoe UI","fontSize":14,"ligatures":false,)"
            R"("excludePackageDirs":true,"showPlainText":false,"defaultViewMode":"edit","theme":"system"})")
      << "the answer keeps the record's key order";

  AppSettings stored;
  stored.theme = "dark";
  stored.font_size = 20;
  ASSERT_TRUE(save_settings(app.data_dir, stored).ok());
  EXPECT_EQ(app.call("get_settings").value, settings_json(stored));
}

TEST(SetSettings, SavesTheRecordAndAnnouncesIt) {
  TestApp app;
  AppSettings settings;
  // An unknown theme and an outsized font are stored and announced as given, since the command
  // checks the record's shape and not whether such values make sense. The filters stay at their
  // defaults, so one event is expected and no tree.
  settings.theme = "foo";
  settings.font_size = 500;
  auto answer = app.call("set_settings", {{"settings", settings_json(settings)}});
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value, nullptr);
  EXPECT_EQ(load_settings(app.data_dir), settings);
  const auto events = app.host.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "settings:changed");
  EXPECT_EQ(events[0].payload, settings_json(settings));
  EXPECT_TRUE(events[0].payload_text.starts_with(R"({"editorFont":)")) << events[0].payload_text;
  EXPECT_EQ(app.call("get_settings").value, settings_json(settings));
}

// The argument is read before anything is loaded, saved or sent, so a rejected record leaves no
// settings file, no event and untouched filters. The cases cover a missing argument, a wrong type,
// a negative and a fractional size, a missing field and a null.
TEST(SetSettings, AFaultyArgumentTouchesNoFile) {
  struct Case {
    std::string name;
    nlohmann::json args;
  };
  nlohmann::json negative_size = settings_json(AppSettings{});
  negative_size["fontSize"] = -1;
  nlohmann::json fractional_size = settings_json(AppSettings{});
  fractional_size["fontSize"] = 14.5;
  nlohmann::json no_theme = settings_json(AppSettings{});
  no_theme.erase("theme");
  nlohmann::json null_font = settings_json(AppSettings{});
  null_font["editorFont"] = nullptr;
  const std::vector<Case> cases = {
      {"no settings", nlohmann::json::object()},
      {"settings as text", {{"settings", "{}"}}},
      {"fontSize -1", {{"settings", negative_size}}},
      {"fontSize 14.5", {{"settings", fractional_size}}},
      {"no theme", {{"settings", no_theme}}},
      {"editorFont null", {{"settings", null_font}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp app;
    preset_filters(app);
    auto answer = app.call("set_settings", c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_THAT(answer.value.get<std::string>(), ::testing::HasSubstr("`settings`"));
    EXPECT_FALSE(fs::exists(settings_file(app)));
    EXPECT_TRUE(app.host.events().empty());
    EXPECT_TRUE(filters_untouched(app));
  }
}

TEST(SetSettings, AMissingShowPlainTextArgumentMeansOff) {
  TestApp app;
  nlohmann::json settings = settings_json(AppSettings{});
  settings.erase("showPlainText");
  // A key the record does not know is ignored and does not reach the loaded settings.
  settings["unknown"] = 1;
  ASSERT_TRUE(app.call("set_settings", {{"settings", settings}}).ok);
  EXPECT_EQ(load_settings(app.data_dir), AppSettings{});
}

// The filter refresh compares the new filters with the stored file, not with AppState.
TEST(SetSettings, RefreshesTheFileFiltersOnlyWhenTheyChangeAgainstTheStoredFile) {
  // The two result flags are separate because a refresh without an open folder still writes both
  // AppState fields but has no tree to send.
  struct Case {
    std::string name;
    std::optional<AppSettings> stored;  // nothing: no stored file
    bool exclude_package_dirs;
    bool show_plain_text;
    bool folder_open;
    bool refreshed;  // both AppState fields written
    bool tree_sent;
  };
  AppSettings plain_text_on;
  plain_text_on.show_plain_text = true;
  AppSettings packages_shown;
  packages_shown.exclude_package_dirs = false;
  // The first case shows which side is compared. AppState is preset to plain text on and the call
  // asks for off, yet no refresh follows, because the missing file reads as the defaults, where it
  // is already off.
  const std::vector<Case> cases = {
      {"no file, the default filters", std::nullopt, true, false, true, false, false},
      {"no file, plain text on, a folder open", std::nullopt, true, true, true, true, true},
      {"no file, packages shown, no folder", std::nullopt, false, false, false, true, false},
      {"filters as stored, a folder open", plain_text_on, true, true, true, false, false},
      {"filters as stored, no folder", packages_shown, false, false, false, false, false},
      {"plain text off again, a folder open", plain_text_on, true, false, true, true, true},
      {"plain text changed, no folder", plain_text_on, true, false, false, true, false},
      {"packages shown, a folder open", AppSettings{}, false, false, true, true, true},
      {"both changed, a folder open", packages_shown, true, true, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp app;
    TempDir workspace;
    if (c.stored) {
      ASSERT_TRUE(save_settings(app.data_dir, *c.stored).ok());
    }
    if (c.folder_open) app.state.current_folder.set(workspace.path().string());
    preset_filters(app);

    AppSettings settings;
    // The theme differs from that in each stored record, so the cases without a refresh also show
    // that a change outside the filters does not cause one.
    settings.theme = "dark";
    settings.exclude_package_dirs = c.exclude_package_dirs;
    settings.show_plain_text = c.show_plain_text;
    auto answer = app.call("set_settings", {{"settings", settings_json(settings)}});
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, nullptr);

    std::vector<std::string> expected_events = {"settings:changed"};
    if (c.tree_sent) expected_events.push_back("tree:update");
    EXPECT_EQ(event_names(app), expected_events);
    if (c.refreshed) {
      // Excluding package folders stores the set of skipped names; showing them stores no set at
      // all, which is not the same as an empty one.
      const auto expected_dirs =
          c.exclude_package_dirs ? std::optional(skipped_directory_names()) : std::optional<std::set<std::string>>();
      EXPECT_EQ(app.state.excluded_dirs.get(), expected_dirs);
      EXPECT_EQ(app.state.show_plain_text.get(), c.show_plain_text);
    } else {
      EXPECT_TRUE(filters_untouched(app));
    }
    EXPECT_EQ(load_settings(app.data_dir), settings);
  }
}

TEST(SetSettings, AFailedSaveAnswersItsTextAndChangesNothingElse) {
  TestApp app;
  TempDir workspace;
  // A plain file takes the path of the data folder, so the folder cannot be created and the save
  // fails. The file's content is compared at the end to show that it was not replaced.
  const auto blocker = app.data_root.write("com.tessoly.app", "a file where the folder should be");
  app.state.current_folder.set(workspace.path().string());
  preset_filters(app);
  AppSettings settings;
  settings.exclude_package_dirs = false;  // a filter change that would refresh
  settings.show_plain_text = true;

  auto answer = app.call("set_settings", {{"settings", settings_json(settings)}});
  ASSERT_FALSE(answer.ok);
  // MatchesRegex has to match the whole text, so the message must end with the system error number
  // in brackets.
  EXPECT_THAT(answer.value.get<std::string>(), ::testing::MatchesRegex(".+ \\(os error [0-9]+\\)"));
  EXPECT_TRUE(app.host.events().empty());
  EXPECT_TRUE(filters_untouched(app));
  EXPECT_EQ(file_contents(blocker), "a file where the folder should be");
}

TEST(SetSettings, AnUnknownDataFolderIsAnErrorWithNothingSent) {
  TestApp app;
  platform::AppDataDir unknown(std::nullopt);
  // Shares the parts of the TestApp except the data folder, which has no path here. The call goes
  // straight to invoke_handler because app.call would use the TestApp's own folder.
  App without_folder{app.state, app.host, unknown, app.credentials, app.fonts, app.opener, app.dialogs, app.tasks};
  std::optional<Reply> reply;
  invoke_handler(without_folder, app.table,
                 Request{"set_settings", {{"settings", settings_json(AppSettings{})}}, [&](Reply r) { reply = r; }});
  // The reply must have arrived by the time invoke_handler returns, since nothing here waits for
  // it.
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->ok);
  // The reply holds JSON text, so the message is compared with its quotation marks.
  EXPECT_EQ(reply->json, "\"cannot determine the application data folder\"");
  EXPECT_TRUE(app.host.events().empty());
}

nlohmann::json session_json(const SessionState& session) { return nlohmann::json(to_ordered_json(session)); }

TEST(Session, SetThenGetGivesTheSameRecord) {
  TestApp app;
  EXPECT_EQ(app.call("get_session").value, session_json(SessionState{}));

  SessionState session;
  session.last_folder = "/w";
  session.open_tabs = {{"/w/a.md", 12.0}, {"/w/b.md", 3.5}};
  // Index 7 points past the two open tabs and still comes back unchanged: the index is not checked
  // against the tab list.
  session.active_tab_index = 7;
  session.open_gist_tabs = {{"g", "n.md", 1.0}};
  auto answer = app.call("set_session", {{"session", session_json(session)}});
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value, nullptr);
  EXPECT_TRUE(app.host.events().empty()) << "no event announces a session save";
  EXPECT_EQ(app.call("get_session").value, session_json(session));
  EXPECT_EQ(load_session(app.data_dir), session);
}

TEST(Session, TheActiveTabIndexesAreUnsigned64BitIntegers) {
  struct Case {
    nlohmann::json index;
    bool accepted;
  };
  // The type of the number counts, not just its value: 2.0 is refused although it is whole. The
  // largest accepted case is 2^64 - 1, which a signed 64-bit field could not hold.
  const std::vector<Case> cases = {
      {0, true},
      {std::uint64_t{18446744073709551615u}, true},
      {-1, false},
      {1.5, false},
      {2.0, false},
      {"1", false},
      {nullptr, false},
  };
  for (const auto& key : {"activeTabIndex", "activeGistTabIndex"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(key) + " " + c.index.dump());
      TestApp app;
      nlohmann::json session = session_json(SessionState{});
      session[key] = c.index;
      auto answer = app.call("set_session", {{"session", session}});
      EXPECT_EQ(answer.ok, c.accepted) << answer.value;
      // A session file exists exactly when the index was accepted, so a refused call leaves none
      // behind.
      EXPECT_EQ(fs::exists(app.data_root.path() / "com.tessoly.app" / "session.json"), c.accepted);
      if (c.accepted) {
        // Reading the largest index back also shows that it does not pass through a double, which
        // would round it.
        EXPECT_EQ(app.call("get_session").value[key], c.index);
      }
    }
  }
}

TEST(Session, AFaultyTabRejectsTheCallBeforeAnyFileIsTouched) {
  TestApp app;
  SessionState stored;
  stored.view_mode = "preview";
  ASSERT_TRUE(save_session(app.data_dir, stored).ok());
  nlohmann::json session = session_json(SessionState{});
  // One tab with a path but no scroll position. The error has to name the missing field, and the
  // session saved beforehand must still load unchanged.
  session["openTabs"] = nlohmann::json::array({{{"filePath", "/w/a.md"}}});
  auto answer = app.call("set_session", {{"session", session}});
  ASSERT_FALSE(answer.ok);
  EXPECT_THAT(answer.value.get<std::string>(), ::testing::HasSubstr("scrollTop"));
  EXPECT_EQ(load_session(app.data_dir), stored);
}

TEST(Session, AFailedSaveAnswersItsText) {
  TestApp app;
  // Blocks the data folder with a file of the same name, so the save fails after the record has
  // been read successfully.
  app.data_root.write("com.tessoly.app", "a file where the folder should be");
  auto answer = app.call("set_session", {{"session", session_json(SessionState{})}});
  ASSERT_FALSE(answer.ok);
  EXPECT_THAT(answer.value.get<std::string>(), ::testing::HasSubstr("(os error "));
}

}  // namespace
}  // namespace tessoly
