#include "services/file_system/workspace_guard.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_app.hpp"

namespace tessoly {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A workspace "ws" beside an outside folder "outside", with links of every kind.
class WorkspaceGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root.write_all({
        {"ws/notes/a.md", "a"},
        {"ws/top.md", "top"},
        {"outside/secret.md", "secret"},
        {"outside/deeper/secret.md", "secret"},
        {"ws/notes/sub/b.md", "b"},
    });
    fs::create_symlink(root.path() / "outside", ws() + "/link-out");
    fs::create_symlink(root.path() / "outside/secret.md", ws() + "/secret-link.md");
    fs::create_symlink(root.path() / "ws/notes", ws() + "/link-in");
    fs::create_symlink(root.path() / "outside/new.md", ws() + "/dangling-out.md");
    fs::create_symlink("notes/future.md", ws() + "/dangling-in.md");
  }
  std::string ws() const { return (root.path() / "ws").string(); }
  std::string outside() const { return (root.path() / "outside").string(); }

  TempDir root;
};

TEST_F(WorkspaceGuardTest, PlacesPathsInsideOrOutside) {
  struct Case {
    std::string path;
    bool inside;
  };
  const Case cases[] = {
      {ws(), true},                                 // the workspace itself
      {ws() + "/", true},                           // written with a trailing "/"
      {ws() + "/notes/a.md", true},
      {ws() + "//notes/./a.md", true},
      {ws() + "/notes/new.md", true},               // missing file in an existing folder
      {ws() + "/missing/new.md", false},            // missing folder: nothing canonicalises
      {ws() + "/../outside/secret.md", false},      // ".." leads out
      {ws() + "/notes/../top.md", true},
      {ws() + "/missing/../top.md", false},
      {outside() + "/secret.md", false},
      {ws() + "/link-out/secret.md", false},        // through a link to a folder outside
      {ws() + "/link-out/new.md", false},
      {ws() + "/link-out/deeper/secret.md", false},  // in a folder below such a link
      {ws() + "/link-in/sub/b.md", true},
      {ws() + "/secret-link.md", false},            // a link to a file outside
      {ws() + "/link-in/a.md", true},               // a link that stays inside
      {ws() + "/dangling-out.md", false},           // a write through it would land outside
      {ws() + "/dangling-in.md", true},
      {ws() + "x/a.md", false},                     // a sibling sharing the name's prefix
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ensure_in_workspace(c.path, ws()), c.inside) << c.path;
  }
  // One guard asked of every path in turn, as search and link repair ask, remembering folders.
  WorkspaceGuard guard(ws());
  for (const auto& c : cases) {
    EXPECT_EQ(guard.contains(c.path), c.inside) << c.path << " after the folders before it";
  }
}

TEST_F(WorkspaceGuardTest, ChecksFolderThenAbsolutenessThenContainment) {
  EXPECT_EQ(validate_workspace_path("notes/a.md", std::nullopt).error(), AppError::no_folder_open());
  EXPECT_EQ(validate_workspace_path("notes/a.md", ws()).error(), AppError::path_not_absolute());
  EXPECT_EQ(validate_workspace_path(outside() + "/secret.md", ws()).error(), AppError::path_outside_workspace());
  EXPECT_TRUE(validate_workspace_path(ws() + "/top.md", ws()).ok());
}

TEST_F(WorkspaceGuardTest, ResolvesWhereAWriteWouldLand) {
  EXPECT_EQ(resolve_path_target(ws() + "/link-in/a.md"), ws() + "/notes/a.md");
  EXPECT_EQ(resolve_path_target(ws() + "/dangling-in.md"), ws() + "/notes/future.md");
  EXPECT_EQ(resolve_path_target(ws() + "/dangling-out.md"), outside() + "/new.md");
  EXPECT_EQ(resolve_path_target(ws() + "/missing/x.md"), std::nullopt);
}

TEST_F(WorkspaceGuardTest, ALinkCycleIsOutside) {
  fs::create_symlink(ws() + "/loop-b", ws() + "/loop-a");
  fs::create_symlink(ws() + "/loop-a", ws() + "/loop-b");
  EXPECT_FALSE(ensure_in_workspace(ws() + "/loop-a", ws()));
}

}  // namespace
}  // namespace tessoly
