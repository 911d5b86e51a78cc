/*
 * Drives the import_pdf command against real temporary folders and checks its answer, the chosen
 * file name and the Markdown on disk. The fixture opens a workspace and keeps the source PDFs in a
 * folder beside it, so a listing of the workspace shows just what an import wrote. A test queues a
 * dialog answer with pick and then calls the command. The last test stands apart and follows log
 * lines from the PDF library into the application's logger.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <veltrane/log.hpp>
#include <veltrane/pdf_to_markdown.hpp>

#include "commands/import_export/import_export_commands.hpp"
#include "support/captured_log.hpp"
#include "support/test_app.hpp"

namespace tessoly {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TestApp;
using testing::file_contents;

fs::path fixture(const std::string& name) {
  const char* source = std::getenv("TESSOLY_SOURCE_DIR");
  return fs::path(source ? source : ".") / "veltrane/tests/fixtures" / name;
}

// Binary mode keeps the PDF bytes unchanged. A file that cannot be opened gives an empty string,
// so a caller that depends on the content has to check for that.
std::string bytes_of(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Directory iteration has no fixed order, so the names are sorted to make results comparable.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A workspace "ws" and an outside folder "in" beside it.
class PdfImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root.path() / "ws");
    fs::create_directories(root.path() / "in");
    app.state.current_folder.set(ws().string());
  }
  fs::path ws() const { return root.path() / "ws"; }
  fs::path in(const std::string& name) const { return root.path() / "in" / name; }
  void pick(const fs::path& path) { app.dialogs.next_answer = path.string(); }

  TempDir root;
  TestApp app;
};

// The bare app has no current folder, and its empty dialog list shows that the folder check comes
// before the dialog. The fixture's app has a folder but no picked path, which stands for a
// cancelled dialog: a success with null.
TEST_F(PdfImportTest, NoFolderAsksNoDialogAndCancelWritesNothing) {
  TestApp bare;
  EXPECT_EQ(bare.call_error("import_pdf"), "No folder is currently open");
  EXPECT_TRUE(bare.dialogs.asked.empty());

  const auto answer = app.call("import_pdf");
  EXPECT_TRUE(answer.ok && answer.value.is_null());
  EXPECT_TRUE(listing(ws()).empty());
  ASSERT_EQ(app.dialogs.filters.size(), 1u);
  EXPECT_EQ(app.dialogs.filters[0].name, "PDF Document");
  EXPECT_EQ(app.dialogs.filters[0].extensions, std::vector<std::string>{"pdf"});
}

TEST_F(PdfImportTest, TheWrittenFileHoldsTheLibrarysMarkdownUnderAFreeName) {
  const std::string pdf = bytes_of(fixture("groff-typesetting.pdf"));
  ASSERT_FALSE(pdf.empty());
  // The expected text comes from the library itself, so the test holds whatever Markdown the
  // library makes of this PDF.
  const auto expected = veltrane::pdf_to_markdown(pdf);
  ASSERT_TRUE(expected);
  root.write("in/Report.final.pdf", pdf);
  // Just the last extension is dropped, so Report.final.pdf wants Report.final.md. That name is
  // taken, which leads to -1 here and to -2 on the second import.
  root.write("ws/Report.final.md", "mine");
  pick(in("Report.final.pdf"));
  const auto answer = app.call("import_pdf");
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value, (ws() / "Report.final-1.md").string());
  EXPECT_EQ(file_contents(ws() / "Report.final-1.md"), *expected);
  EXPECT_EQ(file_contents(ws() / "Report.final.md"), "mine");

  pick(in("Report.final.pdf"));
  EXPECT_EQ(app.call("import_pdf").value, (ws() / "Report.final-2.md").string());
}

TEST_F(PdfImportTest, AllNumbersTakenLeavesTheImportNameThenFails) {
  root.write("in/a.pdf", bytes_of(fixture("xpdfimport_err.pdf")));
  root.write("ws/a.md", "");
  // With a.md and a-1.md to a-99.md present, the one name left is a-import.md. The second import
  // finds that taken too and fails.
  for (int n = 1; n <= 99; ++n) root.write("ws/a-" + std::to_string(n) + ".md", "");
  pick(in("a.pdf"));
  EXPECT_EQ(app.call("import_pdf").value, (ws() / "a-import.md").string());
  pick(in("a.pdf"));
  EXPECT_EQ(app.call_error("import_pdf"), "File exists (os error 17)");
  EXPECT_EQ(file_contents(ws() / "a-import.md").find("This PDF file is encrypted"), 0u);
}

TEST_F(PdfImportTest, FailuresAnswerTheirTextAndWriteNothing) {
  root.write("in/broken.pdf", "%PDF-1.4\nnot really a PDF");
  fs::create_directories(in("folder.pdf"));
  // The expected error is a prefix, because the parser adds its own detail after the text for
  // broken.pdf.
  struct Case {
    std::string name, error;
  };
  const Case cases[] = {
      {"broken.pdf", "PDF parsing failed: PDF parsing error: "},
      {"missing.pdf", "No such file or directory (os error 2)"},
      {"folder.pdf", "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    pick(in(c.name));
    const std::string error = app.call_error("import_pdf");
    EXPECT_TRUE(error.starts_with(c.error)) << c.name << ": " << error;
  }
  EXPECT_TRUE(listing(ws()).empty());
}

TEST(PdfLog, LinesReachTheLoggerUnderTheirTargets) {
  testing::CapturedLog log("debug");
  forward_pdf_log();
  veltrane::log_line(veltrane::LogLevel::Warn, "veltrane::parser::pdf_parser", "Failed to extract text from page 2: x");
  veltrane::log_line(veltrane::LogLevel::Debug, "veltrane::parser::layout", "Detected 2 columns");
  // Detaches the sink while the captured log still exists, so later library lines do not go
  // through it.
  veltrane::set_log_sink(nullptr);
  EXPECT_TRUE(log.contains("veltrane::parser::pdf_parser")) << log.text();
  EXPECT_TRUE(log.contains("Failed to extract text from page 2: x")) << log.text();
  EXPECT_TRUE(log.contains("veltrane::parser::layout")) << log.text();
  EXPECT_TRUE(log.contains("Detected 2 columns")) << log.text();
}

}  // namespace
}  // namespace tessoly
