/*
 * Runs link repair on real files in temporary workspaces and compares the text left on disk and
 * the number of files rewritten. The tests put files where a rename would have left them and then
 * call the repair, which never moves a file itself. Table cases each get a workspace of their own
 * through a shared helper; the other tests use the fixture's. Two larger runs spread the work over
 * several threads' batches and check failed saves, recorded writes and held old contents. The path
 * arithmetic and the code finder that the repair relies on are tested directly first.
 */
#include "services/link_repair/link_repair.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "ferlune/code_regions.hpp"
#include "support/immutable.hpp"
#include "support/open_descriptors.hpp"
#include "support/test_app.hpp"

namespace tessoly {
namespace {

using testing::Immutable;
using testing::TempDir;
using testing::descriptors_of_removed_files;
using testing::file_contents;

TEST(RelativePath, FromAFolderToAFile) {
  struct Case {
    std::string base, target;
    std::optional<std::string> relative;
  };
  // From "/ws/a/b" to "/ws/c/d.md" only "ws" is shared, so "a" and "b" each give a ".." before
  // "c/d.md". In "/ws/../x" the ".." comes up in the base where the target still has "a.md", and
  // no answer can be given by name alone.
  const Case cases[] = {
      {"/ws", "/ws/b.md", "b.md"},
      {"/ws", "/ws/notes/a.md", "notes/a.md"},
      {"/ws/notes", "/ws/a.md", "../a.md"},
      {"/ws/a/b", "/ws/c/d.md", "../../c/d.md"},
      {"/ws//notes/", "/ws/notes/x.md", "x.md"},
      {"/ws/../x", "/ws/a.md", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(relative_path(c.base, c.target), c.relative) << c.base << " -> " << c.target;
}

TEST(CodeRegions, FindsFencesAndInlineSpans) {
  struct Case {
    std::string text;
    std::vector<std::string> code;
  };
  // A region includes its delimiters but not the line break after a closing fence. A fence closes
  // only on a run at least as long as its opener, so "~~~" does not end "~~~~", and an unclosed
  // fence runs to the end of the text.
  const Case cases[] = {
      {"a `b` c", {"`b`"}},
      {"a ``b ` c`` d", {"``b ` c``"}},
      {"unmatched ` tick", {}},
      {"\\`not code`", {}},
      {"para `one\n\ntwo` next", {}},  // a span does not cross a blank line
      {"x\n```md\n[a](b)\n```\ny", {"```md\n[a](b)\n```"}},
      {"~~~~\ncode\n~~~\nstill\n~~~~\nafter", {"~~~~\ncode\n~~~\nstill\n~~~~"}},
      {"```\nnever closed\n[a](b)", {"```\nnever closed\n[a](b)"}},
      {"    ```\nindented four: not a fence", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> found;
    // Regions are byte offsets with `end` exclusive, so their difference is the length.
    for (const auto& region : ferlune::find_code_regions(c.text)) found.push_back(c.text.substr(region.begin, region.end - region.begin));
    EXPECT_EQ(found, c.code) << c.text;
  }
}

// One rename or move in a workspace of its own, and the file whose links are then repaired.
struct FreshRepair {
  std::vector<std::pair<std::string, std::string>> files;  // path below the workspace, text
  // `old_rel` need not exist on disk; the repair compares paths, so a file that has gone can still
  // be recognised as a link's target.
  std::string old_rel, new_rel;
  std::string linking;    // the linking file as the repair is given it
  // Differs from `linking` when the linking file is itself the one that moved.
  std::string read_back;  // where that file's text is after the rename
};

// The linking file's text `before` must become `after`, in one rewrite when it changes.
void expect_repaired(const FreshRepair& repair, const std::string& before, const std::string& after) {
  // A new folder for each call keeps one case's files from affecting the next.
  TempDir fresh;
  for (const auto& [relative, text] : repair.files) fresh.write(relative, text);
  const std::string root = fresh.path().string();
  const auto count =
      repair_links(root, root + "/" + repair.old_rel, root + "/" + repair.new_rel, {root + "/" + repair.linking});
  EXPECT_EQ(file_contents(fresh.path() / repair.read_back), after) << before;
  // The count is of files, not links, so a changed text gives 1 however many links it holds, and
  // an unchanged one must not be saved at all.
  EXPECT_EQ(count, before == after ? 0u : 1u) << before;
}

// A workspace with notes/ below it; every case renames or moves one file, then repairs.
class LinkRepairTest : public ::testing::Test {
 protected:
  std::string ws() const { return dir.path().string(); }
  std::string at(const std::string& relative) const { return ws() + "/" + relative; }
  std::uint64_t repair(const std::string& old_rel, const std::string& new_rel, std::vector<std::string> files) {
    // The list is taken by value, so the relative names can be made absolute in place; the repair
    // skips a path that is not absolute.
    for (auto& file : files) file = at(file);
    return repair_links(ws(), at(old_rel), at(new_rel), files);
  }
  TempDir dir;
};

TEST_F(LinkRepairTest, RewritesLinksToARenamedFile) {
  struct Case {
    std::string linking_file;
    std::string before;
    std::string after;
  };
  // The title case stays because the whole of `a.md "Title"` is taken as the path, which does not
  // resolve to a.md. "[in]side](a.md)" stays because a link's text cannot hold "]". A link counts
  // as code by where its "[" stands: "[`code` in text](a.md)" opens outside the code span and is
  // rewritten, while one opening inside a span is passed over and the search goes on after the
  // span.
  const Case cases[] = {
      {"sibling.md", "See [A](a.md).", "See [A](b.md)."},
      {"sibling.md", "[A](a.md#intro)", "[A](b.md#intro)"},
      {"sibling.md", "[A](./a.md)", "[A](b.md)"},
      {"sibling.md", "![pic](a.md)", "![pic](b.md)"},
      {"sibling.md", "[multi\nline](a.md)", "[multi\nline](b.md)"},
      {"notes/deep.md", "[up](../a.md)", "[up](../b.md)"},
      {"notes/deep.md", "[up](./../a.md#x)", "[up](../b.md#x)"},
      {"sibling.md", "[web](https://x.org/a.md) [anchor](#a.md) [other](c.md)",
       "[web](https://x.org/a.md) [anchor](#a.md) [other](c.md)"},
      {"sibling.md", "[t](a.md \"Title\") [ref]: a.md", "[t](a.md \"Title\") [ref]: a.md"},
      {"sibling.md", "[enc](a%2Emd) [angled](<a.md#s>)", "[enc](b.md) [angled](<b.md#s>)"},
      {"sibling.md", "[in]side](a.md)", "[in]side](a.md)"},
      {"sibling.md", "`[code](a.md)` and [real](a.md)", "`[code](a.md)` and [real](b.md)"},
      {"sibling.md", "```\n[block](a.md)\n```\n[after](a.md)", "```\n[block](a.md)\n```\n[after](b.md)"},
      {"sibling.md", "[`code` in text](a.md)", "[`code` in text](b.md)"},
  };
  for (const auto& c : cases) {
    // a.md is gone: it became b.md
    expect_repaired({{{"b.md", "renamed"}, {c.linking_file, c.before}}, "a.md", "b.md", c.linking_file, c.linking_file},
                    c.before, c.after);
  }
}

TEST_F(LinkRepairTest, MovingDownAndUpGivesPathsFromEachLinkingFile) {
  dir.write("notes/a.md", "moved down");
  dir.write("index.md", "[A](a.md)");
  EXPECT_EQ(repair("a.md", "notes/a.md", {"index.md"}), 1u);
  EXPECT_EQ(file_contents(at("index.md")), "[A](notes/a.md)");

  // The second move runs in the same workspace; index.md is not in its list and plays no part.
  dir.write("top.md", "moved up");
  dir.write("notes/reader.md", "[T](top.md)");
  EXPECT_EQ(repair("notes/top.md", "top.md", {"notes/reader.md"}), 1u);
  EXPECT_EQ(file_contents(at("notes/reader.md")), "[T](../top.md)");
}

// A folder with a blank in its name: the new target must stay a link, and links written
// with the name plain, percent-encoded or between "<" and ">" all lead to the file.
TEST_F(LinkRepairTest, TargetsWithBlanksAreEncodedOrKeptBetweenBrackets) {
  struct Case {
    std::string old_rel, new_rel;
    std::string before, after;
  };
  // A bare target ends at the first ")", so "a (1).md" has to be written "a%20%281%29.md" to
  // remain one link. A bare target with a plain blank is still matched when read, as it is
  // compared both as written and decoded. The last case shares only the folder with the moved file
  // and must stay.
  const Case cases[] = {
      {"other.md", "target dir/other.md", "[x](other.md)", "[x](target%20dir/other.md)"},
      {"other.md", "target dir/other.md", "[x](other.md#part)", "[x](target%20dir/other.md#part)"},
      {"other.md", "target dir/other.md", "[x](<other.md>)", "[x](<target dir/other.md>)"},
      {"other.md", "target dir/a (1).md", "[x](other.md)", "[x](target%20dir/a%20%281%29.md)"},
      {"target dir/other.md", "other.md", "[x](target%20dir/other.md)", "[x](other.md)"},
      {"target dir/other.md", "other.md", "[x](target dir/other.md)", "[x](other.md)"},
      {"target dir/other.md", "other.md", "[x](<target dir/other.md#s>)", "[x](<other.md#s>)"},
      {"target dir/other.md", "other.md", "[x](target%20dir/else.md)", "[x](target%20dir/else.md)"},
  };
  for (const auto& c : cases) {
    expect_repaired({{{c.new_rel, "moved"}, {"index.md", c.before}}, c.old_rel, c.new_rel, "index.md", "index.md"},
                    c.before, c.after);
  }
}

// The moved file's own links were written from its old folder; each must still lead where it
// led, picture references included, and only links that are paths change.
TEST_F(LinkRepairTest, AMovedFileKeepsItsOwnLinksAndPictures) {
  struct Case {
    std::string old_rel, new_rel;
    std::string before, after;
  };
  // From "a/Readme.md", "./x.md" leads to "a/x.md", which is "../../a/x.md" seen from "b/c". A
  // link to the file itself is pointed at the new path, and "Readme.md#top" comes out the same, so
  // nothing is saved. The last case stays in its folder: its own links are not revisited, even one
  // that names the old file.
  const Case cases[] = {
      {"Readme.md", "docs/Readme.md", "[guide](guide.md) ![logo](img/logo.png)", "[guide](../guide.md) ![logo](../img/logo.png)"},
      {"docs/Readme.md", "Readme.md", "[up](../guide.md) [here](other.md#part)", "[up](guide.md) [here](docs/other.md#part)"},
      {"a/Readme.md", "b/c/Readme.md", "[x](./x.md) [y](../y.md)", "[x](../../a/x.md) [y](../../y.md)"},
      {"Readme.md", "docs/Readme.md", "[me](Readme.md#top) [me too](#top)", "[me](Readme.md#top) [me too](#top)"},
      {"Readme.md", "target dir/Readme.md", "[s](my%20notes.md) [t](<my notes.md>)", "[s](../my%20notes.md) [t](<../my notes.md>)"},
      {"Readme.md", "docs/Readme.md",
       "[web](https://x.org/a.md) [mail](mailto:me@x.org) [abs](/etc/a.md) [data](data:image/png;base64,AA)",
       "[web](https://x.org/a.md) [mail](mailto:me@x.org) [abs](/etc/a.md) [data](data:image/png;base64,AA)"},
      {"Readme.md", "docs/Readme.md", "`[code](a.md)`\n```\n[block](a.md)\n```\n[real](a.md)",
       "`[code](a.md)`\n```\n[block](a.md)\n```\n[real](../a.md)"},
      {"Readme.md", "Renamed.md", "[guide](guide.md) [me](Readme.md)", "[guide](guide.md) [me](Readme.md)"},
  };
  // The old path no longer exists, so the pass over the listed files skips it; any change comes
  // from the separate step that reads the file at its new path.
  for (const auto& c : cases) {
    // Listed under its old path, as the rename's caller knows it.
    expect_repaired({{{c.new_rel, c.before}}, c.old_rel, c.new_rel, c.old_rel, c.new_rel}, c.before, c.after);
  }
}

TEST_F(LinkRepairTest, CountsEachFileOnceAndSkipsWhatCannotBeRead) {
  // In latin1.md the byte 0xE9 is followed by a blank, which is not valid UTF-8, so the file is
  // left alone although its link would match.
  dir.write_all({{"b.md", ""}, {"many.md", "[1](a.md) [2](a.md) [3](./a.md)"}, {"latin1.md", "caf\xe9 [x](a.md)"}});
  TempDir outside;
  outside.write("foreign.md", "[x](a.md)");
  // Only many.md can be repaired: the others are not UTF-8, missing, not absolute, or outside the
  // workspace. Its three links make one rewrite.
  const auto count = repair_links(ws(), at("a.md"), at("b.md"),
                                  {at("many.md"), at("latin1.md"), at("missing.md"), "relative.md",
                                   (outside.path() / "foreign.md").string()});
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(file_contents(at("many.md")), "[1](b.md) [2](b.md) [3](b.md)");
  EXPECT_EQ(file_contents(at("latin1.md")), "caf\xe9 [x](a.md)");
  EXPECT_EQ(file_contents(outside.path() / "foreign.md"), "[x](a.md)");
  EXPECT_EQ(repair_links(ws(), at("a.md"), at("b.md"), {}), 0u);
}

// Enough linking files that every core saves several batches and ends with a part of one; a file
// that cannot be written is left as it was and not counted.
TEST_F(LinkRepairTest, EveryLinkingFileOfALargeWorkspaceIsRewrittenOnceAndRecorded) {
  // 40 folders of 30 files give 1200 files, of which every third has no link, leaving 800 to
  // rewrite. Handed out in runs of 32, they give several workers something to do.
  constexpr int kFolders = 40;
  constexpr int kFilesEach = 30;
  dir.write("b.md", "");
  std::vector<std::string> files;
  std::set<std::string> linking;
  for (int folder = 0; folder < kFolders; ++folder) {
    for (int file = 0; file < kFilesEach; ++file) {
      const std::string name = "part-" + std::to_string(folder) + "/note-" + std::to_string(file) + ".md";
      const bool links = (folder * kFilesEach + file) % 3 != 0;
      dir.write(name, links ? "# Note\n\nSee [a](../a.md#top).\n" : "# Note\n\nNothing here.\n");
      files.push_back(at(name));
      if (links) linking.insert(at(name));
    }
  }
  // A file whose save fails: immutable.
  const std::string stuck = "part-0/stuck.md";
  dir.write(stuck, "[a](../a.md)");
  files.push_back(at(stuck));
  Immutable stuck_flag(at(stuck));
  // Setting the flag can fail, for instance without the needed privilege. The file is then an
  // ordinary one that gets rewritten, so the checks below depend on this result.
  const bool stuck_set = stuck_flag.set();

  RecentlyWritten written;
  const std::uint64_t count = repair_links(ws(), at("a.md"), at("b.md"), files, &written);
  stuck_flag.clear();
  if (stuck_set) EXPECT_EQ(file_contents(at(stuck)), "[a](../a.md)");
  // 800 when the stuck file could not be written, 801 when the flag could not be set.
  EXPECT_EQ(count, linking.size() + (stuck_set ? 0 : 1));
  for (const std::string& file : files) {
    // Its text differs from the generated files' and is checked above.
    if (file == at(stuck)) continue;
    EXPECT_EQ(file_contents(file), linking.contains(file) ? "# Note\n\nSee [a](../b.md#top).\n" : "# Note\n\nNothing here.\n")
        << file;
  }
  // Writes are recorded under the path the caller listed, not the resolved one, so the listed
  // names can be looked up as they are.
  for (const std::string& file : linking) EXPECT_TRUE(written.paths.get().contains(file)) << file;
}

// As the command repairs: the rewritten files' old contents held, from every core's saves,
// until let go after the answer.
TEST_F(LinkRepairTest, HoldsTheOldContentsOfTheRewrittenFilesWhenAsked) {
  // Half of the 200 files link, so 100 old contents must be gathered from the workers, each of
  // which hands over its own when it finishes.
  constexpr int kFiles = 200;
  dir.write("b.md", "");
  std::vector<std::string> files;
  std::size_t linking = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "part-" + std::to_string(i % 7) + "/note-" + std::to_string(i) + ".md";
    const bool links = i % 2 == 0;
    dir.write(name, links ? "[a](../a.md)" : "no link");
    files.push_back(at(name));
    linking += links ? 1 : 0;
  }
  // A baseline, as the process may already hold descriptors of removed files; only the growth is
  // compared.
  const std::size_t before = descriptors_of_removed_files();
  {
    // The inner scope ends the holder's life before the last descriptor count, which must then be
    // back at the baseline.
    ReplacedContents replaced;
    EXPECT_EQ(repair_links(ws(), at("a.md"), at("b.md"), files, nullptr, &replaced), linking);
    EXPECT_EQ(replaced.size(), linking);
    // Each replaced file is held by one open descriptor, which keeps its old contents on disk
    // although its name now belongs to the new file.
    EXPECT_EQ(descriptors_of_removed_files(), before + linking);
  }
  EXPECT_EQ(descriptors_of_removed_files(), before);
  for (int i = 0; i < kFiles; ++i) EXPECT_EQ(file_contents(files[i]), i % 2 == 0 ? "[a](../b.md)" : "no link") << files[i];
  // Saving goes through temporary files, and none may be left behind under its temporary name.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    EXPECT_FALSE(is_save_temporary_name(entry.path().filename().string())) << entry.path();
  }
}

TEST_F(LinkRepairTest, TheSamePathRewritesLinksIntoTheRelativeForm) {
  dir.write("a.md", "");
  dir.write("notes/x.md", "[a](../notes/../a.md)");
  // The link resolves to a.md, which is both old and new path, so it is written again by the
  // shortest way from notes/: "../notes/../a.md" becomes "../a.md" and counts as a rewrite.
  EXPECT_EQ(repair("a.md", "a.md", {"notes/x.md"}), 1u);
  EXPECT_EQ(file_contents(at("notes/x.md")), "[a](../a.md)");
}

}  // namespace
}  // namespace tessoly
