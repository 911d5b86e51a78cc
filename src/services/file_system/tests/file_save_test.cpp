/*
 * Tests saves on real files: what a save keeps of the file, when it writes into the file itself,
 * which errors it answers and what it leaves behind. Inode numbers tell the two ways of saving
 * apart: a new number means the file was replaced by a rename, the same number that it was written
 * in place. Failures are brought about from outside, with the immutable flag and with lowered
 * process limits. Since those limits bear on the whole process, the tests hold them only around
 * the save and put them back before looking at the results.
 */
#include "services/file_system/file_save.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "support/immutable.hpp"
#include "support/open_descriptors.hpp"
#include "support/test_app.hpp"

namespace tessoly {
namespace {

namespace fs = std::filesystem;
using testing::Immutable;
using testing::descriptors_of_removed_files;
using testing::TempDir;
using testing::file_contents;

// Sorted because a directory iteration has no set order. Dot-named entries are included, so a
// temporary left behind shows up in the comparison.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A failure is only recorded, and the zeroed struct is returned all the same. A link is described
// itself, not its target.
struct stat status_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

// None when the attribute is absent, and also when its value is longer than the 256 bytes here, as
// the call then fails. The ACL built below takes 44.
std::optional<std::string> attribute(const fs::path& path, const char* name) {
  char value[256];
  const ssize_t size = ::lgetxattr(path.c_str(), name, value, sizeof value);
  if (size < 0) return std::nullopt;
  return std::string(value, static_cast<std::size_t>(size));
}

// An access ACL as the kernel stores it: version 2, then (tag, permissions, id) entries in tag
// order; here the owner, one more user (read), the owning group, the mask and the others.
std::string access_acl_granting_read_to(uid_t user) {
  constexpr std::uint32_t kVersion = 2;
  constexpr std::uint32_t kNoId = 0xffffffff;
  struct Entry {
    std::uint16_t tag, permissions;
    std::uint32_t id;
  };
  const Entry entries[] = {{0x01, 6, kNoId}, {0x02, 4, user}, {0x04, 4, kNoId}, {0x10, 4, kNoId}, {0x20, 0, kNoId}};
  // The integers are copied as they lie in memory, which matches the kernel's little-endian form
  // on a little-endian machine. An entry has 2 + 2 + 4 bytes and no padding, so the text is 4 + 5
  // * 8 = 44 bytes long.
  std::string bytes(reinterpret_cast<const char*>(&kVersion), sizeof kVersion);
  for (const Entry& entry : entries) bytes.append(reinterpret_cast<const char*>(&entry), sizeof entry);
  return bytes;
}

// Falls back to 65534, the usual number of this account on Linux, when the system does not list
// it.
uid_t nobody_uid() {
  const passwd* nobody = ::getpwnam("nobody");
  return nobody ? nobody->pw_uid : 65534;
}

// Taken from the account's own entry, because the group's name differs between systems (nobody or
// nogroup).
gid_t nobody_gid() {
  const passwd* nobody = ::getpwnam("nobody");
  return nobody ? nobody->pw_gid : 65534;
}

// The old text is the longer one, so a write in place that did not cut the file would leave its
// end behind and fail the content checks.
constexpr const char* kOldText = "the old text, longer than the new one\n";
constexpr const char* kNewText = "new text\n";

// One file in a folder of its own, and its state just before the save.
struct SavedNote {
  // Has to stay above `note`: members are initialized in the order of their declaration, and the
  // note is written into this folder.
  TempDir dir;
  fs::path note = dir.write("notes/note.md", kOldText);
  struct stat before {};
};

// One property a save must keep: `prepare` gives it to the file before the save, `check` looks for
// it afterwards. The loop below records the state between the two, which is why only `prepare` may
// change the note.
struct KeepCase {
  std::string name;
  std::function<void(SavedNote&)> prepare;
  std::function<void(const SavedNote&)> check;
};

TEST(SaveFile, KeepsWhatTheFileIs) {
  const KeepCase cases[] = {
      {"a plain file: replaced by a new one, its mode kept",
       [](SavedNote& n) { fs::permissions(n.note, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read); },
       [](const SavedNote& n) {
         EXPECT_NE(status_of(n.note).st_ino, n.before.st_ino) << "the save should replace the file whole";
         // Owner read and write with group read: 0400 + 0200 + 0040 = 0640.
         EXPECT_EQ(status_of(n.note).st_mode & 07777, 0640u);
       }},
      {"a second hard link: both names hold the new text",
       [](SavedNote& n) { fs::create_hard_link(n.note, n.dir.path() / "other-name.md"); },
       [](const SavedNote& n) {
         // A rename would give note.md a new inode and leave this name on the old one with the old
         // text, so the save has to write into the file itself.
         EXPECT_EQ(file_contents(n.dir.path() / "other-name.md"), kNewText);
         EXPECT_EQ(status_of(n.note).st_ino, n.before.st_ino);
         EXPECT_EQ(status_of(n.note).st_nlink, 2u);
       }},
      {"owned by another user: owner, group and mode kept",
       [](SavedNote& n) {
         ASSERT_EQ(::chown(n.note.c_str(), nobody_uid(), nobody_gid()), 0);
         ASSERT_EQ(::chmod(n.note.c_str(), 0664), 0);
       },
       [](const SavedNote& n) {
         const struct stat after = status_of(n.note);
         // A new file belongs to the user who creates it, so this holds only if the save hands the
         // file back to its owner or writes in place. The case accepts either.
         EXPECT_EQ(after.st_uid, nobody_uid());
         EXPECT_EQ(after.st_gid, nobody_gid());
         EXPECT_EQ(after.st_mode & 07777, 0664u);
       }},
      {"an extended attribute: kept",
       [](SavedNote& n) { ASSERT_EQ(::lsetxattr(n.note.c_str(), "user.origin", "scanner", 7, 0), 0) << std::strerror(errno); },
       [](const SavedNote& n) { EXPECT_EQ(attribute(n.note, "user.origin"), "scanner"); }},
      {"an ACL granting another user: kept, and the mode with it",
       [](SavedNote& n) {
         const std::string acl = access_acl_granting_read_to(nobody_uid());
         ASSERT_EQ(::lsetxattr(n.note.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0)
             << std::strerror(errno);
       },
       [](const SavedNote& n) {
         EXPECT_EQ(attribute(n.note, "system.posix_acl_access"), attribute(n.dir.path() / "reference", "system.posix_acl_access"));
         // With an ACL, the group bits of the mode show its mask: owner 6, mask 4 and others 0
         // read as 0640.
         EXPECT_EQ(status_of(n.note).st_mode & 07777, n.before.st_mode & 07777);
       }},
  };
  for (const KeepCase& c : cases) {
    SCOPED_TRACE(c.name);
    SavedNote n;
    c.prepare(n);
    // An ASSERT inside `prepare` returns from the lambda alone, so the loop has to ask for its
    // outcome. The answer covers the whole test so far: once a case has failed this way, the later
    // ones stop here too.
    if (::testing::Test::HasFatalFailure()) continue;
    // The ACL case compares with a copy of what the kernel stored.
    if (auto acl = attribute(n.note, "system.posix_acl_access")) {
      // Written beside the notes folder, not in it, so that the check for a left temporary still
      // finds note.md alone.
      const auto reference = n.dir.write("reference", "");
      ASSERT_EQ(::lsetxattr(reference.c_str(), "system.posix_acl_access", acl->data(), acl->size(), 0), 0);
    }
    // Read after `prepare`, which may itself change the mode, so the checks compare with what the
    // save really met.
    n.before = status_of(n.note);
    ASSERT_TRUE(save_file(n.note.string(), kNewText).ok());
    EXPECT_EQ(file_contents(n.note), kNewText);
    EXPECT_EQ(names_in(n.note.parent_path()), std::vector<std::string>{"note.md"}) << "a temporary was left";
    c.check(n);
  }
}

TEST(SaveFile, WritesIntoTheFileItselfWhereTheFolderTakesNoNewEntry) {
  SavedNote n;
  const auto before = status_of(n.note);
  // An immutable folder lets no entry be added, renamed or removed, while the files already in it
  // can still be written. That rules out a temporary and leaves the write in place.
  Immutable folder(n.note.parent_path());
  if (!folder.set()) GTEST_SKIP() << "the immutable flag (chattr +i) is not permitted here";
  ASSERT_TRUE(save_file(n.note.string(), kNewText).ok());
  EXPECT_EQ(file_contents(n.note), kNewText);
  EXPECT_EQ(status_of(n.note).st_ino, before.st_ino);
  EXPECT_EQ(names_in(n.note.parent_path()), std::vector<std::string>{"note.md"});
  // A new file cannot be made there at all.
  auto created = save_file((n.note.parent_path() / "new.md").string(), kNewText);
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().message_text(), "Operation not permitted (os error 1)");
}

TEST(SaveFile, AFailedWriteIntoTheFileItselfIsReportedAndChangesNothing) {
  SavedNote n;
  // The second name makes the save write into the file itself, as a rename would part the two
  // names. The immutable flag then refuses that write.
  fs::create_hard_link(n.note, n.dir.path() / "other-name.md");
  Immutable file(n.note);
  if (!file.set()) GTEST_SKIP() << "the immutable flag (chattr +i) is not permitted here";
  auto saved = save_file(n.note.string(), kNewText);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message_text(), "Operation not permitted (os error 1)");
  EXPECT_EQ(file_contents(n.note), kOldText);
  EXPECT_EQ(file_contents(n.dir.path() / "other-name.md"), kOldText);
}

// Holds this process's files to `bytes` for the test's length (RLIMIT_FSIZE), so a write
// fails part way as on a full disk: the bytes up to the limit go in, the rest is refused.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    // Past the limit the kernel sends SIGXFSZ, which would end the test; ignored, the write
    // answers EFBIG instead.
    previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. An unprivileged process cannot raise its hard limit again,
    // so lowering that one could not be undone.
    const rlimit lowered{bytes, before_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  // The limit is restored before the signal's handling: the other way round, a write in between
  // could still meet SIGXFSZ with its default action, which ends the process.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    ::signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit before_{};
  sighandler_t previous_handler_;
};

TEST(SaveFile, AWriteIntoTheFileItselfThatStopsPartWayIsAnError) {
  constexpr rlim_t kLimit = 4096;
  SavedNote n;
  // With a second name the save writes in place, so the limit strikes the file itself and not a
  // temporary.
  fs::create_hard_link(n.note, n.dir.path() / "other-name.md");
  // Of these 8192 bytes at most 4096 fit under the limit; a write beyond it answers EFBIG, error
  // 27.
  const std::string longer(2 * kLimit, 'x');
  AppStatus saved = done;
  {
    // Ends with the block, so that whatever the checks below make the test program write is not
    // held to the limit.
    FileSizeLimit limit(kLimit);
    saved = save_file(n.note.string(), longer);
  }
  ASSERT_FALSE(saved.ok()) << "a save that wrote " << fs::file_size(n.note) << " of " << longer.size()
                           << " bytes was reported as done";
  EXPECT_EQ(saved.error().message_text(), "File too large (os error 27)");
}

TEST(SaveFile, RecordsTheWriteUnderTheNameTheWatcherKnows) {
  TempDir dir;
  const auto note = dir.write("note.md", kOldText);
  ASSERT_EQ(mkfifo((dir.path() / "pipe.md").c_str(), 0600), 0);
  RecentlyWritten written;
  SaveOptions options;
  options.own_writes = &written;
  // Names no file of this test: the record takes the text as it is given, in place of the path
  // saved to.
  options.watched_path = "/workspace/as/opened/note.md";
  ASSERT_TRUE(save_file(note.string(), kNewText, options).ok());
  EXPECT_EQ(written.paths.get(), std::set<std::string>{"/workspace/as/opened/note.md"});

  // A save refused before it touches anything records nothing: no change would use it up.
  written.paths.set({});
  // Without a watched path a save is recorded under its own path, as the batch test below relies
  // on. An empty record therefore means that the refusal came first.
  options.watched_path.clear();
  EXPECT_EQ(save_file((dir.path() / "pipe.md").string(), kNewText, options).error().message_text(), "Not a regular file");
  EXPECT_TRUE(written.paths.get().empty());
}

TEST(SaveFile, NeverFollowsALink) {
  TempDir dir;
  const auto target = dir.write("target.md", kOldText);
  fs::create_symlink(target, dir.path() / "link.md");
  auto saved = save_file((dir.path() / "link.md").string(), kNewText);
  ASSERT_FALSE(saved.ok());
  // ELOOP, the answer of an open that is told not to follow links when the last component is one.
  EXPECT_EQ(saved.error().message_text(), "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(file_contents(target), kOldText);
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.md"));
}

// A batch longer than one round of temporaries, mixing what save_file refuses, writes in place
// and replaces: each file's outcome is its own, in order, and no temporary is left anywhere.
TEST(SaveFiles, EachFileOfTheBatchHasTheOutcomeItsOwnSaveWouldHave) {
  constexpr rlim_t kLimit = 4096;
  TempDir dir;
  struct Expected {
    std::string name;
    std::string content;
    std::string error;  // empty: saved
  };
  std::vector<Expected> expected;
  std::vector<FileSave> saves;
  RecentlyWritten written;
  // Appends to both lists in one call, so that an index stands for the same file in `saves`,
  // `expected` and the outcomes. Adding to one list alone would shift every comparison after it.
  const auto add = [&](const std::string& name, std::string content, std::string error = {}) {
    FileSave save{(dir.path() / name).string(), content, {}};
    save.options.own_writes = &written;
    saves.push_back(std::move(save));
    expected.push_back({name, std::move(content), std::move(error)});
  };
  // These come first and already number kSavesPerBatch, so the mixed files added after them go
  // past one batch.
  for (std::size_t i = 0; i < kSavesPerBatch; ++i) {
    const std::string name = "plain/" + std::to_string(i) + ".md";
    dir.write(name, kOldText);
    add(name, "new text " + std::to_string(i) + "\n");
  }
  dir.write("others/theirs.md", kOldText);
  ASSERT_EQ(::chown((dir.path() / "others/theirs.md").c_str(), nobody_uid(), nobody_gid()), 0);
  add("others/theirs.md", kNewText);
  fs::create_symlink(dir.write("others/target.md", kOldText), dir.path() / "others/link.md");
  add("others/link.md", kNewText, "Too many levels of symbolic links (os error 40)");
  fs::create_directory(dir.path() / "others/folder.md");
  add("others/folder.md", kNewText, "Is a directory (os error 21)");
  dir.write("others/linked.md", kOldText);
  fs::create_hard_link(dir.path() / "others/linked.md", dir.path() / "others/second-name.md");
  add("others/linked.md", kNewText);
  add("others/new.md", kNewText);
  dir.write("others/too-long.md", kOldText);
  add("others/too-long.md", std::string(2 * kLimit, 'x'), "File too large (os error 27)");

  std::vector<AppStatus> outcomes;
  {
    // Holds for the whole batch, but all the other texts are far below 4096 bytes, so the long one
    // alone runs into it.
    FileSizeLimit limit(kLimit);
    outcomes = save_files(saves);
  }
  // Fatal on purpose: the loops below index the outcomes up to the length of `expected`.
  ASSERT_EQ(outcomes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    if (expected[i].error.empty()) {
      // What is streamed is evaluated only when the check fails, so a successful outcome is not
      // asked for its error.
      EXPECT_TRUE(outcomes[i].ok()) << outcomes[i].error().message_text();
      EXPECT_EQ(file_contents(dir.path() / expected[i].name), expected[i].content);
    } else {
      ASSERT_FALSE(outcomes[i].ok());
      EXPECT_EQ(outcomes[i].error().message_text(), expected[i].error);
    }
  }
  EXPECT_EQ(status_of(dir.path() / "others/theirs.md").st_uid, nobody_uid());
  // Only a write in place reaches the second name.
  EXPECT_EQ(file_contents(dir.path() / "others/second-name.md"), kNewText);
  EXPECT_EQ(file_contents(dir.path() / "others/target.md"), kOldText);
  // This file has a single name, so its text went to a temporary first. The write failed there,
  // the rename never came, and the old text stands whole.
  EXPECT_EQ(file_contents(dir.path() / "others/too-long.md"), kOldText);
  // Searches the whole tree, because a temporary lies beside the file it is for and the batch uses
  // two folders.
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    EXPECT_FALSE(is_save_temporary_name(entry.path().filename().string())) << entry.path();
  }
  // Each file written is recorded for the watcher; one refused before its save touched it is not.
  const std::set<std::string> recorded = written.paths.get();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const bool saved = expected[i].error.empty();
    // others/folder.md is refused as well but is in neither group, so the test leaves open whether
    // it is recorded.
    const bool refused_untouched = expected[i].name == "others/link.md" || expected[i].name == "others/too-long.md";
    if (saved || refused_untouched) {
      EXPECT_EQ(recorded.contains((dir.path() / expected[i].name).string()), saved) << expected[i].name;
    }
  }
}

