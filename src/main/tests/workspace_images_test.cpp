/*
 * Checks which request paths yield a picture from the open folder and which yield nothing. The
 * files are real ones in a temporary folder, because the decision depends on resolved links and
 * not on the text of the path alone.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "main/workspace_images.hpp"
#include "support/test_app.hpp"

namespace tessoly {
namespace {

using testing::TempDir;

std::string encode(const std::string& path) {
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else {
      // Four bytes hold the percent sign, two hex digits and the closing zero; a space becomes
      // "%20".
      char buffer[4];
      std::snprintf(buffer, sizeof buffer, "%%%02X", c);
      out += buffer;
    }
  }
  return out;
}

TEST(WorkspaceImages, ServesOnlyPicturesInsideTheWorkspace) {
  TempDir root;
  const auto workspace = root.path() / "notes";
  // The outside file exists and has a picture's extension, so its location is the only ground for
  // refusing it, whether it is named directly, through ".." or through the link.
  root.write_all({{"notes/img/a b.png", "PNGDATA"}, {"notes/readme.md", "# text"}, {"outside.png", "SECRET"}});
  std::filesystem::create_symlink(root.path() / "outside.png", workspace / "link.png");
  AppState state;

  EXPECT_FALSE(load_workspace_image(state, encode((workspace / "img/a b.png").string())))
      << "no folder open";
  state.current_folder.set(workspace.string());

  struct Case {
    std::string request;
    bool served;
  };
  // The first two requests differ by one leading slash and reach the same file. A ".." that stays
  // within the folder is served. "%2" is an incomplete escape, and "%00" would put a zero byte
  // into the path.
  const std::vector<Case> cases = {
      {encode((workspace / "img/a b.png").string()), true},
      {"/" + encode((workspace / "img/a b.png").string()), true},
      {encode((workspace / "img/../img/a b.png").string()), true},
      {encode((workspace / "readme.md").string()), false},
      {encode((root.path() / "outside.png").string()), false},
      {encode((workspace / "../outside.png").string()), false},
      {encode((workspace / "link.png").string()), false},
      {encode((workspace / "missing.png").string()), false},
      {"relative/a.png", false},
      {"%2", false},
      {encode(workspace.string()) + "/x%00.png", false},
  };
  for (const auto& c : cases) {
    auto image = load_workspace_image(state, c.request);
    EXPECT_EQ(image.has_value(), c.served) << c.request;
    if (image) {
      EXPECT_EQ(image->mime, "image/png");
      EXPECT_EQ(image->bytes, "PNGDATA");
    }
  }
}

TEST(WorkspaceImages, KnowsPictureTypesByExtension) {
  EXPECT_EQ(image_mime_type("/a/B.JPG"), "image/jpeg");
  EXPECT_EQ(image_mime_type("/a/b.svg"), "image/svg+xml");
  EXPECT_FALSE(image_mime_type("/a/b.html"));
  // A name that is nothing but an extension has no type.
  EXPECT_FALSE(image_mime_type(".png"));
}

}  // namespace
}  // namespace tessoly
