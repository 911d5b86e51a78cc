/*
 * Checks which leftover temporaries are deleted, using real files in a temporary folder whose
 * timestamps are set back by a chosen age. Each test takes the time once and passes the same value
 * to the dating helper and to the removal, so ages don't depend on how long the test runs. The
 * first test covers the walk through a whole workspace, the second the removal in a single folder
 * with a caller's own name check.
 */
#include "services/file_system/stale_temporaries.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "services/file_system/file_tree.hpp"
#include "support/test_app.hpp"

namespace tessoly {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using namespace std::chrono_literals;

constexpr const char* kName = ".tessoly-0123456789abcdef.tmp";

// Dates the entry itself (a link, not what it leads to) `age` before `now`.
void date(const fs::path& path, std::chrono::system_clock::time_point now, std::chrono::seconds age) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>((now - age).time_since_epoch()).count();
  // Access and modification time both get the whole second, so an entry can look up to one second
  // older than `age`, never younger.
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(RemoveStaleWorkspaceTemporaries, RemovesOnlyStaleOnesOfTheExactPatternWhereSavesGo) {
  struct Case {
    std::string relative;
    std::chrono::seconds age;
    bool removed;
  };
  // 61 s and 30 s lie on either side of the age limit. The names that nearly match are an hour
  // old, so only the name can save them: 15 digits instead of 16, capitals, a further ending, no
  // leading dot.
  const Case cases[] = {
      {kName, 61s, true},
      {std::string("notes/deep/") + kName, 3600s, true},
      {std::string("fresh/") + kName, 30s, false},  // a save may be writing it right now
      {".tessoly-0123456789abcde.tmp", 3600s, false},
      {".tessoly-0123456789ABCDEF.tmp", 3600s, false},
      {".tessoly-0123456789abcdef.tmp.md", 3600s, false},
      {"tessoly-0123456789abcdef.tmp", 3600s, false},
      {"settings.json.tmp", 3600s, false},  // a record's, never in a workspace
      {std::string(".git/") + kName, 3600s, false},
      {std::string("node_modules/pkg/") + kName, 3600s, false},
  };
  TempDir dir;
  const auto now = std::chrono::system_clock::now();
  for (const Case& c : cases) {
    // Dating has to follow the write, which sets the modification time to the present.
    date(dir.write(c.relative, "cut off"), now, c.age);
  }
  // A folder and a link of the pattern are nobody's temporary.
  fs::create_directory(dir.path() / "links");
  fs::create_directory(dir.path() / "links" / ".tessoly-00000000000000aa.tmp");
  fs::create_symlink(dir.path() / "notes", dir.path() / "links" / ".tessoly-00000000000000bb.tmp");
  date(dir.path() / "links" / ".tessoly-00000000000000aa.tmp", now, 3600s);
  date(dir.path() / "links" / ".tessoly-00000000000000bb.tmp", now, 3600s);

  // The two are the 61 s file at the top and the one in notes/deep; the old folder and link don't
  // count.
  EXPECT_EQ(remove_stale_workspace_temporaries(dir.path().string(), skipped_directory_names(), now), 2u);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(dir.path() / c.relative), !c.removed) << c.relative;
  EXPECT_TRUE(fs::is_directory(dir.path() / "links" / ".tessoly-00000000000000aa.tmp"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "links" / ".tessoly-00000000000000bb.tmp"));
}

TEST(RemoveStaleTemporaries, LooksIntoTheFolderOnlyAndAsksForEachName) {
  TempDir dir;
  const auto now = std::chrono::system_clock::now();
  date(dir.write("settings.json.tmp", "{"), now, 120s);
  date(dir.write("sub/settings.json.tmp", "{"), now, 120s);
  date(dir.write("notes.json.tmp", "{"), now, 120s);
  const auto is_record_temporary = [](std::string_view name) { return name == "settings.json.tmp"; };
  // All three files are 120 s old, so age spares none: the one in "sub" stays because subfolders
  // aren't entered, notes.json.tmp because the callback refuses its name.
  EXPECT_EQ(remove_stale_temporaries(dir.path().string(), is_record_temporary, now), 1u);
  EXPECT_FALSE(fs::exists(dir.path() / "settings.json.tmp"));
  EXPECT_TRUE(fs::exists(dir.path() / "sub/settings.json.tmp"));
  EXPECT_TRUE(fs::exists(dir.path() / "notes.json.tmp"));
}

}  // namespace
}  // namespace tessoly