// Only a file a rename replaced has an old content to hold: not a new file, not one written in
// place, not one refused. Each is held until the holder goes, and no temporary is left.
TEST(SaveFiles, HoldsTheOldContentOfEachReplacedFileUntilLetGo) {
  TempDir dir;
  std::vector<FileSave> saves;
  for (const char* name : {"a.md", "b.md", "sub/c.md"}) saves.push_back({dir.write(name, kOldText).string(), kNewText, {}});
  saves.push_back({(dir.path() / "new.md").string(), kNewText, {}});
  dir.write("linked.md", kOldText);
  fs::create_hard_link(dir.path() / "linked.md", dir.path() / "second-name.md");
  saves.push_back({(dir.path() / "linked.md").string(), kNewText, {}});
  fs::create_symlink(dir.write("target.md", kOldText), dir.path() / "link.md");
  saves.push_back({(dir.path() / "link.md").string(), kNewText, {}});
  // Of the six saves, a.md, b.md and sub/c.md end in a rename over an old file. The other three
  // are a new file, one with two names and a link.
  constexpr std::size_t kReplaced = 3;

  // The process may already hold removed files open, so the test compares with this count and not
  // with zero.
  const std::size_t before = descriptors_of_removed_files();
  {
    ReplacedContents replaced;
    const std::vector<AppStatus> outcomes = save_files(saves, &replaced);
    ASSERT_EQ(outcomes.size(), saves.size());
    // Stops before the last save, the link, which is meant to fail and is checked after the loop.
    for (std::size_t i = 0; i + 1 < saves.size(); ++i) {
      EXPECT_TRUE(outcomes[i].ok()) << saves[i].path;
      EXPECT_EQ(file_contents(saves[i].path), kNewText) << saves[i].path;
    }
    EXPECT_FALSE(outcomes.back().ok());
    EXPECT_EQ(replaced.size(), kReplaced);
    // The rename takes away the old file's last name, but an open descriptor keeps its content.
    // Three more such descriptors therefore mean three contents held.
    EXPECT_EQ(descriptors_of_removed_files(), before + kReplaced) << "each old content is still held";
  }
  EXPECT_EQ(descriptors_of_removed_files(), before) << "and let go with its holder";
  EXPECT_EQ(file_contents(dir.path() / "target.md"), kOldText);
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    EXPECT_FALSE(is_save_temporary_name(entry.path().filename().string())) << entry.path();
  }
}

