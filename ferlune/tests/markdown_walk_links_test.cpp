/*
 * Checks what a Markdown link turns into: a jump to a heading's bookmark, an external hyperlink or
 * plain text. The first two tests read the body summary, where `[L>name:text]` leads to the
 * bookmark shown as `@name` on a heading, `[L:text]` is external and `[text]` is no link. The
 * summary leaves the address out, so the last test takes the link's r:id and finds the entry with
 * that Id in the relationships part.
 */
#include "ferlune/markdown_to_docx.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/markdown_export.hpp"

namespace ferlune::testing {
namespace {

// A bookmark is named after the heading's position and its id, with hyphens as underscores: the
// second "# A" has the id a-1 and becomes h2_a_1. The first case links ahead, so a link cannot
// depend on its heading having been written already. Fragments are percent-decoded before the
// match: `a%2Db` finds a-b, while `caf%C3%A9` finds nothing, because that heading's id is just
// caf.
TEST(MarkdownToDocx, LinksIntoTheDocumentLeadToHeadingBookmarks) {
  const std::vector<BodyCase> cases = {
      {"a link to a later heading", "[go](#getting-started)\n\n## Getting Started",
       "[L>h1_getting_started:go]\nHeading2 @h1_getting_started [Getting Started]"},
      {"a repeated heading takes the next id", "# A\n\n# A\n\n[second](#a-1)",
       "Heading1 @h1_a [A]\nHeading1 @h2_a_1 [A]\n[L>h2_a_1:second]"},
      {"punctuation and code in the heading", "## `make` & run!\n\n[x](#make-run)",
       "Heading2 @h1_make_run [c:make][ & run!]\n[L>h1_make_run:x]"},
      {"a letter outside ASCII leaves the id, as in the preview", "# Café\n\n[x](#caf%C3%A9)\n\n[y](#caf)",
       "Heading1 @h1_caf [Café]\n[x]\n[L>h1_caf:y]"},
      {"an escaped fragment", "# A b\n\n[x](#a%2Db)", "Heading1 @h1_a_b [A b]\n[L>h1_a_b:x]"},
      {"a closing sequence of the heading is no part of its id", "# Title ##\n\n[x](#title)",
       "Heading1 @h1_title [Title]\n[L>h1_title:x]"},
      {"a link to no heading keeps its text", "# A\n\n[x](#b)", "Heading1 @h1_a [A]\n[x]"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.markdown), c.expected) << c.name;
}

// A link the preview would not follow is written as its text: never a hyperlink that runs
// something or opens a local file.
TEST(MarkdownToDocx, LinksThePreviewRefusesStayText) {
  // Capitals, an entity or a tab inside the scheme must not change how it is judged. The last four
  // cases hold the other side of the rule: web, mail and relative links must survive, and a bare
  // address ends before the space that follows it.
  const std::vector<BodyCase> cases = {
      {"script", "[x](javascript:alert(1))", "[x]"},
      {"script in capitals", "[x](JavaScript:alert(1))", "[x]"},
      {"script behind an entity", "[x](&#106;avascript:alert(1))", "[x]"},
      {"script with a tab inside", "[x](<java\tscript:alert(1)>)", "[x]"},
      {"data", "[x](data:text/html,hi)", "[x]"},
      {"file", "[x](file:///etc/passwd)", "[x]"},
      {"web", "[x](https://example.com)", "[L:x]"},
      {"mail", "[x](mailto:a@example.com)", "[L:x]"},
      {"relative", "[x](docs/a.md)", "[L:x]"},
      {"a bare address", "see https://example.com/a now", "[see ][L:https://example.com/a][ now]"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.markdown), c.expected) << c.name;
  // The summary would look the same if the address were still stored in the package, so the
  // relationships are searched too. Entries for the document's own parts carry no External mode
  // and do not match.
  const auto relationships = parse_part(export_ok("[x](javascript:alert(1))").entries, "word/_rels/document.xml.rels");
  EXPECT_FALSE(relationships.child("Relationships").find_child_by_attribute("Relationship", "TargetMode", "External"));
}

// Characters a URI cannot hold are percent-encoded as UTF-8, so é becomes %C3%A9, but an escape
// already present is not encoded again. A percent sign that starts no escape becomes %25, and a
// second # becomes %23, since only the first opens the fragment. Mail autolinks gain their mailto:
// scheme.
TEST(MarkdownToDocx, LinkTargetsAreExternalRelationships) {
  struct LinkCase {
    std::string markdown;
    std::string target;
  };
  const std::vector<LinkCase> cases = {
      {"[t](https://example.com/a?b=1&amp;c=2)", "https://example.com/a?b=1&c=2"},
      {"[t](<https://example.com/a b>)", "https://example.com/a%20b"},
      {"[t](https://example.com/é)", "https://example.com/%C3%A9"},
      {"[t](https://example.com/{x}|^`)", "https://example.com/%7Bx%7D%7C%5E%60"},
      {"[t](https://example.com/100%)", "https://example.com/100%25"},
      {"[t](https://example.com/%C3%A9)", "https://example.com/%C3%A9"},
      {"[t](https://example.com/a#b#c)", "https://example.com/a#b%23c"},
      {"<https://example.com/auto>", "https://example.com/auto"},
      {"<someone@example.com>", "mailto:someone@example.com"},
      {"[t](docs/page.md)", "docs/page.md"},
  };
  for (const auto& c : cases) {
    const auto exported = export_ok(c.markdown);
    const auto relationships = parse_part(exported.entries, "word/_rels/document.xml.rels");
    // Each case is a single paragraph with the link directly in it, so a fixed path reaches it.
    // Without a link the id would be empty and the lookup below would mean nothing, hence the
    // fatal check.
    const auto link = exported.document.child("w:document").child("w:body").child("w:p").child("w:hyperlink");
    ASSERT_TRUE(link) << c.markdown;
    const std::string id = link.attribute("r:id").value();
    const auto relationship =
        relationships.child("Relationships").find_child_by_attribute("Relationship", "Id", id.c_str());
    EXPECT_EQ(std::string(relationship.attribute("Target").value()), c.target) << c.markdown;
    EXPECT_STREQ(relationship.attribute("TargetMode").value(), "External") << c.markdown;
    EXPECT_STREQ(link.child("w:r").child("w:rPr").child("w:rStyle").attribute("w:val").value(), "Hyperlink");
  }
}

}  // namespace
}  // namespace ferlune::testing
