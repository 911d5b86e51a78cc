/*
 * Runs the Markdown, Word and PDF import commands against a temporary workspace and checks both
 * the answered path and what lands on disk. A test puts a file in the outside folder, sets the
 * path the dialog will answer, calls the command by name, then compares the returned path and the
 * workspace content. The dialog answer has to be set before the call that uses it. Where converted
 * text is compared with a full expected text from a fixture, that text comes from calling the
 * converter directly on the same bytes, so those tests pin naming and writing, not conversion
 * wording. The name functions are tested on their own first, and the PDF library's log forwarding
 * last.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <tovrel/tovrel.hpp>
#include <veltrane/log.hpp>
#include <veltrane/pdf_to_markdown.hpp>

#include "commands/import_export/import_export_commands.hpp"
#include "commands/import_export/import_names.hpp"
#include "support/captured_log.hpp"
#include "support/test_app.hpp"

namespace tessoly {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TempDir;
using testing::TestApp;
using testing::file_contents;

// When the variable is unset the path is relative to the current directory, so the tests must then
// be started from the source root.
fs::path fixture(const std::string& name) {
  const char* source = std::getenv("TESSOLY_SOURCE_DIR");
  return fs::path(source ? source : ".") / "tovrel/tests/fixtures" / name;
}

// Directory iteration has no defined order, so the names are sorted to let two listings compare
// equal. Subfolders appear by name only and their content is not visited.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A ZIP package of (entry name, content), written with libzip.
void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  // ZIP_TRUNCATE drops whatever an archive at this path held before, so the package holds exactly
  // the given entries.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  // A fatal assertion leaves only this helper, not the calling test, and it needs the helper to
  // return void.
  ASSERT_TRUE(archive);
  for (const auto& [entry, content] : entries) {
    // The final 0 leaves the buffer with the caller: libzip neither copies nor frees it and reads
    // it only in zip_close. The entries must therefore stay alive until then, which the reference
    // parameter ensures.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    ASSERT_GE(zip_file_add(archive, entry.c_str(), source, ZIP_FL_OVERWRITE), 0);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

// Two naming rules are compared side by side: one for documents that are converted, one for text
// that is copied as it is.
TEST(ImportNames, ConvertedAndCopiedDocumentsGetMarkdownNames) {
  struct Case {
    std::string picked, converted, copied;
  };
  // The rules part on names that are just a leading dot and an extension: ".docx" converts to
  // ".docx.md" but copies to ".md". Elsewhere the last extension alone is replaced, so
  // "a.b.markdown" gives "a.b.md". A path without a usable file name falls back to "imported.md",
  // and the byte 0xFF, invalid in UTF-8, becomes U+FFFD, written here as EF BF BD.
  const Case cases[] = {
      {"/in/readme", "readme.md", "readme.md"},
      {"/in/.txt", ".txt.md", ".md"},
      {"/in/.docx", ".docx.md", ".md"},
      {"/in/x.MD", "x.md", "x.md"},
      {"/in/notes.md", "notes.md", "notes.md"},
      {"/in/a.b.markdown", "a.b.md", "a.b.md"},
      {"/in/Report.final.docx", "Report.final.md", "Report.final.md"},
      {"/", "imported.md", "imported.md"},
      {"/in/..", "imported.md", "imported.md"},
      {"/in/caf\xff.docx", "caf\xEF\xBF\xBD.md", "caf\xEF\xBF\xBD.md"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(import_file_name(c.picked), c.converted) << c.picked;
    EXPECT_EQ(markdown_import_name(c.picked), c.copied) << c.picked;
  }
}

// The search order is the plain name, then -1 to -99, then -import. The function only proposes a
// path and creates nothing, so the test writes each file itself to move the search on.
TEST(ImportNames, AFreeNameIsNumberedUpTo99ThenImport) {
  TempDir folder;
  const std::string base = folder.path().string();
  EXPECT_EQ(unique_import_path(base, "a.md"), base + "/a.md");
  folder.write("a.md", "");
  EXPECT_EQ(unique_import_path(base, "a.md"), base + "/a-1.md");
  // With a.md and a-1 to a-98 present, a-99 is the last number left.
  for (int n = 1; n <= 98; ++n) folder.write("a-" + std::to_string(n) + ".md", "");
  EXPECT_EQ(unique_import_path(base, "a.md"), base + "/a-99.md");
  folder.write("a-99.md", "");
  EXPECT_EQ(unique_import_path(base, "a.md"), base + "/a-import.md");
  folder.write("a-import.md", "");
  EXPECT_EQ(unique_import_path(base, "a.md"), base + "/a-import.md") << "the last resort is never checked";

  folder.write("notes", "");
  EXPECT_EQ(unique_import_path(base, "notes"), base + "/notes-1.md") << "no extension: md";
  folder.write(".md", "");
  EXPECT_EQ(unique_import_path(base, ".md"), base + "/-1.md") << "a leading dot splits";
  // The link's target does not exist, so a check that follows links would call the name free.
  fs::create_symlink(folder.path() / "missing", folder.path() / "link.md");
  EXPECT_EQ(unique_import_path(base, "link.md"), base + "/link-1.md") << "a dangling link is taken";
}

// A workspace "ws" and an outside folder "in" beside it.
class ImportCommandsTest : public ::testing::Test {
 protected:
  // The commands import into the state's current folder. The "in" folder lies beside it, so its
  // files count as outside picks.
  void SetUp() override {
    fs::create_directories(root.path() / "ws");
    fs::create_directories(root.path() / "in");
    app.state.current_folder.set(ws().string());
  }
  fs::path ws() const { return root.path() / "ws"; }
  fs::path in(const std::string& name) const { return root.path() / "in" / name; }
  // Only prepares the dialog. Tests use it when they need the whole answer, with its ok flag, or
  // an expected error.
  void pick(const fs::path& picked) { app.dialogs.next_answer = picked.string(); }
  // Gives back the value without the ok flag, which is enough where the expected path is compared;
  // expected failures go through call_error instead.
  json pick_and_call(const std::string& command, const fs::path& picked) {
    app.dialogs.next_answer = picked.string();
    return app.call(command).value;
  }

  // Members are destroyed in reverse order, so the app goes before the folder it works in.
  TempDir root;
  TestApp app;
};

TEST_F(ImportCommandsTest, NoFolderFailsBeforeAnyDialogAndCancelAnswersNull) {
  for (const std::string command : {"import_markdown", "import_docx"}) {
    // SetUp opened a folder only in the fixture's app, so a second app is needed to see the state
    // without one.
    TestApp bare;
    EXPECT_EQ(bare.call_error(command), "No folder is currently open") << command;
    EXPECT_TRUE(bare.dialogs.asked.empty()) << command;

    // No answer was set, which stands for a cancelled dialog: the call succeeds with null, so a
    // caller can tell cancelling from failing.
    auto answer = app.call(command);
    EXPECT_TRUE(answer.ok && answer.value.is_null()) << command;
    EXPECT_TRUE(listing(ws()).empty()) << command;
  }
  // One dialog per command on the fixture's app, in loop order. The fatal check protects the
  // indexing below.
  ASSERT_EQ(app.dialogs.filters.size(), 2u);
  EXPECT_EQ(app.dialogs.filters[0].name, "Markdown");
  EXPECT_EQ(app.dialogs.filters[0].extensions,
            (std::vector<std::string>{"md", "markdown", "mdown", "mkd", "mdx", "txt"}));
  EXPECT_EQ(app.dialogs.filters[1].name, "Word Document");
  EXPECT_EQ(app.dialogs.filters[1].extensions, std::vector<std::string>{"docx"});
}

// A document already in the workspace is answered by its own path, at the top or in a subfolder,
// instead of being imported a second time.
TEST_F(ImportCommandsTest, APickInsideTheWorkspaceAnswersItsOwnPath) {
  const fs::path inside[] = {root.write("ws/top.md", "t"), root.write("ws/sub/deep.md", "d"),
                             root.write("ws/sub/plain.txt", "p")};
  // A copy would land at the top of the workspace, so this listing is enough to notice one. Even
  // plain.txt, which would get a Markdown name when copied from outside, stays as it is.
  const auto before = listing(ws());
  for (const auto& picked : inside) {
    EXPECT_EQ(pick_and_call("import_markdown", picked), picked.string());
  }
  EXPECT_EQ(listing(ws()), before);
}

TEST_F(ImportCommandsTest, AnOutsideCopyKeepsBytesAndTimeAndIsOwnerWritable) {
  root.write("ws/notes.md", "already here");
  // The invalid UTF-8 byte and the CRLF would both change if the copy passed through any text
  // handling.
  const std::string bytes = "plain \xff bytes\r\nnot converted\n";
  const auto source = root.write("in/notes.txt", bytes);
  // utimensat takes the access time first and the modification time second. The nanoseconds are
  // not zero, so a copy that keeps whole seconds only would be noticed.
  const struct timespec times[2] = {{1'000'000'000, 0}, {1'234'567'890, 123'456'789}};
  ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
  // The source is now 0440, which a plain permission copy would hand on and leave the import
  // unwritable for its owner.
  fs::permissions(source, fs::perms::owner_read | fs::perms::group_read);

  // The .txt becomes .md before the free name is searched, so it collides with the existing
  // notes.md and gets -1.
  EXPECT_EQ(pick_and_call("import_markdown", source), (ws() / "notes-1.md").string());
  const auto copy = ws() / "notes-1.md";
  EXPECT_EQ(file_contents(copy), bytes);
  EXPECT_EQ(file_contents(ws() / "notes.md"), "already here");
  struct stat info {};
  ASSERT_EQ(::stat(copy.c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1'234'567'890);
  EXPECT_EQ(info.st_mtim.tv_nsec, 123'456'789);
  // Group read is kept from the source and owner write is added: 0440 | 0200 = 0640.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// Covers the command side of the last-resort name: it is used once, and a second import must fail
// rather than overwrite it.
TEST_F(ImportCommandsTest, WhenEveryNumberIsTakenTheImportNameIsTheLastTryThenAFailure) {
  const auto source = root.write("in/a.md", "new");
  root.write("ws/a.md", "0");
  for (int n = 1; n <= 99; ++n) root.write("ws/a-" + std::to_string(n) + ".md", std::to_string(n));
  EXPECT_EQ(pick_and_call("import_markdown", source), (ws() / "a-import.md").string());
  EXPECT_EQ(file_contents(ws() / "a-import.md"), "new");

  const auto before = listing(ws());
  app.dialogs.next_answer = source.string();
  // Error 17 is EEXIST. The name search returns a-import.md without checking it, so the refusal
  // has to come when the file is created.
  EXPECT_EQ(app.call_error("import_markdown"), "File exists (os error 17)");
  EXPECT_EQ(listing(ws()), before);
  EXPECT_EQ(file_contents(ws() / "a-import.md"), "new");
}

// With the plain name and -1 taken, the import gets -2. Only ".docx" is cut off, so the inner dot
// of "Report.final" survives.
TEST_F(ImportCommandsTest, AWordDocumentBecomesMarkdownUnderAFreeName) {
  root.write("ws/Report.final.md", "mine");
  root.write("ws/Report.final-1.md", "mine too");
  const auto picked = in("Report.final.docx");
  fs::copy_file(fixture("libreoffice-cv.docx"), picked);

  EXPECT_EQ(pick_and_call("import_docx", picked), (ws() / "Report.final-2.md").string());
  const std::string docx = file_contents(picked);
  auto expected = tovrel::convert_bytes(tovrel::byte_view(docx), "docx", tovrel::ConversionOptions{});
  ASSERT_TRUE(expected);
  // Without this, two empty texts would compare equal and the check below would prove nothing.
  EXPECT_FALSE(expected->markdown.empty());
  EXPECT_EQ(file_contents(ws() / "Report.final-2.md"), expected->markdown);
  EXPECT_EQ(file_contents(ws() / "Report.final.md"), "mine");
  EXPECT_FALSE(fs::exists(ws() / "Report.final-2")) << "no pictures, no picture folder";
}

// The link in the text, the folder on disk and the document name are chosen together but need not
// carry the same number, as the third import shows.
TEST_F(ImportCommandsTest, TheDocumentsPicturesArriveInAFolderNamedAfterTheNewFile) {
  const auto picked = in("Site plan.docx");
  fs::copy_file(fixture("python-docx-picture.docx"), picked);
  const std::string docx = file_contents(picked);
  tovrel::ConversionOptions extracting;
  // The converter is asked for the picture bytes here, so the imported file can be compared with
  // them.
  extracting.extract_images = true;
  auto original = tovrel::convert_bytes(tovrel::byte_view(docx), "docx", extracting);
  ASSERT_TRUE(original);
  ASSERT_EQ(original->images.size(), 1U);
  const std::string picture(original->images[0].second.begin(), original->images[0].second.end());

  EXPECT_EQ(pick_and_call("import_docx", picked), (ws() / "Site plan.md").string());
  // The space is percent-encoded in the link but stays a plain space in the folder's name.
  EXPECT_NE(file_contents(ws() / "Site plan.md").find("![](Site%20plan/image1.png)"), std::string::npos);
  EXPECT_EQ(file_contents(ws() / "Site plan" / "image1.png"), picture);

  // Imported again, and with the folder's name taken by a file: each gets a free name of its own.
  EXPECT_EQ(pick_and_call("import_docx", picked), (ws() / "Site plan-1.md").string());
  EXPECT_NE(file_contents(ws() / "Site plan-1.md").find("![](Site%20plan-1/image1.png)"), std::string::npos);
  EXPECT_EQ(file_contents(ws() / "Site plan-1" / "image1.png"), picture);
  fs::remove(ws() / "Site plan.md");
  fs::remove_all(ws() / "Site plan");
  root.write("ws/Site plan", "a file of that name");
  EXPECT_EQ(pick_and_call("import_docx", picked), (ws() / "Site plan.md").string());
  // "Site plan" is now a file and "Site plan-1" is still there from the second import, so the
  // pictures go to -2. The document's own name is free again and stays plain, and the link follows
  // the folder.
  EXPECT_NE(file_contents(ws() / "Site plan.md").find("![](Site%20plan-2/image1.png)"), std::string::npos);
  EXPECT_EQ(file_contents(ws() / "Site plan-2" / "image1.png"), picture);
  EXPECT_EQ(file_contents(ws() / "Site plan"), "a file of that name");
}

// A Word package whose body places word/media/a/x.png and word/media/b/x.png, then the first again.
void write_docx_with_pictures_of_one_name(const fs::path& path) {
  // One paragraph with one inline drawing, whose blip names a relationship id rather than a file.
  // The empty description is why the expected links start with an empty "![]".
  const auto placing = [](const std::string& id) {
    return "<w:p><w:r><w:drawing><wp:inline><wp:docPr id=\"1\" descr=\"\"/><a:graphic><a:graphicData><a:blip r:embed=\"" +
           id + "\"/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
  };
  const std::string image_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
  // Relationship targets are relative to the word folder, so media/a/x.png leads to the entry
  // word/media/a/x.png.
  write_zip(path, {
      {"[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
      {"word/document.xml",
       "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
       "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
       "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><w:body>" +
           placing("rIdA") + placing("rIdB") + placing("rIdA") + "</w:body></w:document>"},
      {"word/_rels/document.xml.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rIdA\" Type=\"" + image_type + "\" Target=\"media/a/x.png\"/>"
       "<Relationship Id=\"rIdB\" Type=\"" + image_type + "\" Target=\"media/b/x.png\"/></Relationships>"},
      {"word/media/a/x.png", "\x89PNG\r\n\x1A\n first picture"},
      {"word/media/b/x.png", "\x89PNG\r\n\x1A\n second picture"},
  });
}

TEST_F(ImportCommandsTest, PicturesOfOneNameInDifferentFoldersEachArriveAsTheirOwnFile) {
  const auto picked = in("Plans.docx");
  write_docx_with_pictures_of_one_name(picked);
  EXPECT_EQ(pick_and_call("import_docx", picked), (ws() / "Plans.md").string());
  // The second x.png is a different part and gets -1, while the repeated first one links to its
  // existing file instead of making a third.
  EXPECT_EQ(file_contents(ws() / "Plans.md"), "![](Plans/x.png)\n\n![](Plans/x-1.png)\n\n![](Plans/x.png)\n");
  // "-" sorts before "." in ASCII, which puts x-1.png first.
  EXPECT_EQ(listing(ws() / "Plans"), (std::vector<std::string>{"x-1.png", "x.png"}));
  EXPECT_EQ(file_contents(ws() / "Plans" / "x.png"), "\x89PNG\r\n\x1A\n first picture");
  EXPECT_EQ(file_contents(ws() / "Plans" / "x-1.png"), "\x89PNG\r\n\x1A\n second picture");
}


TEST_F(ImportCommandsTest, AFailedConversionAnswersTheConverterTextAndWritesNothing) {
  root.write("in/text.docx", "not a zip at all");
  // A valid archive that lacks the main document part, so it gets past opening and fails one step
  // later.
  write_zip(in("empty.docx"), {{"[Content_Types].xml", "<Types/>"}});
  {
    // Sparse: one byte over the limit without the disk space; refused from its size.
    std::ofstream(in("huge.docx"));
    // truncate needs an existing file, which the stream above created. The limit is 100 × 1024 ×
    // 1024 = 104,857,600 bytes, and this is one more.
    ASSERT_EQ(::truncate(in("huge.docx").c_str(), 104'857'601), 0);
  }
  struct Case {
    std::string name, error;
  };
  const Case cases[] = {
      {"text.docx", "DOCX conversion failed: failed to read ZIP archive"},
      {"empty.docx", "DOCX conversion failed: malformed document: missing word/document.xml"},
      {"huge.docx", "DOCX conversion failed: input too large: 104857601 bytes exceeds limit of 104857600 bytes"},
  };
  for (const auto& c : cases) {
    app.dialogs.next_answer = in(c.name).string();
    EXPECT_EQ(app.call_error("import_docx"), c.error) << c.name;
  }
  // One look after the loop is enough, as a file left by any of the cases would still be there.
  EXPECT_TRUE(listing(ws()).empty());
}

// Opening a FIFO for reading normally waits for a writer, and none comes here, so a command that
// did so would hang the test instead of failing it.
TEST_F(ImportCommandsTest, AFifoOrAFolderIsRefusedWithoutReading) {
  ASSERT_EQ(::mkfifo(in("pipe.docx").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(in("pipe.md").c_str(), 0600), 0);
  fs::create_directories(in("folder.md"));
  app.dialogs.next_answer = in("pipe.docx").string();
  // The wording is not pinned, only that there is one and that both commands answer with the same
  // text.
  const std::string fifo_error = app.call_error("import_docx");
  EXPECT_FALSE(fifo_error.empty());
  app.dialogs.next_answer = in("pipe.md").string();
  EXPECT_EQ(app.call_error("import_markdown"), fifo_error);
  app.dialogs.next_answer = in("folder.md").string();
  EXPECT_EQ(app.call_error("import_markdown"), "Is a directory (os error 21)");
  EXPECT_TRUE(listing(ws()).empty());
}

// The PDF import, on the PDF library's committed real files.
fs::path pdf_fixture(const std::string& name) {
  // Works like fixture(), with the same fallback, but points into the PDF library's own test
  // folder.
  const char* source = std::getenv("TESSOLY_SOURCE_DIR");
  return fs::path(source ? source : ".") / "veltrane/tests/fixtures" / name;
}

// A file that cannot be opened gives an empty string, not an error, so a test can check for
// emptiness to notice a missing fixture.
std::string bytes_of(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST_F(ImportCommandsTest, PdfWithNoFolderAsksNoDialogAndCancelWritesNothing) {
  // As above for the other formats, an app without a folder must refuse before it opens a dialog.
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

TEST_F(ImportCommandsTest, APdfBecomesTheLibrarysMarkdownUnderAFreeName) {
  const std::string pdf = bytes_of(pdf_fixture("groff-typesetting.pdf"));
  ASSERT_FALSE(pdf.empty());
  // Converted from the same bytes the command will read, so the imported file must match it
  // exactly.
  const auto expected = veltrane::pdf_to_markdown(pdf);
  ASSERT_TRUE(expected);
  root.write("in/Report.final.pdf", pdf);
  root.write("ws/Report.final.md", "mine");
  pick(in("Report.final.pdf"));
  const auto answer = app.call("import_pdf");
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value, (ws() / "Report.final-1.md").string());
  EXPECT_EQ(file_contents(ws() / "Report.final-1.md"), *expected);
  EXPECT_EQ(file_contents(ws() / "Report.final.md"), "mine");

  pick(in("Report.final.pdf"));
  // The first import took -1, so the same pick now gets -2 and leaves the earlier result alone.
  EXPECT_EQ(app.call("import_pdf").value, (ws() / "Report.final-2.md").string());
}

TEST_F(ImportCommandsTest, PdfWhenEveryNumberIsTakenTheImportNameIsTheLastTry) {
  root.write("in/a.pdf", bytes_of(pdf_fixture("xpdfimport_err.pdf")));
  root.write("ws/a.md", "");
  for (int n = 1; n <= 99; ++n) root.write("ws/a-" + std::to_string(n) + ".md", "");
  pick(in("a.pdf"));
  EXPECT_EQ(app.call("import_pdf").value, (ws() / "a-import.md").string());
  pick(in("a.pdf"));
  EXPECT_EQ(app.call_error("import_pdf"), "File exists (os error 17)");
  // A position of 0 means the file starts with this text. The converter's notice about an
  // encrypted PDF is imported as ordinary content, and the refused second import has not changed
  // it.
  EXPECT_EQ(file_contents(ws() / "a-import.md").find("This PDF file is encrypted"), 0u);
}

TEST_F(ImportCommandsTest, PdfFailuresAnswerTheirTextAndWriteNothing) {
  root.write("in/broken.pdf", "%PDF-1.4\nnot really a PDF");
  fs::create_directories(in("folder.pdf"));
  struct Case {
    std::string name, error;
  };
  // missing.pdf is never created, so the pick itself leads nowhere.
  const Case cases[] = {
      {"broken.pdf", "PDF parsing failed: PDF parsing error: "},
      {"missing.pdf", "No such file or directory (os error 2)"},
      {"folder.pdf", "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    pick(in(c.name));
    const std::string error = app.call_error("import_pdf");
    // Compared by prefix, since the parser adds its own detail after the text for the broken PDF.
    EXPECT_TRUE(error.starts_with(c.error)) << c.name << ": " << error;
  }
  EXPECT_TRUE(listing(ws()).empty());
}

TEST(PdfLog, LinesReachTheLoggerUnderTheirTargets) {
  // Captured at debug level, because the second line below is a debug line and a stricter filter
  // would drop it.
  testing::CapturedLog log("debug");
  forward_pdf_log();
  veltrane::log_line(veltrane::LogLevel::Warn, "veltrane::parser::pdf_parser", "Failed to extract text from page 2: x");
  veltrane::log_line(veltrane::LogLevel::Debug, "veltrane::parser::layout", "Detected 2 columns");
  // The library's sink would outlive this test, so it is removed before the captured text is
  // examined.
  veltrane::set_log_sink(nullptr);
  EXPECT_TRUE(log.contains("veltrane::parser::pdf_parser")) << log.text();
  EXPECT_TRUE(log.contains("Failed to extract text from page 2: x")) << log.text();
  EXPECT_TRUE(log.contains("veltrane::parser::layout")) << log.text();
  EXPECT_TRUE(log.contains("Detected 2 columns")) << log.text();
}

}  // namespace
}  // namespace tessoly
