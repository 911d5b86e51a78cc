/*
 * Tests opening, reading and creating files on real entries: a pipe, a folder, links, text that is
 * not UTF-8 and files that change between the open and the read. Opening gives a handle from which
 * the content is read later, and that gap is what the length cases use. Refusals are mostly told
 * apart by their message text.
 */
#include "services/file_system/file_io.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/test_app.hpp"

namespace tessoly {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::file_contents;

// Opening a pipe for reading normally waits for a writer, and none comes here, so an open that
// blocked would hang the test.
TEST(ReadRegularFile, RefusesAFifoWithoutBlocking) {
  TempDir dir;
  const auto fifo = dir.path() / "pipe.md";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto opened = open_regular_file(fifo.string());
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().message_text(), "Not a regular file");
}

TEST(ReadRegularFile, RefusesADirectoryAndReadsThroughALink) {
  TempDir dir;
  // Named like a note, so the refusal has to come from the kind of entry.
  fs::create_directory(dir.path() / "folder.md");
  EXPECT_EQ(open_regular_file((dir.path() / "folder.md").string()).error().message_text(),
            "Is a directory (os error 21)");
  dir.write("real.md", "text");
  fs::create_symlink(dir.path() / "real.md", dir.path() / "link.md");
  EXPECT_EQ(read_utf8_file((dir.path() / "link.md").string()).value(), "text");
}

TEST(ReadRegularFile, RefusesTextThatIsNotUtf8) {
  TempDir dir;
  // In UTF-8 the byte 0xE9 begins a three-byte character, and the text ends before the other two.
  auto path = dir.write("latin1.md", "caf\xe9");
  EXPECT_EQ(read_utf8_file(path.string()).error().message_text(), "File is not valid UTF-8 text");
}

// A read stops once it comes up short of one byte past the length the file had when opened;
// a file that changed since, or whose metadata gives no length, is read to its end all the same.
TEST(ReadRegularFile, ReadsToTheEndWhateverLengthTheMetadataGave) {
  struct Case {
    const char* name;
    std::string before;  // when opened
    std::string after;   // when read
  };
  const std::string large(100'000, 'g');
  const std::vector<Case> cases = {
      {"unchanged", "twelve bytes", "twelve bytes"}, {"empty", "", ""},
      {"grown by a byte", "abc", "abcd"},             {"grown past a read", "abc", "abc" + large},
      {"cut short", "a longer text", "short"},        {"emptied", "text", ""},
  };
  TempDir dir;
  // Shared by all cases and filled from the start, so a read that appended, or left a longer tail
  // behind, would fail the comparison.
  std::string buffer = "left from an earlier file, longer than most";
  for (const Case& c : cases) {
    const auto path = dir.write("file.md", c.before).string();
    auto file = open_regular_file(path);
    ASSERT_TRUE(file.ok()) << c.name;
    // The stream truncates and rewrites the same file, so the handle opened above sees the new
    // content. Being a temporary, it is flushed and closed at the end of this statement, before
    // the read.
    std::ofstream(path, std::ios::binary) << c.after;
    ASSERT_TRUE(file->read_into(buffer).ok()) << c.name;
    EXPECT_EQ(buffer, c.after) << c.name;
  }
  // The kernel's own files give no length, and are regular files all the same.
  auto status = open_regular_file("/proc/self/status");
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->size(), 0u);
  EXPECT_NE(status->read_all().value().find("Name:"), std::string::npos);
}

TEST(CreateFileExclusively, NeverTouchesAnExistingEntry) {
  TempDir dir;
  auto existing = dir.write("a.md", "keep me");
  fs::create_symlink(dir.path() / "elsewhere.md", dir.path() / "dangling.md");
  EXPECT_EQ(create_file_exclusively(existing.string()).error().message_text(), "File exists (os error 17)");
  EXPECT_EQ(file_contents(existing), "keep me");
  // A link counts as an existing entry even when its target is absent.
  EXPECT_FALSE(create_file_exclusively((dir.path() / "dangling.md").string()).ok());
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere.md")) << "the link's target is never created";
  ASSERT_TRUE(create_file_exclusively((dir.path() / "new.md").string()).ok());
  EXPECT_EQ(fs::file_size(dir.path() / "new.md"), 0u);
}

}  // namespace
}  // namespace tessoly
