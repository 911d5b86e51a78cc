/*
 * Checks which settings files are accepted, what the log says about the others, and the exact text
 * a save writes. Most inputs derive from one valid member list that helpers alter in a single
 * place, so a rejection can be traced to that change. The remaining tests use a temporary folder
 * to cover saving, loading back, and unusual states of the file or folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/settings_store/settings_store.hpp"
#include "support/captured_log.hpp"
#include "support/stored_load.hpp"
#include "support/test_app.hpp"

namespace tessoly {
namespace {

namespace fs = std::filesystem;
using testing::file_contents;
using testing::CapturedLog;
using testing::expect_stored_loads;
using testing::Logged;
using StoredCase = testing::StoredCase<AppSettings>;
using testing::TempDir;

// Has to stay equal to the first message in load_settings.
constexpr const char* kMissingLine = "No settings file found, using defaults";

// A stored file as key and raw JSON value pairs, so each case changes one member.
using Members = std::vector<std::pair<std::string, std::string>>;

// Each value differs from its default, so a test can tell a file that was read from one that was
// replaced by the defaults.
const Members kStoredMembers = {
    {"editorFont", R"("Fira Code")"}, {"previewFont", R"("Inter")"},        {"fontSize", "16"},
    {"ligatures", "true"},            {"excludePackageDirs", "false"},      {"showPlainText", "true"},
    {"defaultViewMode", R"("split")"}, {"theme", R"("dark")"},
};

// The values follow the declaration order of AppSettings. Reordering its three flags would still
// compile here but assign them wrongly.
const AppSettings kStoredSettings{"Fira Code", "Inter", 16, true, false, true, "split", "dark"};

// Joins the pairs as they stand, so {"a", "1"} and {"b", "2"} give {"a": 1, "b": 2}. Values must
// already be JSON, with their own quotes for text, and repeated keys are kept.
std::string text_of(const Members& members) {
  std::string text = "{";
  for (std::size_t i = 0; i < members.size(); ++i) {
    text += (i ? ", \"" : "\"") + members[i].first + "\": " + members[i].second;
  }
  return text + "}";
}

// An unknown key changes nothing and returns the full valid text, so a misspelt key in a case
// expecting a rejection shows up as a failure.
std::string with(const std::string& key, const std::string& value) {
  Members members = kStoredMembers;
  for (auto& member : members) {
    if (member.first == key) member.second = value;
  }
  return text_of(members);
}

std::string without(const std::string& key) {
  Members members;
  for (const auto& member : kStoredMembers) {
    if (member.first != key) members.push_back(member);
  }
  return text_of(members);
}

// Appends without looking for the key, so it serves both for unknown keys and for writing a known
// key twice.
std::string plus(const std::string& key, const std::string& value) {
  Members members = kStoredMembers;
  members.emplace_back(key, value);
  return text_of(members);
}

std::vector<StoredCase> stored_cases() {
  AppSettings without_plain_text = kStoredSettings;
  without_plain_text.show_plain_text = false;
  AppSettings largest_font = kStoredSettings;
  // 2^32 - 1, the largest value the field can hold. The table expects 4294967296, one more, to be
  // rejected.
  largest_font.font_size = 4294967295u;
  AppSettings zero_font = kStoredSettings;
  zero_font.font_size = 0;
  AppSettings any_text = kStoredSettings;
  // Reading checks the type of a text and not its content: an unknown theme and an empty font name
  // both come through unchanged.
  any_text.theme = "foo";
  any_text.editor_font = "";

  const AppSettings defaults;
  // Numbers are judged by how they are written, so 14.0 is rejected although it equals 14.
  // Repeated keys reject the file at the top level even with equal values, but are tolerated
  // inside the value of an unknown key. An empty file exists and is therefore rejected, while
  // invalid UTF-8 counts as missing.
  std::vector<StoredCase> cases = {
      {"all keys", text_of(kStoredMembers), kStoredSettings, Logged::Nothing},
      {"white space around", "\n\t " + text_of(kStoredMembers) + " \r\n", kStoredSettings, Logged::Nothing},
      {"no showPlainText", without("showPlainText"), without_plain_text, Logged::Nothing},
      {"unknown keys", plus("future", R"({"a": [1, 2], "a": null})"), kStoredSettings, Logged::Nothing},
      {"fontSize 4294967295", with("fontSize", "4294967295"), largest_font, Logged::Nothing},
      {"fontSize 0", with("fontSize", "0"), zero_font, Logged::Nothing},
      {"any text", text_of({{"theme", R"("foo")"}, {"editorFont", R"("")"}, {"previewFont", R"("Inter")"},
                            {"fontSize", "16"}, {"ligatures", "true"}, {"excludePackageDirs", "false"},
                            {"showPlainText", "true"}, {"defaultViewMode", R"("split")"}}),
       any_text, Logged::Nothing},
      {"fontSize 14.0", with("fontSize", "14.0"), defaults, Logged::Rejected},
      {"fontSize 14.5", with("fontSize", "14.5"), defaults, Logged::Rejected},
      {"fontSize -1", with("fontSize", "-1"), defaults, Logged::Rejected},
      {"fontSize 4294967296", with("fontSize", "4294967296"), defaults, Logged::Rejected},
      {"fontSize as text", with("fontSize", R"("14")"), defaults, Logged::Rejected},
      {"editorFont a number", with("editorFont", "1"), defaults, Logged::Rejected},
      {"previewFont null", with("previewFont", "null"), defaults, Logged::Rejected},
      {"ligatures as text", with("ligatures", R"("true")"), defaults, Logged::Rejected},
      {"excludePackageDirs a number", with("excludePackageDirs", "1"), defaults, Logged::Rejected},
      {"showPlainText null", with("showPlainText", "null"), defaults, Logged::Rejected},
      {"defaultViewMode a flag", with("defaultViewMode", "false"), defaults, Logged::Rejected},
      {"theme a list", with("theme", R"(["dark"])"), defaults, Logged::Rejected},
      {"ligatures twice", plus("ligatures", "true"), defaults, Logged::Rejected},
      {"theme twice, same value", plus("theme", R"("dark")"), defaults, Logged::Rejected},
      {"byte-order mark", "\xEF\xBB\xBF" + text_of(kStoredMembers), defaults, Logged::Rejected},
      {"trailing text", text_of(kStoredMembers) + " x", defaults, Logged::Rejected},
      {"a second object", text_of(kStoredMembers) + "{}", defaults, Logged::Rejected},
      {"not an object", "[]", defaults, Logged::Rejected},
      {"empty file", "", defaults, Logged::Rejected},
      {"invalid UTF-8", with("theme", "\"caf\xE9\""), defaults, Logged::Missing},
      {"no file", std::nullopt, defaults, Logged::Missing},
  };
  // Adds one case for each required key, seven of the eight members. The skipped key has a default
  // and its own accepted case above.
  for (const auto& [key, value] : kStoredMembers) {
    if (key != "showPlainText") {
      cases.push_back({"no " + key, without(key), defaults, Logged::Rejected});
    }
  }
  return cases;
}

TEST(SettingsStore, ReadsTheStoredFileStrictly) {
  expect_stored_loads(stored_cases(), kSettingsFileName, load_settings, kMissingLine);
}

// The line must name the member by its path, the allowed range and the value found, and carry the
// log target and level.
TEST(SettingsStore, TheRejectionLineSaysWhy) {
  TempDir dir;
  dir.write(kSettingsFileName, with("fontSize", "14.5"));
  CapturedLog log;
  (void)load_settings(platform::AppDataDir(dir.path()));
  EXPECT_TRUE(log.contains("/fontSize: expected an integer from 0 to 4294967295, found 14.5")) << log.text();
  EXPECT_TRUE(log.contains("tessoly::services::settings_store")) << log.text();
  EXPECT_TRUE(log.contains("debug")) << log.text();
}

// A folder at the file's path cannot be read as a file; it must lead to the defaults and the
// "missing" line, not to an exception.
TEST(SettingsStore, AStoredFileThatIsAFolderCountsAsMissing) {
  TempDir dir;
  fs::create_directories(dir.path() / kSettingsFileName);
  CapturedLog log;
  EXPECT_EQ(load_settings(platform::AppDataDir(dir.path())), AppSettings{});
  EXPECT_TRUE(log.contains(kMissingLine));
}

TEST(SettingsStore, SavesTheDefaultsAsTenLinesWithoutAFinalLineFeed) {
  TempDir dir;
  // This subfolder does not exist yet, so the save has to create it.
  const platform::AppDataDir dirs(dir.path() / "com.tessoly.app");
  ASSERT_TRUE(save_settings(dirs, AppSettings{}).ok());
  EXPECT_EQ(file_contents(dir.path() / "com.tessoly.app" / "settings.json"),
            "{\n"
            "  \"editorFont\": \"Consolas\",\n"
            "  \"previewFont\": \"Segoe UI\",\n"
            "  \"fontSize\": 14,\n"
            "  \"ligatures\": false,\n"
            "  \"excludePackageDirs\": true,\n"
            "  \"showPlainText\": false,\n"
            "  \"defaultViewMode\": \"edit\",\n"
            "  \"theme\": \"system\"\n"
            "}");
  // The temporary file must be gone once the save has succeeded.
  EXPECT_FALSE(fs::exists(dir.path() / "com.tessoly.app" / "settings.json.tmp"));
}

TEST(SettingsStore, WritesTextAsItIsAndReadsItBack) {
  TempDir dir;
  const platform::AppDataDir dirs(dir.path());
  AppSettings settings;
  settings.editor_font = "\"Fira\" \\ Code \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC";
  settings.font_size = 500;
  ASSERT_TRUE(save_settings(dirs, settings).ok());
  EXPECT_NE(file_contents(dir.path() / kSettingsFileName).find("\xE2\x80\x94 \xE6\x97\xA5"), std::string::npos);
  EXPECT_EQ(load_settings(dirs), settings);
}

// Loading drops keys the schema does not know, so saving what was loaded removes them from the
// file, while the known settings keep their values.
TEST(SettingsStore, UnknownKeysAreGoneAfterTheNextSave) {
  TempDir dir;
  const platform::AppDataDir dirs(dir.path());
  dir.write(kSettingsFileName, plus("future", "1"));
  ASSERT_TRUE(save_settings(dirs, load_settings(dirs)).ok());
  EXPECT_EQ(file_contents(dir.path() / kSettingsFileName).find("future"), std::string::npos);
  EXPECT_EQ(load_settings(dirs), kStoredSettings);
}

TEST(SettingsStore, ALeftOverTemporaryFileIsNeverRead) {
  TempDir dir;
  // The content is valid and differs from the defaults, so reading it by mistake would make the
  // comparison fail.
  dir.write("settings.json.tmp", text_of(kStoredMembers));
  EXPECT_EQ(load_settings(platform::AppDataDir(dir.path())), AppSettings{});
}

TEST(SettingsStore, AnUnknownDataFolderReadsAsMissingAndFailsToSave) {
  const platform::AppDataDir unknown(std::nullopt);
  CapturedLog log;
  EXPECT_EQ(load_settings(unknown), AppSettings{});
  EXPECT_TRUE(log.contains(kMissingLine));
  // The text comes from the path lookup and must reach the caller unchanged.
  auto saved = save_settings(unknown, AppSettings{});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "cannot determine the application data folder");
}

}  // namespace
}  // namespace tessoly