// The held contents are descriptors: past a quarter of the limit the saves go on, holding no more.
TEST(SaveFiles, HoldsNoMoreOldContentsThanItsShareOfTheDescriptorLimit) {
  constexpr rlim_t kDescriptorLimit = 128;
  // 2 * 128 / 4 = 64 files, twice the 32 whose old content may be held, so half of the saves must
  // go through without holding theirs.
  constexpr std::size_t kFiles = 2 * kDescriptorLimit / 4;
  TempDir dir;
  std::vector<FileSave> saves;
  for (std::size_t i = 0; i < kFiles; ++i) {
    saves.push_back({dir.write(std::to_string(i) + ".md", kOldText).string(), kNewText, {}});
  }
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  const rlimit lowered{kDescriptorLimit, before.rlim_max};
  // An ASSERT between this call and the one that restores the limit would leave the test with it
  // still lowered, so the outcomes are looked at only afterwards.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  ReplacedContents replaced;
  const std::vector<AppStatus> outcomes = save_files(saves, &replaced);
  ::setrlimit(RLIMIT_NOFILE, &before);
  for (std::size_t i = 0; i < kFiles; ++i) {
    EXPECT_TRUE(outcomes[i].ok()) << saves[i].path;
    EXPECT_EQ(file_contents(saves[i].path), kNewText) << saves[i].path;
  }
  // Compared for equality: an upper bound would also be met by a save that held nothing.
  EXPECT_EQ(replaced.size(), kDescriptorLimit / 4);
}

