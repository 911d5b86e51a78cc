/*
 * Checks path handling on text alone: the tests create none of these paths, so each expectation
 * follows from the string itself. Splitting, comparing, taking a path apart and joining are pinned
 * one after another.
 */
#include "services/file_system/path_text.hpp"

#include <gtest/gtest.h>

namespace tessoly {
namespace {

TEST(PathText, SplitsIntoComponentsIgnoringRepeatedSeparatorsAndDots) {
  using Parts = std::vector<std::string_view>;
  EXPECT_EQ(path_components("/ws//notes/./a.md"), (Parts{"/", "ws", "notes", "a.md"}));
  EXPECT_EQ(path_components("/ws/notes/"), (Parts{"/", "ws", "notes"}));
  EXPECT_EQ(path_components("/ws/../x"), (Parts{"/", "ws", "..", "x"})) << "'..' is a name like any other";
  // A leading "." stays a component, while the one in the middle of "/ws//notes/./a.md" is
  // dropped.
  EXPECT_EQ(path_components("./a"), (Parts{".", "a"}));
  EXPECT_EQ(path_components("a/b"), (Parts{"a", "b"}));
  EXPECT_TRUE(same_components("/ws//a.md", "/ws/./a.md"));
  EXPECT_FALSE(same_components("/ws/A.md", "/ws/a.md"));
}

TEST(PathText, FinalNameAndParent) {
  struct Case {
    std::string path;
    std::optional<std::string> name;
    std::optional<std::string> parent;
  };
  // No value and empty text are different answers: "a.md" has a parent that is empty, "/" has
  // none, and "/ws/.." has a parent but no final name.
  const Case cases[] = {
      {"/ws/a.md", "a.md", "/ws"},
      {"/ws/notes/", "notes", "/ws"},
      {"/a", "a", "/"},
      {"/", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"/ws/..", std::nullopt, "/ws"},
      {"a.md", "a.md", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(final_name(c.path), c.name) << c.path;
    EXPECT_EQ(parent_text(c.path), c.parent) << c.path;
  }
}

TEST(PathText, JoinAddsOneSeparatorAndAnAbsoluteNameReplacesTheBase) {
  EXPECT_EQ(join_path("/ws", "a.md"), "/ws/a.md");
  EXPECT_EQ(join_path("/ws/", "a.md"), "/ws/a.md");
  // Joining leaves ".." unresolved.
  EXPECT_EQ(join_path("/ws", "sub/../a.md"), "/ws/sub/../a.md");
  EXPECT_EQ(join_path("/ws", "/etc/passwd"), "/etc/passwd");
}

}  // namespace
}  // namespace tessoly
