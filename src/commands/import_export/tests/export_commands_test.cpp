/*
 * Runs the export commands through a TestApp and checks their answers, the files they write and
 * what the test dialogs and opener recorded. A test sets dialogs.next_answer before a call that is
 * to pick a file; without it the dialog counts as cancelled and the command answers null. The docx
 * cases lean on an order: the images are read first, then the dialog asks, and the document is
 * built only after a choice. The PDF cases set no answer and find the page by decoding the URI
 * given to the opener. The helpers of print_page.hpp are also tested directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "commands/import_export/print_page.hpp"
#include "support/test_app.hpp"

namespace tessoly {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TempDir;
using testing::TestApp;
using testing::file_contents;

// Refuses every URI with a fixed text, which the last test expects to find again at the end of the
// command's error.
class FailingOpener final : public platform::ShellOpener {
 public:
  Status<std::string> open_uri(const std::string&) override { return fail(std::string("no handler for text/html")); }
};

std::string path_of_file_uri(const std::string& uri) {
  EXPECT_TRUE(uri.starts_with("file:///")) << uri;
  std::string path;
  for (std::size_t i = 7; i < uri.size(); ++i) {
    if (uri[i] == '%') {
      path += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
      // Steps over the two hex digits; the loop's own ++i passes the percent sign, so "%20" adds
      // one space and moves on by three.
      i += 2;
    } else {
      path += uri[i];
    }
  }
  return path;
}

TEST(ExportHtml, WritesTheContentByteForByteAndReplacesIt) {
  TestApp app;
  TempDir out;
  const auto chosen = out.path() / "page.html";
  const std::string first = "<!DOCTYPE html>\n<p>caf\xC3\xA9 \r\n\0 end</p>";
  app.dialogs.next_answer = chosen.string();
  EXPECT_EQ(app.call_ok("export_html", {{"content", first}, {"defaultName", "notes.html"}}), chosen.string());
  EXPECT_EQ(file_contents(chosen), first);
  EXPECT_EQ(app.dialogs.asked, std::vector<std::string>{"save:HTML Files:notes.html"});
  EXPECT_EQ(app.dialogs.filters.at(0).extensions, std::vector<std::string>{"html"});

  // Through a link the page lands on the linked file; the link stays.
  fs::create_symlink(chosen, out.path() / "link.html");
  // The earlier answer was used up by the first call, so the second dialog needs its own.
  app.dialogs.next_answer = (out.path() / "link.html").string();
  app.call_ok("export_html", {{"content", "second"}, {"defaultName", "notes.html"}});
  EXPECT_EQ(file_contents(chosen), "second");
  EXPECT_TRUE(fs::is_symlink(out.path() / "link.html"));

  // No answer is set here, which makes this a cancelled dialog: a success with null, and the file
  // keeps its second content.
  auto cancelled = app.call("export_html", {{"content", "third"}, {"defaultName", "notes.html"}});
  EXPECT_TRUE(cancelled.ok && cancelled.value.is_null());
  EXPECT_EQ(file_contents(chosen), "second");
}

TEST(ExportDocx, ImagesAreReadStrictlyBeforeTheDialog) {
  struct Case {
    std::string label;
    json images;
    bool accepted;
  };
  // Width and height must be whole numbers that fit 32 unsigned bits: 4294967295 passes, one more
  // does not, and 400.0 counts as whole while 400.5 does not. A record may also be an array of
  // exactly data, width and height in that order. Unknown keys are ignored, missing ones are
  // refused.
  const Case cases[] = {
      {"empty list", json::array(), true},
      {"null", nullptr, false},
      {"an object", json::object(), false},
      {"record", json::array({{{"data", "AAAA"}, {"width", 400}, {"height", 300}}}), true},
      {"extra key", json::array({{{"data", "AAAA"}, {"width", 400}, {"height", 300}, {"alt", "x"}}}), true},
      {"largest size", json::array({{{"data", ""}, {"width", 4294967295u}, {"height", 0}}}), true},
      {"too large", json::array({{{"data", ""}, {"width", 4294967296u}, {"height", 0}}}), false},
      {"fraction", json::array({{{"data", "AAAA"}, {"width", 400.5}, {"height", 300}}}), false},
      {"whole float", json::array({{{"data", "AAAA"}, {"width", 400.0}, {"height", 300}}}), true},
      {"negative", json::array({{{"data", "AAAA"}, {"width", -1}, {"height", 300}}}), false},
      {"missing key", json::array({{{"data", "AAAA"}, {"width", 400}}}), false},
      {"data not text", json::array({{{"data", 1}, {"width", 400}, {"height", 300}}}), false},
      {"three values", json::array({json::array({"AAAA", 400, 300})}), true},
      {"two values", json::array({json::array({"AAAA", 400})}), false},
      {"four values", json::array({json::array({"AAAA", 400, 300, 1})}), false},
      {"a number", json::array({7}), false},
  };
  for (const auto& c : cases) {
    // A fresh app for each case keeps the recorded dialogs of one case out of the next.
    TestApp app;
    // Cancelled, so an accepted list answers null without building anything.
    auto answer = app.call("export_docx", {{"markdownContent", "# Hi"}, {"defaultName", "a.docx"}, {"images", c.images}});
    if (c.accepted) {
      EXPECT_TRUE(answer.ok && answer.value.is_null()) << c.label << ": " << answer.value;
      EXPECT_EQ(app.dialogs.asked, std::vector<std::string>{"save:Word Document:a.docx"}) << c.label;
    } else {
      // Must stop the test here: a wrongly accepted list answers null, and reading that as a
      // string below would throw.
      ASSERT_FALSE(answer.ok) << c.label;
      EXPECT_TRUE(answer.value.get<std::string>().starts_with("invalid args `images` for command `export_docx`: "))
          << c.label << ": " << answer.value;
      // No recorded dialog shows that the refusal came before the user was asked for a file.
      EXPECT_TRUE(app.dialogs.asked.empty()) << c.label;
    }
  }
}

TEST(ExportDocx, ReaderMessagesNameTheRecord) {
  TestApp app;
  // One record in array form with its height left out; the index in the expected message counts
  // from 0.
  const json two = json::array({json::array({"AAAA", 400})});
  EXPECT_EQ(app.call_error("export_docx", {{"markdownContent", ""}, {"defaultName", "a"}, {"images", two}}),
            "invalid args `images` for command `export_docx`: expected struct ExportImage with 3 elements, found an "
            "array of 2 (element 0)");
  const json text = json::array({"AAAA"});
  EXPECT_EQ(app.call_error("export_docx", {{"markdownContent", ""}, {"defaultName", "a"}, {"images", text}}),
            "invalid args `images` for command `export_docx`: expected struct ExportImage, found a string (element 0)");
  // Checked once for both calls above, as they share this app.
  EXPECT_EQ(app.dialogs.filters.size(), 0u);
}

TEST(ExportDocx, ACancelledDialogBuildsNothingSoABadPictureIsNoError) {
  TestApp app;
  // The reader asks only that data is a string, so this record gets past it; the bad base64 can
  // matter only once a document is built.
  const json bad = json::array({{{"data", "***not base64***"}, {"width", 1}, {"height", 1}}});
  auto answer = app.call("export_docx", {{"markdownContent", "![](export-image-0)"}, {"defaultName", "a.docx"}, {"images", bad}});
  EXPECT_TRUE(answer.ok && answer.value.is_null());
  EXPECT_EQ(app.dialogs.filters.at(0).extensions, std::vector<std::string>{"docx"});
}

TEST(ExportDocx, WritesTheBuiltDocumentOrNothingWhenTheBuildFails) {
  TestApp app;
  TempDir out;
  // The chosen file exists beforehand, so a failed build that had already opened or cut it would
  // show as lost content.
  const auto chosen = out.write("report.docx", "old document");
  app.dialogs.next_answer = chosen.string();
  const json bad = json::array({{{"data", "***not base64***"}, {"width", 1}, {"height", 1}}});
  const std::string error =
      app.call_error("export_docx", {{"markdownContent", "![](export-image-0)"}, {"defaultName", "r.docx"}, {"images", bad}});
  EXPECT_TRUE(error.starts_with("Invalid image data: ")) << error;
  EXPECT_EQ(file_contents(chosen), "old document");

  // Set again because the failed export has already used up its answer.
  app.dialogs.next_answer = chosen.string();
  EXPECT_EQ(app.call_ok("export_docx", {{"markdownContent", "# Report\n\nText."}, {"defaultName", "r.docx"},
                                         {"images", json::array()}}),
            chosen.string());
  EXPECT_TRUE(file_contents(chosen).starts_with("PK")) << "a ZIP package";
}

TEST(PrintPage, TheScriptTakesThePlaceOfEachExactClosingBodyTag) {
  // 85 characters of script and the 7 of "</body>"; a changed script or delay can change this
  // count.
  EXPECT_EQ(kPrintText.size(), 92u);
  struct Case {
    std::string html, page;
  };
  const std::string script(kPrintText);
  // Two closing tags in a row give the script twice, and an upper-case tag is left alone because
  // the search is by exact bytes.
  const Case cases[] = {
      {"<body>a</body>", "<body>a" + script},
      {"<body>a</body></body>", "<body>a" + script + script},
      {"<BODY>a</BODY>", "<BODY>a</BODY>"},
      {"no body", "no body"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_print_script(c.html), c.page) << c.html;
}

TEST(PrintPage, OnlyTheLastComponentOfTheProposedNameIsUsed) {
  // A trailing slash does not hide the name, so "a/b/" gives "b"; names without a usable last
  // component fall back to "export". Spaces stay as they are, since encoding is left to file_uri.
  const std::pair<std::string, std::string> cases[] = {
      {"notes", "notes.html"},      {"../../evil", "evil.html"}, {"/etc/cron.d/x", "x.html"},
      {"a/b/", "b.html"},          {"..", "export.html"},       {"", "export.html"},
      {"/", "export.html"},        {"my notes", "my notes.html"},
  };
  for (const auto& [name, page] : cases) EXPECT_EQ(print_page_name(name), page) << name;
  // The percent sign must itself be encoded, or "%d" could be taken for an escape on decoding; the
  // two UTF-8 bytes of the last letter are encoded one by one.
  EXPECT_EQ(file_uri("/tmp/a b/c%d\xC3\xA9.html"), "file:///tmp/a%20b/c%25d%C3%A9.html");
}

TEST(ExportPdf, WritesAPrivatePageAndOpensIt) {
  TestApp app;
  const std::string html = "<html><body>x</body></html>";
  // The "../" must be dropped: the page is expected as "my notes.html" inside its own folder.
  auto answer = app.call("export_pdf", {{"htmlContent", html}, {"defaultName", "../my notes"}});
  EXPECT_TRUE(answer.ok && answer.value.is_null()) << answer.value;
  ASSERT_EQ(app.opener.opened.size(), 1u);
  const fs::path page = path_of_file_uri(app.opener.opened[0]);
  EXPECT_EQ(page.filename(), "my notes.html");
  EXPECT_EQ(file_contents(page), "<html><body>x" + std::string(kPrintText) + "</html>");
  // The mask 0777 cuts off the file type bits, leaving the permissions: read and write for the
  // owner alone on the page, and owner-only access to its folder.
  struct stat info {};
  ASSERT_EQ(::stat(page.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(page.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(page.parent_path().parent_path(), fs::temp_directory_path());

  // The same name again replaces the page in the same folder.
  app.call_ok("export_pdf", {{"htmlContent", "second"}, {"defaultName", "my notes"}});
  // Equal URIs mean the folder is reused within one app, not made anew per call; "second" has no
  // closing body tag, so it is stored without the script.
  EXPECT_EQ(app.opener.opened.at(1), app.opener.opened[0]);
  EXPECT_EQ(file_contents(page), "second");

  // A link put in the page's place is not followed.
  TempDir elsewhere;
  // Lies in another folder, so its content would change only if the write went through the link.
  // This is the reverse of export_html, where the user picked the link.
  const auto victim = elsewhere.write("victim", "keep");
  fs::create_symlink(victim, page.parent_path() / "linked.html");
  // Error 40 with this text is ELOOP as Linux numbers it.
  EXPECT_EQ(app.call_error("export_pdf", {{"htmlContent", "x"}, {"defaultName", "linked"}}),
            "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(file_contents(victim), "keep");
  // The page's folder belongs to no TempDir of this test, so the link is removed by hand;
  // create_symlink would throw if the name were still there.
  fs::remove(page.parent_path() / "linked.html");
}

TEST(ExportPdf, AnOpenerFailureIsReportedAndThePageStays) {
  TestApp app;
  FailingOpener opener;
  // Shares the parts of the TestApp except the opener. The values go in by position, so they must
  // follow the field order of App.
  App with_failing{app.state, app.host, app.data_dir, app.credentials, app.fonts, opener, app.dialogs, app.tasks};
  const json args = {{"htmlContent", "<body></body>"}, {"defaultName", "stays"}};
  // The command is taken from the table and run directly so that it receives with_failing.
  auto outcome = app.table.find("export_pdf")->body(with_failing, Args("export_pdf", args));
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().message_text(), "Failed to open browser: no handler for text/html");
  // The failing opener records nothing, so the first URI in app.opener comes from this call.
  app.call_ok("export_pdf", args);
  const fs::path page = path_of_file_uri(app.opener.opened.at(0));
  EXPECT_EQ(page.filename(), "stays.html");
}

}  // namespace
}  // namespace tessoly