// The stale temporaries of a workspace are deleted by this test of the name, so a looser match
// could remove a user's own file. Each false row departs in one point: capital digits, 15 digits,
// 17 digits, a letter past f, no leading dot, a further ending, a capital ending.
TEST(SaveTemporaryName, IsExactlyThePatternOfTheSaves) {
  const std::pair<const char*, bool> cases[] = {
      {".tessoly-0123456789abcdef.tmp", true},
      {".tessoly-0123456789ABCDEF.tmp", false},
      {".tessoly-0123456789abcde.tmp", false},
      {".tessoly-0123456789abcdef0.tmp", false},
      {".tessoly-0123456789abcdeg.tmp", false},
      {"tessoly-0123456789abcdef.tmp", false},
      {".tessoly-0123456789abcdef.tmp.md", false},
      {".tessoly-0123456789abcdef.TMP", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(is_save_temporary_name(name), expected) << name;
}

TEST(SaveFile, ReplacesTheWholeContentAndLeavesNoTemporary) {
  TempDir dir;
  auto path = dir.write("a.md", "a much longer old content");
  ASSERT_TRUE(save_file(path.string(), "new").ok());
  EXPECT_EQ(file_contents(path), "new");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.md"});
}

TEST(SaveFile, KeepsThePermissionBits) {
  TempDir dir;
  auto path = dir.write("script.md", "old");
  // Gives 0640, which differs from the 0644 a new file gets under the common umask 022, so a save
  // that ignored the old mode would show.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(save_file(path.string(), "new").ok());
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(SaveFile, AFailedWriteLeavesTheTargetAndNoTemporary) {
  TempDir dir;
  fs::create_directory(dir.path() / "folder.md");
  auto written = save_file((dir.path() / "folder.md").string(), "text");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message_text(), "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder.md"));
  // Covers a refused save: the folder is still the only entry, with no temporary beside it.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"folder.md"});
}

TEST(SaveFile, WritesAFileWhoseNameIsAtTheLengthLimit) {
  TempDir dir;
  // A temporary named after the target with something added would exceed the limit here. The fixed
  // pattern takes 9 + 16 + 4 = 29 bytes, however long the target's name is.
  const std::string name = std::string(252, 'n') + ".md";  // 255 bytes, the most a name may have
  ASSERT_TRUE(save_file((dir.path() / name).string(), "text").ok());
  EXPECT_EQ(file_contents(dir.path() / name), "text");
}

}  // namespace
}  // namespace tessoly
