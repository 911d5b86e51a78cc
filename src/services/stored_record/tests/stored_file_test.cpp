/*
 * Checks saving a record to disk and reading text back, against real files in a temporary folder.
 * A save goes through a temporary file beside the target, so the cases look at both paths after
 * success and after failure. Reading answers nothing for a path that is missing, is a folder or
 * holds text that is not UTF-8.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "services/stored_record/stored_file.hpp"
#include "support/test_app.hpp"

namespace tessoly::stored_record {
namespace {

namespace fs = std::filesystem;
using testing::file_contents;
using tessoly::testing::TempDir;

// "b" comes before "a" so that a writer which sorted its keys would fail the comparison.
const nlohmann::ordered_json kRecord = {{"b", 1}, {"a", true}};
constexpr const char* kRecordText = "{\n  \"b\": 1,\n  \"a\": true\n}";

TEST(TemporaryPath, ReplacesTheJsonExtensionBesideTheTarget) {
  EXPECT_EQ(temporary_path_for("/d/settings.json"), fs::path("/d/settings.json.tmp"));
  EXPECT_EQ(temporary_path_for("/d/gists-cache.json"), fs::path("/d/gists-cache.json.tmp"));
  EXPECT_EQ(temporary_path_for("/d/plain"), fs::path("/d/plain.json.tmp"));
}

// Saves the record at `target`: it holds the record's text, and no temporary file is left.
void expect_saved(const fs::path& target) {
  // ASSERT_TRUE leaves just this helper when it fails, and needs the helper to return void.
  ASSERT_TRUE(save_json_record(target, kRecord).ok());
  EXPECT_EQ(file_contents(target), kRecordText);
  EXPECT_FALSE(fs::exists(temporary_path_for(target)));
}

TEST(SaveJsonRecord, CreatesTheFolderAndLeavesNoTemporaryFile) {
  TempDir dir;
  expect_saved(dir.path() / "a" / "b" / "record.json");
}

TEST(SaveJsonRecord, ReplacesTheTargetAndALeftOverTemporaryFile) {
  TempDir dir;
  // The old text is longer than the new one, so a write that did not truncate would leave a
  // visible tail.
  const auto target = dir.write("record.json", "old text that is longer than the new record");
  dir.write("record.json.tmp", "left over by a failed save");
  expect_saved(target);
}

TEST(SaveJsonRecord, AFolderThatIsAFileFailsWithTheSystemsText) {
  TempDir dir;
  const auto blocker = dir.write("folder", "not a folder");
  // The parent of the target is a regular file, so the folder cannot be created and the file must
  // stay as it was.
  auto saved = save_json_record(blocker / "record.json", kRecord);
  ASSERT_FALSE(saved.ok());
  EXPECT_THAT(saved.error(), ::testing::MatchesRegex(".+ \\(os error [0-9]+\\)"));
  EXPECT_EQ(file_contents(blocker), "not a folder");
}

TEST(SaveJsonRecord, AFailedRenameKeepsTheTargetAndTheTemporaryFile) {
  TempDir dir;
  // A folder with something in it cannot be replaced by a file.
  const auto target = dir.path() / "record.json";
  dir.write("record.json/inside", "x");
  auto saved = save_json_record(target, kRecord);
  ASSERT_FALSE(saved.ok());
  EXPECT_THAT(saved.error(), ::testing::HasSubstr("(os error "));
  EXPECT_TRUE(fs::is_directory(target));
  // The new text was completely written before the rename failed, so it can still be found here.
  EXPECT_EQ(file_contents(temporary_path_for(target)), kRecordText);
}

TEST(ReadTextFile, AnswersNothingForWhatCannotBeReadAsText) {
  TempDir dir;
  EXPECT_EQ(read_text_file(dir.write("ok.json", "{\"a\": \"caf\xC3\xA9\"}")), "{\"a\": \"caf\xC3\xA9\"}");
  // An empty file is a successful read of no characters, distinct from nullopt.
  EXPECT_EQ(read_text_file(dir.write("empty.json", "")), "");
  EXPECT_EQ(read_text_file(dir.path() / "missing.json"), std::nullopt);
  EXPECT_EQ(read_text_file(dir.path()), std::nullopt) << "a folder";
  EXPECT_EQ(read_text_file(dir.write("latin1.json", "{\"a\": \"caf\xE9\"}")), std::nullopt);
}

}  // namespace
}  // namespace tessoly::stored_record
