/*
 * Feeds HTML blocks to the text extractor and compares the resulting list, one string per
 * paragraph.
 */
#include "html_block_text.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ferlune {
namespace {

struct HtmlCase {
  const char* name;
  const char* html;
  std::vector<std::string> paragraphs;
};

TEST(HtmlBlockText, TheWordsOfABlockInTheirParagraphs) {
  // A line break stays inside its paragraph as "\n", whereas source newlines collapse to a space.
  // Decoded references are text: "&lt;tag&gt;" survives as "<tag>" and is not dropped as markup.
  const std::vector<HtmlCase> cases = {
      {"a paragraph", "<p align=\"center\">Hello <b>world</b></p>", {"Hello world"}},
      {"block tags part paragraphs", "<div>one</div>\n<div>two</div>", {"one", "two"}},
      {"a line break", "<p>a<br>b</p>", {"a\nb"}},
      {"references decoded", "<p>&lt;tag&gt; &amp; &copy;</p>", {"<tag> & ©"}},
      {"comments, scripts and styles dropped", "<!-- c --><script>x()</script><style>p{}</style><p>kept</p>", {"kept"}},
      {"a picture alone says nothing", "<img src=\"a.png\" align=\"right\">", {}},
      {"white space collapsed", "<p>\n  a\n   b  </p>", {"a b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(html_block_paragraphs(c.html), c.paragraphs) << c.name;
}

}  // namespace
}  // namespace ferlune
