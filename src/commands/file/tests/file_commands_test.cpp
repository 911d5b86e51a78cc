/*
 * Runs the file commands by name, with JSON arguments, against real files in a temporary folder,
 * and checks both the answer and what is left on disk. The fixture makes a small workspace the
 * current folder, since the commands judge their paths against that state. Calls within a test
 * build on each other: the hash answered by a read or write goes in as `expected` of the next
 * write. Refusals are mostly compared by exact message, which shows which check answered, and the
 * disk is then looked at for changes. Size limits are tried at the last allowed value and one past
 * it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "ferlune/base64.hpp"
#include "services/file_system/content_hash.hpp"
#include "support/test_app.hpp"

namespace tessoly {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TempDir;
using testing::file_contents;
using testing::TestApp;

// The filler is ASCII, so a file of any size also passes read_file's UTF-8 check and only its size
// decides. Opening truncates, so one path can be reused for a smaller or larger file.
void write_sized(const fs::path& path, std::uintmax_t size) {
  std::ofstream(path, std::ios::binary) << std::string(size, 'a');
}

// The write callback for stb_image_write: `context` is the std::string the caller passed in. It
// appends, so the result is right however many pieces the picture arrives in.
void append_bytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// A small grey PNG picture, as a paste would bring it.
std::string png_picture() {
  constexpr int kWidth = 4, kHeight = 3;
  std::vector<unsigned char> pixels(kWidth * kHeight * 3, 0x80);
  std::string bytes;
  // Three channels of one byte each make a row 4 * 3 = 12 bytes long, which is the stride given
  // last; the buffer holds 3 such rows, 36 bytes.
  stbi_write_png_to_func(append_bytes, &bytes, kWidth, kHeight, 3, pixels.data(), kWidth * 3);
  return bytes;
}

// Keeps the nanoseconds of the modification time, so that it can be put back exactly.
struct timespec modified_time(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mtim;
}

// Another program's write, its modification time set back to `when`: same size and same time
// as before, so only the bytes tell.
void write_behind_the_page(const std::string& path, const std::string& text, struct timespec when) {
  // The unnamed stream is closed at the end of this statement. The bytes must be written out
  // before the time is set below, as a later flush would move the time forward again.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  // The first entry is the access time, the second the modification time.
  const struct timespec times[2] = {when, when};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A workspace "ws" with an outside folder beside it; no watcher runs.
class FileCommandsTest : public ::testing::Test {
 protected:
  // Without a current folder the path commands refuse at once, so it is set before each test.
  void SetUp() override {
    root.write("ws/a.md", "alpha");
    root.write("outside/secret.md", "secret");
    app.state.current_folder.set(ws());
  }
  std::string ws() const { return (root.path() / "ws").string(); }
  // Joins plain text and normalizes nothing, so a test can pass "..", a link or a NUL through
  // unchanged and compare answers with the exact path text.
  std::string at(const std::string& relative) const { return ws() + "/" + relative; }
  std::string outside(const std::string& relative) const { return (root.path() / "outside" / relative).string(); }

  // Answers are held as plain `json`, whose comparison does not depend on the order in which keys
  // were written.
  json ok(const std::string& command, const json& args) { return app.call_ok(command, args); }
  std::string error(const std::string& command, const json& args) { return app.call_error(command, args); }

  TempDir root;
  // Declared after `root`, so it is destroyed first, while the temporary folder object still
  // lives.
  TestApp app;
};

TEST_F(FileCommandsTest, EveryPathCommandNeedsAFolderAnAbsolutePathAndTheWorkspace) {
  // Each entry puts the path under test into the argument its command validates first, so the
  // refusal is about that path and not about the other arguments.
  const std::vector<std::pair<std::string, std::function<json(const std::string&)>>> commands = {
      {"read_file", [](const std::string& p) { return json{{"filePath", p}}; }},
      {"write_file", [](const std::string& p) { return json{{"filePath", p}, {"content", "x"}}; }},
      {"create_file", [](const std::string& p) { return json{{"dirPath", p}, {"name", "n"}}; }},
      {"delete_file", [](const std::string& p) { return json{{"filePath", p}}; }},
      {"rename_file", [](const std::string& p) { return json{{"oldPath", p}, {"newName", "n.md"}}; }},
      {"move_file", [](const std::string& p) {
         // The destination "/" is outside the workspace too, but the source is judged first: for
         // "a.md" the answer is the message about absolute paths, not the one about the workspace.
         return json{{"sourcePath", p}, {"destinationDir", "/"}, {"overwrite", false}};
       }},
      {"save_image", [](const std::string& p) { return json{{"dirPath", p}, {"imageBase64", ""}}; }},
      {"repair_links", [](const std::string& p) {
         return json{{"oldPath", p}, {"newPath", p}, {"filePaths", json::array()}};
       }},
  };
  for (const auto& [command, args] : commands) {
    EXPECT_EQ(error(command, args("a.md")), "Path must be absolute") << command;
    // The file does exist, so the refusal comes from where it lies and not from a failed lookup.
    EXPECT_EQ(error(command, args(outside("secret.md"))), "Path is outside the current workspace") << command;
  }
  // validate_workspace_path must refuse a missing folder itself: create_file, rename_file,
  // move_file and repair_links dereference the folder right after it.
  app.state.current_folder.set(std::nullopt);
  for (const auto& [command, args] : commands) {
    EXPECT_EQ(error(command, args(at("a.md"))), "No folder is currently open") << command;
  }
  EXPECT_EQ(file_contents(outside("secret.md")), "secret");
}

// A NUL cuts the text short at the system call: "x\0y" would create "x", and
// "secret.txt\0.md" would read a file that is no Markdown.
TEST_F(FileCommandsTest, APathOrNameHoldingNulIsRefusedBeforeTheDisk) {
  root.write("ws/secret.txt", "secret");
  // The NUL is added as a string of length one, because a literal holding it would end there when
  // converted. The text still ends in ".md", so a check of the extension alone would let it pass.
  const std::string nul_path = at("secret.txt") + std::string(1, '\0') + ".md";
  const std::string nul_name = std::string("x") + '\0' + "y";
  // The last two calls belong to the folder commands, which answer with the same message.
  const std::pair<std::string, json> calls[] = {
      {"read_file", {{"filePath", nul_path}}},
      {"write_file", {{"filePath", nul_path}, {"content", "x"}}},
      {"delete_file", {{"filePath", nul_path}}},
      {"create_file", {{"dirPath", ws()}, {"name", nul_name}}},
      {"create_file", {{"dirPath", ws() + '\0' + "/sub"}, {"name", "n"}}},
      {"rename_file", {{"oldPath", at("a.md")}, {"newName", nul_name + ".md"}}},
      {"create_folder", {{"dirPath", ws()}, {"name", nul_name}}},
      {"restore_folder", {{"folderPath", ws() + '\0' + "/x"}}},
  };
  for (const auto& [command, args] : calls) EXPECT_EQ(error(command, args), "Invalid path") << command;
  // What a name cut off at the NUL would have created, or renamed a.md to.
  EXPECT_FALSE(fs::exists(at("x")));
  EXPECT_FALSE(fs::exists(at("x.md")));
  EXPECT_TRUE(fs::exists(at("a.md")));
  EXPECT_EQ(file_contents(at("secret.txt")), "secret");
}

TEST_F(FileCommandsTest, ReadFileSizeLimitsAndWarnings) {
  struct Case {
    std::uintmax_t size;
    std::optional<std::string> error;
    std::optional<std::string> warning;
  };
  // MB here means 1,048,576 bytes. 5,242,880 is exactly 5 MB and not yet above the warning
  // threshold; one byte more is. 52,428,800 is exactly 50 MB and still read; one byte more is
  // refused, though it rounds to the same "50.0". 60,000,000 / 1,048,576 is 57.22, shown as 57.2.
  const Case cases[] = {
      {5'242'880, std::nullopt, std::nullopt},
      {5'242'881, std::nullopt, "Large file (5.0 MB) \u2014 editing may be slower than usual"},
      {52'428'800, std::nullopt, "Large file (50.0 MB) \u2014 editing may be slower than usual"},
      {52'428'801, "File is too large (50.0 MB). Maximum supported size is 50 MB.", std::nullopt},
      {60'000'000, "File is too large (57.2 MB). Maximum supported size is 50 MB.", std::nullopt},
  };
  for (const auto& c : cases) {
    write_sized(at("big.md"), c.size);
    if (c.error) {
      EXPECT_EQ(error("read_file", {{"filePath", at("big.md")}}), *c.error) << c.size;
      continue;
    }
    auto answer = ok("read_file", {{"filePath", at("big.md")}});
    EXPECT_EQ(answer["content"].get<std::string>().size(), c.size);
    // The key is present in either case; null stands for no warning.
    EXPECT_EQ(answer["warning"], c.warning ? json(*c.warning) : json(nullptr)) << c.size;
  }
}

TEST_F(FileCommandsTest, ReadFileReadsMarkdownAndPlainTextOnlyWhenAllowed) {
  root.write_all({{"ws/UPPER.MD", "upper"}, {"ws/notes.txt", "plain"}, {"ws/photo.png", "png"}});
  // The extension is accepted in capitals as well.
  EXPECT_EQ(ok("read_file", {{"filePath", at("UPPER.MD")}}),
            (json{{"content", "upper"}, {"warning", nullptr}, {"hash", content_hash("upper")}}));
  EXPECT_EQ(error("read_file", {{"filePath", at("notes.txt")}}), "Only markdown files can be read");
  EXPECT_EQ(error("read_file", {{"filePath", at("photo.png")}}), "Only markdown files can be read");
  // read_file asks for this setting on each call, so the change takes effect on the very next one.
  app.state.show_plain_text.set(true);
  EXPECT_EQ(ok("read_file", {{"filePath", at("notes.txt")}})["content"], "plain");
}

TEST_F(FileCommandsTest, ReadFileRefusesWhatIsNotARegularUtf8File) {
  // 0xE9 opens a three-byte sequence in UTF-8, and here nothing follows it.
  root.write("ws/latin1.md", "caf\xe9");
  // The name passes the Markdown check, so it is the kind of file that is refused. An ordinary
  // blocking open of a pipe nobody writes to would hang the test. Asserted, since without the pipe
  // the call below would only meet a missing file.
  ASSERT_EQ(mkfifo(at("pipe.md").c_str(), 0600), 0);
  EXPECT_EQ(error("read_file", {{"filePath", at("latin1.md")}}), "File is not valid UTF-8 text");
  EXPECT_EQ(error("read_file", {{"filePath", at("pipe.md")}}), "Not a regular file");
  // The parent folder exists, so the path passes validation and the system's own error comes
  // through.
  EXPECT_EQ(error("read_file", {{"filePath", at("missing.md")}}), "No such file or directory (os error 2)");
}

TEST_F(FileCommandsTest, WriteFileRecordsThePathOnceAndReplacesTheContent) {
  EXPECT_EQ(ok("write_file", {{"filePath", at("a.md")}, {"content", "one"}}), (json{{"hash", content_hash("one")}}));
  // Without `expected` the write is unconditional, whatever the file holds by now.
  EXPECT_EQ(ok("write_file", {{"filePath", at("a.md")}, {"content", "two"}}), (json{{"hash", content_hash("two")}}));
  EXPECT_EQ(file_contents(at("a.md")), "two");
  EXPECT_EQ(app.state.recently_written->paths.get(), std::set<std::string>{at("a.md")});
  // Unlike read_file, write_file does not look at the extension.
  ok("write_file", {{"filePath", at("photo.png")}, {"content", "any file can be written"}});
  EXPECT_EQ(file_contents(at("photo.png")), "any file can be written");
  // Here the parent folder is missing, and the refusal already comes from path validation rather
  // than from the system.
  EXPECT_EQ(error("write_file", {{"filePath", at("missing/a.md")}, {"content", "x"}}),
            "Path is outside the current workspace");
}

TEST_F(FileCommandsTest, WriteFileNeverLeavesTheWorkspaceThroughALink) {
  fs::create_symlink(outside("secret.md"), at("to-secret.md"));
  // The target does not exist yet: a check that follows links would find nothing there, while a
  // write through the link would create the file outside.
  fs::create_symlink(outside("created.md"), at("dangling.md"));
  fs::create_symlink(root.path() / "outside", at("outside-folder"));
  EXPECT_EQ(error("write_file", {{"filePath", at("to-secret.md")}, {"content", "x"}}),
            "Path is outside the current workspace");
  EXPECT_EQ(error("write_file", {{"filePath", at("dangling.md")}, {"content", "x"}}),
            "Path is outside the current workspace");
  EXPECT_EQ(error("write_file", {{"filePath", at("outside-folder/new.md")}, {"content", "x"}}),
            "Path is outside the current workspace");
  EXPECT_EQ(file_contents(outside("secret.md")), "secret");
  EXPECT_FALSE(fs::exists(outside("created.md")));
  EXPECT_FALSE(fs::exists(outside("new.md")));
}

// write_file resolves the link before saving, so the new content lands on a.md and the link itself
// stays a link.
TEST_F(FileCommandsTest, WriteFileThroughALinkInsideWritesItsTarget) {
  fs::create_symlink(at("a.md"), at("alias.md"));
  ok("write_file", {{"filePath", at("alias.md")}, {"content", "through the link"}});
  EXPECT_TRUE(fs::is_symlink(at("alias.md")));
  EXPECT_EQ(file_contents(at("a.md")), "through the link");
}

TEST_F(FileCommandsTest, CreateFileAddsTheExtensionAndNeverTruncates) {
  EXPECT_EQ(ok("create_file", {{"dirPath", ws()}, {"name", "new"}}), json(at("new.md")));
  // The test for an existing ".md" is case-sensitive, so ".MD" gets the extension added.
  EXPECT_EQ(ok("create_file", {{"dirPath", ws()}, {"name", "Upper.MD"}}), json(at("Upper.MD.md")));
  EXPECT_EQ(ok("create_file", {{"dirPath", ws()}, {"name", "kept.md"}}), json(at("kept.md")));
  EXPECT_EQ(error("create_file", {{"dirPath", ws()}, {"name", "a.md"}}), "File exists (os error 17)");
  EXPECT_EQ(file_contents(at("a.md")), "alpha");
  // Only the part after the last "/" is judged as a name, and "escape" is a good one; the joined
  // path is what gets refused.
  EXPECT_EQ(error("create_file", {{"dirPath", ws()}, {"name", "../outside/escape"}}),
            "Path is outside the current workspace");
  fs::create_symlink(outside("planted.md"), at("planted.md"));
  // Only the refusal is pinned down, not its message. Exclusive creation fails on a link even when
  // its target is missing.
  EXPECT_FALSE(app.call("create_file", {{"dirPath", ws()}, {"name", "planted.md"}}).ok);
  EXPECT_FALSE(fs::exists(outside("planted.md")));
}

TEST_F(FileCommandsTest, CreateFileRefusesABlankName) {
  // The last two are judged without ".md", which leaves nothing, or only blanks.
  for (const char* name : {"", "   ", " \t", ".md", "  .md"}) {
    EXPECT_EQ(error("create_file", {{"dirPath", ws()}, {"name", name}}), "File name cannot be empty") << '"' << name << '"';
  }
  EXPECT_FALSE(fs::exists(at(".md")));
  EXPECT_FALSE(fs::exists(at("   .md")));
  // Blanks around a real name are kept, not trimmed.
  EXPECT_EQ(ok("create_file", {{"dirPath", ws()}, {"name", " spaced "}}), json(at(" spaced .md")));
}

// Names whose entry the tree would never list or could not show: hidden ones, "." and ".."
// (hidden too once ".md" is added), blanks and control characters. Created or renamed to,
// they are refused alike, and nothing on disk changes.
TEST_F(FileCommandsTest, CreateAndRenameRefuseNamesTheTreeCannotShow) {
  // With `sub` in place, a name wrongly let through would really create an entry there, and the
  // listing below would show it.
  root.write("ws/sub/kept.md", "");
  // "..md" loses its ".md" and is judged as "."; "sub/" leaves no text after the slash and counts
  // as empty.
  const std::pair<std::string, std::string> cases[] = {
      {".", "File name cannot be only dots and spaces"},
      {"..", "File name cannot be only dots and spaces"},
      {" . ", "File name cannot be only dots and spaces"},
      {"..md", "File name cannot be only dots and spaces"},
      {".hidden.md", "File name cannot start with a dot"},
      {".hidden", "File name cannot start with a dot"},
      {"sub/.hidden.md", "File name cannot start with a dot"},
      {"line\nfeed.md", "File name contains invalid characters"},
      {"tab\there", "File name contains invalid characters"},
      {" ", "File name cannot be empty"},
      {" .md", "File name cannot be empty"},
      {"sub/", "File name cannot be empty"},
  };
  const auto entries = [&] {
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(ws())) found.insert(entry.path().string());
    return found;
  };
  const auto before = entries();
  for (const auto& [name, message] : cases) {
    EXPECT_EQ(error("create_file", {{"dirPath", ws()}, {"name", name}}), message) << "create " << json(name);
    // The same source serves every round, which works only because each rename is refused.
    EXPECT_EQ(error("rename_file", {{"oldPath", at("a.md")}, {"newName", name}}), message) << "rename " << json(name);
  }
  EXPECT_EQ(entries(), before);
  // Dots and blanks inside a name are allowed; the rules concern its start and names made of
  // nothing else.
  EXPECT_EQ(ok("rename_file", {{"oldPath", at("a.md")}, {"newName", "draft. v2.md"}}), json(at("draft. v2.md")));
}

TEST_F(FileCommandsTest, DeleteFileRemovesFilesAndLinksButNeverAFolder) {
  // Named like a Markdown file, so only its being a folder can stop the deletion.
  fs::create_directory(at("folder.md"));
  EXPECT_EQ(error("delete_file", {{"filePath", at("folder.md")}}), "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(at("folder.md")));
  EXPECT_EQ(error("delete_file", {{"filePath", at("gone.md")}}), "No such file or directory (os error 2)");
  EXPECT_EQ(ok("delete_file", {{"filePath", at("a.md")}}), json(nullptr));
  EXPECT_FALSE(fs::exists(at("a.md")));
}

TEST_F(FileCommandsTest, RenameFileNeverReplacesAnotherEntry) {
  root.write("ws/b.md", "bravo");
  EXPECT_EQ(error("rename_file", {{"oldPath", at("a.md")}, {"newName", "b.md"}}), "File exists (os error 17)");
  EXPECT_EQ(file_contents(at("b.md")), "bravo");
  // On a case-sensitive file system this is an ordinary rename to a free name. On a
  // case-insensitive one the target seems to exist already, and rename_without_replacing lets it
  // through because both names lead to the same inode and differ only in case.
  EXPECT_EQ(ok("rename_file", {{"oldPath", at("a.md")}, {"newName", "A.md"}}), json(at("A.md")));
  EXPECT_EQ(file_contents(at("A.md")), "alpha");
  EXPECT_EQ(ok("rename_file", {{"oldPath", at("A.md")}, {"newName", "c.md"}}), json(at("c.md")));
  EXPECT_EQ(error("rename_file", {{"oldPath", at("c.md")}, {"newName", "../../escape.md"}}),
            "Path is outside the current workspace");
  // The root has no parent, but workspace validation refuses it before the parent is asked for.
  EXPECT_EQ(error("rename_file", {{"oldPath", "/"}, {"newName", "x"}}), "Path is outside the current workspace");
  fs::create_directory(at("folder"));
  // Folders are renamed by the same command, and no extension is added to the new name.
  EXPECT_EQ(ok("rename_file", {{"oldPath", at("folder")}, {"newName", "renamed"}}), json(at("renamed")));
}

TEST_F(FileCommandsTest, MoveFileChecksInOrderAndMoves) {
  fs::create_directory(at("sub"));
  root.write("ws/sub/a.md", "other");
  const json into_sub = {{"sourcePath", at("a.md")}, {"destinationDir", at("sub")}, {"overwrite", false}};
  EXPECT_EQ(error("move_file", into_sub), "A file with that name already exists in the destination");
  // Moving a file into the folder it is already in finds the file itself at the target and is
  // reported as a collision.
  EXPECT_EQ(error("move_file", {{"sourcePath", at("a.md")}, {"destinationDir", ws()}, {"overwrite", false}}),
            "A file with that name already exists in the destination");
  EXPECT_EQ(error("move_file", {{"sourcePath", at("nope.md")}, {"destinationDir", at("sub")}, {"overwrite", false}}),
            "Source file does not exist");
  // The path lies inside the workspace but names a file, so it passes the path check and fails the
  // directory check.
  EXPECT_EQ(error("move_file", {{"sourcePath", at("a.md")}, {"destinationDir", at("sub/a.md")}, {"overwrite", false}}),
            "Destination is not a directory");
  EXPECT_EQ(error("move_file", {{"sourcePath", at("a.md")}, {"destinationDir", "sub"}, {"overwrite", false}}),
            "Path must be absolute");
  EXPECT_EQ(error("move_file", {{"sourcePath", at("a.md")}, {"destinationDir", outside("")}, {"overwrite", false}}),
            "Path is outside the current workspace");
  EXPECT_EQ(file_contents(at("sub/a.md")), "other");

  json overwrite = into_sub;
  overwrite["overwrite"] = true;
  EXPECT_EQ(ok("move_file", overwrite), json(at("sub/a.md")));
  EXPECT_EQ(file_contents(at("sub/a.md")), "alpha");
  EXPECT_FALSE(fs::exists(at("a.md")));
  // Arguments are read before any path is checked, so the string "true" is refused before the file
  // could be moved onto itself.
  EXPECT_NE(error("move_file", {{"sourcePath", at("sub/a.md")}, {"destinationDir", at("sub")}, {"overwrite", "true"}}),
            "") << "a flag must be a boolean";
}

TEST_F(FileCommandsTest, SaveImageDecodesStrictBase64IntoATimestampedFile) {
  const std::string picture = png_picture();
  auto path = ok("save_image", {{"dirPath", ws()}, {"imageBase64", ferlune::encode_base64(picture)}}).get<std::string>();
  // The middle of the name is the current time in milliseconds, so only its two ends can be
  // compared.
  EXPECT_TRUE(path.starts_with(at("image-")) && path.ends_with(".png")) << path;
  EXPECT_EQ(file_contents(path), picture);
  EXPECT_EQ(error("save_image", {{"dirPath", ws()}, {"imageBase64", "iVBORw0KGgo"}}),
            "Invalid Base64 length 11: padded Base64 text is a multiple of 4 long");
  // Eight symbols long, so the length check passes and the line break at offset 4 (byte 10) is
  // what gets refused.
  EXPECT_EQ(error("save_image", {{"dirPath", ws()}, {"imageBase64", "iVBO\nw0K"}}),
            "Invalid Base64 symbol 10 at offset 4");
}

TEST_F(FileCommandsTest, SaveImageMeasuresTheTextBeforeDecoding) {
  // A picture followed by zero bytes (each "AAAA"), up to the limit.
  std::string picture = png_picture();
  // Fills up to a multiple of 3, so the encoded text ends without "=" and more symbols may follow.
  // For 70 bytes: 70 % 3 is 1, so (3 - 1) % 3 = 2 zeros are added, making 72.
  picture.resize(picture.size() + (3 - picture.size() % 3) % 3, '\0');
  std::string at_limit = ferlune::encode_base64(picture);
  // The limit is a multiple of 4, so the text stays valid Base64. The extra zeros do no harm, as
  // only the picture's header is read.
  at_limit.resize(10'485'760, 'A');
  EXPECT_TRUE(app.call("save_image", {{"dirPath", ws()}, {"imageBase64", at_limit}}).ok);
  // One symbol more also breaks the multiple of 4; getting the size message instead of the length
  // one shows that the size is judged before decoding.
  EXPECT_EQ(error("save_image", {{"dirPath", ws()}, {"imageBase64", at_limit + "A"}}),
            "Image data is too large (max ~10MB)");
}

TEST_F(FileCommandsTest, SaveImageStoresOnlyAReadablePng) {
  const std::string picture = png_picture();
  // The signature takes 8 bytes. Cutting at 20 leaves the signature, the first chunk's length and
  // type, and the width, but no height.
  const std::pair<std::string, std::string> refused[] = {
      {"text", "not a picture at all"},
      {"the signature alone", picture.substr(0, 8)},
      {"a cut-off header", picture.substr(0, 20)},
      {"a JPEG", "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"},
  };
  for (const auto& [name, bytes] : refused) {
    // The bytes are properly encoded, so decoding succeeds and the picture check is what refuses
    // them.
    EXPECT_EQ(error("save_image", {{"dirPath", ws()}, {"imageBase64", ferlune::encode_base64(bytes)}}),
              "The pasted picture is not a readable PNG image")
        << name;
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(ws())) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"a.md"}) << "nothing refused was written";
  EXPECT_TRUE(app.state.recently_written->paths.get().empty());
}

TEST_F(FileCommandsTest, WriteFileRefusesAfterAnOutsideWriteOfTheSameSizeInTheSameTick) {
  const auto read = ok("read_file", {{"filePath", at("a.md")}});
  const std::string hash = read["hash"];
  // "omega" is as long as "alpha", and the old time is read before the write happens. Size and
  // time therefore match, and only the content hash can tell the difference.
  write_behind_the_page(at("a.md"), "omega", modified_time(at("a.md")));

  EXPECT_EQ(error("write_file", {{"filePath", at("a.md")}, {"content", "mine"}, {"expected", hash}}),
            "The file has changed on disk since it was last read or saved");
  EXPECT_EQ(file_contents(at("a.md")), "omega");
  EXPECT_TRUE(app.state.recently_written->paths.get().empty()) << "a refused write is no write of ours";

  // What the page read now, and each write's answer after that, lets the next write through.
  const std::string now_on_disk = ok("read_file", {{"filePath", at("a.md")}})["hash"];
  const auto first = ok("write_file", {{"filePath", at("a.md")}, {"content", "mine"}, {"expected", now_on_disk}});
  // The hash answered by the first write goes in here, so the page need not read the file again
  // between saves.
  const auto second = ok("write_file", {{"filePath", at("a.md")}, {"content", "mine again"}, {"expected", first["hash"]}});
  EXPECT_EQ(second, (json{{"hash", content_hash("mine again")}}));
  EXPECT_EQ(file_contents(at("a.md")), "mine again");

  // A file gone since is no longer what the page read either; without `expected` it is made again.
  fs::remove(at("a.md"));
  // With no file there are no current bytes to compare, and a given `expected` then counts as not
  // matched.
  EXPECT_EQ(error("write_file", {{"filePath", at("a.md")}, {"content", "mine"}, {"expected", second["hash"]}}),
            "The file has changed on disk since it was last read or saved");
  EXPECT_FALSE(fs::exists(at("a.md")));
  // A null `expected` is the same as none: no comparison is made and the file is created.
  EXPECT_EQ(ok("write_file", {{"filePath", at("a.md")}, {"content", "mine"}, {"expected", nullptr}}),
            (json{{"hash", content_hash("mine")}}));
  EXPECT_NE(error("write_file", {{"filePath", at("a.md")}, {"content", "x"}, {"expected", 7}}), "")
      << "an expected hash is a string";
}

TEST_F(FileCommandsTest, WriteFileKeepsTheLineBreaksOfTheFileItReplaces) {
  struct Case {
    std::string name, on_disk, from_editor, saved;
  };
  // The most frequent break wins and is then used throughout: with two CRLF and one LF, even the
  // line that ended in LF is saved with CRLF. One of each is a tie, and LF is used. With no break
  // on disk there is nothing to follow, so the page's text is saved untouched, mixed breaks
  // included.
  const Case cases[] = {
      {"CRLF", "one\r\ntwo\r\n", "one\ntwo\nZ", "one\r\ntwo\r\nZ"},
      {"CR", "one\rtwo\r", "one\ntwo\nZ", "one\rtwo\rZ"},
      {"LF", "one\ntwo\n", "one\ntwo\nZ", "one\ntwo\nZ"},
      {"mixed, mostly CRLF", "a\r\nb\r\nc\n", "a\nb\nc\nd\n", "a\r\nb\r\nc\r\nd\r\n"},
      {"mixed, mostly CR", "a\rb\rc\r\n", "a\nb\nc\nd", "a\rb\rc\rd"},
      {"as many CRLF as LF", "a\r\nb\n", "a\nb\nc", "a\nb\nc"},
      {"no break yet", "one line", "one line\r\nand another", "one line\r\nand another"},
      {"a byte-order mark and CRLF", "\xEF\xBB\xBFone\r\n", "\xEF\xBB\xBFone\ntwo\n", "\xEF\xBB\xBFone\r\ntwo\r\n"},
  };
  for (const Case& c : cases) {
    root.write("ws/breaks.md", c.on_disk);
    // Taken afresh for each case, since the file was just replaced and an older hash would be
    // refused.
    const std::string read = ok("read_file", {{"filePath", at("breaks.md")}})["hash"];
    const auto written = ok("write_file", {{"filePath", at("breaks.md")}, {"content", c.from_editor}, {"expected", read}});
    EXPECT_EQ(file_contents(at("breaks.md")), c.saved) << c.name;
    // The hash the next write names is of what is on disk.
    EXPECT_EQ(written["hash"], content_hash(c.saved)) << c.name;
    // Reading back gives the hash that write_file answered. Had it hashed the editor's LF text
    // instead, the next save of a CRLF file would be refused as changed on disk.
    EXPECT_EQ(ok("read_file", {{"filePath", at("breaks.md")}})["hash"], written["hash"]) << c.name;
  }
  ok("write_file", {{"filePath", at("new.md")}, {"content", "a\r\nb\n"}});
  EXPECT_EQ(file_contents(at("new.md")), "a\r\nb\n") << "a new file takes the text as it is";
}

TEST_F(FileCommandsTest, WriteFileRefusesWhatReadFileCouldNotOpenAgain) {
  constexpr std::size_t kLimit = 52'428'800;
  const std::string too_large = "File is too large to save (50.0 MB). Maximum supported size is 50 MB.";
  // Exactly at the limit is still saved. The old content "alpha" has no line break, so the text
  // keeps its size.
  EXPECT_EQ(ok("write_file", {{"filePath", at("a.md")}, {"content", std::string(kLimit, 'a')}})["hash"],
            content_hash(std::string(kLimit, 'a')));
  // One byte over is refused by the first check, on the page's text, before the file on disk is
  // read.
  EXPECT_EQ(error("write_file", {{"filePath", at("a.md")}, {"content", std::string(kLimit + 1, 'b')}}), too_large);
  // LF breaks become CRLF on the way: the file would grow past the limit.
  root.write("ws/crlf.md", "one\r\n");
  // The limit is even, so the loop ends with exactly 52,428,800 bytes holding 26,214,400 breaks.
  // That passes the first size check; with CRLF each break gains a byte, giving 78,643,200 bytes
  // or 75.0 MB, and the second check refuses it.
  std::string lines;
  while (lines.size() + 2 <= kLimit) lines += "a\n";
  EXPECT_EQ(error("write_file", {{"filePath", at("crlf.md")}, {"content", lines}}),
            "File is too large to save (75.0 MB). Maximum supported size is 50 MB.");
  EXPECT_EQ(file_contents(at("crlf.md")), "one\r\n");
  // Still the size of the first write, so the refused one did not touch the file.
  EXPECT_EQ(fs::file_size(at("a.md")), kLimit);
}

}  // namespace
}  // namespace tessoly
