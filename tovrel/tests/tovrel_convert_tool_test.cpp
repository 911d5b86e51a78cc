// The command-line tool, run as its own process on files written here.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/docx_builder.hpp"

namespace tovrel {
namespace {

namespace fs = std::filesystem;

// The status stays -1 when the tool could not be started or did not exit normally, which matches
// none of the expected values 0, 1 and 2.
struct ToolRun {
  int status = -1;
  std::string output;
};

// Standard error goes to standard output, so that both can be checked.
ToolRun run_tool(const std::string& arguments) {
  // A shell splits this string, so arguments are written as on a command line and the paths in
  // them must hold no blanks.
  const std::string command = std::string(TOVREL_CONVERT_PATH) + " " + arguments + " 2>&1";
  ToolRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  // Reads to the end of the pipe before pclose waits for the process, so long output cannot leave
  // the tool stuck on a full pipe. Appending by count keeps zero bytes.
  for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    run.output.append(buffer, read);
  }
  const int status = pclose(pipe);
  // pclose returns a wait status, not the exit code, so the code has to be unpacked before it can
  // be compared.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Gives each test an empty directory of its own and removes the whole tree afterwards, including
// whatever the tool wrote there.
class TovrelConvertTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart; within one process the tests
    // run in turn and TearDown has already cleared the name.
    directory_ = fs::temp_directory_path() /
                 ("tovrel-convert-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                  "-" + std::to_string(getpid()));
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }

  // Returns the path ready for use as an argument. The stream is a temporary, so the file is
  // flushed and closed at the end of that statement, before the tool can open it.
  std::string write(std::string_view name, std::string_view bytes) {
    const fs::path path = directory_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  fs::path directory_;
};

TEST_F(TovrelConvertTool, OutputsAndExitStatus) {
  const std::string page = write("page.html", "<title>T</title><h1>Head</h1><p><b>x</b></p>");
  const std::string untitled = write("data.csv", "a,b\n");
  const std::string broken = write("broken.json", "[1,");
  const std::string latin1 = write("latin1.csv", "caf\xE9\n");
  // The output is matched as a prefix, so a case can stop before text that varies, such as the
  // parser's words after "invalid JSON: ". Status 0 covers success even with warnings, 1 a file
  // that is refused or cannot be read, 2 a wrong command line. The same latin1 file gives 0, and 1
  // once --strict turns its warning into an error.
  const struct {
    std::string arguments;
    int status;
    std::string output;
  } cases[] = {
      {page, 0, "# Head\n\n**x**\n"},
      {page + " --plain", 0, "Head\n\nx\n"},
      {"--title " + page, 0, "T\n"},
      {untitled + " --title", 0, ""},
      {latin1, 0, "warning [UnsupportedFeature] decoded from windows-1252 encoding (fallback)\n"
                  "| caf\u00E9 |\n|---|\n"},
      {latin1 + " --strict", 1,
       "malformed document: strict mode: encountered warning [UnsupportedFeature] decoded from "
       "windows-1252 encoding (fallback)\n"},
      {broken, 1, "malformed document: invalid JSON: "},
      {write("x.pdf", "%PDF"), 1, "pdf: PDF is intentionally unsupported"},
      {(directory_ / "missing.html").string(), 1, "cannot read "},
      {"", 2, "usage: tovrel-convert FILE"},
      {page + " " + untitled, 2, "usage: "},
      {page + " --extract-images", 2, "usage: "},
      {page + " --unknown", 2, "usage: "},
  };
  for (const auto& each : cases) {
    const ToolRun run = run_tool(each.arguments);
    EXPECT_EQ(run.status, each.status) << each.arguments;
    EXPECT_TRUE(run.output.starts_with(each.output)) << each.arguments << ": " << run.output;
  }
}

// A file over the input limit is refused by its size alone: a sparse file of 200 MB has no bytes
// to read, and the answer names its size.
TEST_F(TovrelConvertTool, RefusesAFileOverTheInputLimitBeforeReadingIt) {
  const std::string table = write("large.csv", "a,b\n");
  fs::resize_file(table, 200'000'000);
  const ToolRun run = run_tool(table);
  EXPECT_EQ(run.status, 1);
  // The limit is 100 * 1024 * 1024 = 104857600. Comparing the whole output also shows that nothing
  // else was printed.
  EXPECT_EQ(run.output, "input too large: 200000000 bytes exceeds limit of 104857600 bytes\n");
}

TEST_F(TovrelConvertTool, ExtractedImagesStayInTheDirectory) {
  constexpr std::string_view IMAGE_TYPE =
      "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
  auto relationship = [&](std::string_view id, std::string_view target) {
    return "<Relationship Id=\"" + std::string(id) + "\" Type=\"" + std::string(IMAGE_TYPE) +
           "\" Target=\"" + std::string(target) + "\"/>";
  };
  auto picture = [](std::string_view id) {
    return "<w:p><w:r><w:drawing><wp:inline><wp:docPr id=\"1\" descr=\"p\"/><a:graphic>"
           "<a:graphicData><a:blip r:embed=\"" + std::string(id) +
           "\"/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
  };
  testing::DocxParts parts;
  parts.relationships = testing::relationships_xml(relationship("rId1", "media/ok.png") +
                                                   relationship("rId2", "media/.."));
  parts.document = testing::document_xml(picture("rId1") + picture("rId2"));
  parts.extra_entries.push_back({"word/media/ok.png", "\x89PNG\r\n\x1A\n one"});
  // The last component of this name is "..", which joined to the images directory would mean
  // directory_ itself.
  parts.extra_entries.push_back({"word/media/..", "\x89PNG\r\n\x1A\n two"});
  const std::string document = write("pictures.docx", testing::build_docx(parts));

  const fs::path images = directory_ / "images";
  const ToolRun run = run_tool(document + " --extract-images " + images.string());
  EXPECT_EQ(run.status, 0) << run.output;
  std::vector<std::string> written;
  // Walks the parent of the images directory, so a file that landed beside it would show up in the
  // list too.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory_)) {
    written.push_back(fs::relative(entry.path(), directory_).string());
  }
  // Directory iteration has no fixed order.
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"images", "images/ok.png", "pictures.docx"}));
}

}  // namespace
}  // namespace tovrel
