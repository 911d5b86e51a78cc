/*
 * Checks two constructs that plain runs cannot express: TeX math, which becomes Office Math or
 * falls back to code, and footnotes, whose text lives in a separate part. footnotes_of exports
 * once and returns the body summary together with the notes, so each case can compare the number
 * at the reference with the id of the note. The last test follows what the footnotes part needs
 * around it: relationships, settings and a content type.
 */
#include "ferlune/markdown_to_docx.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/markdown_export.hpp"

namespace ferlune::testing {
namespace {

// `[M:...]` is a formula inside a paragraph and `[MATH:...]` one that stands as a block, so a
// display formula in running text splits its paragraph in two around it. The summary keeps only
// the text of a formula: a fraction of a and b reads ab. TeX that is not converted keeps its
// source as code. Single dollars pair up only within one line, which leaves the two prices as
// text.
TEST(MarkdownToDocx, MathBecomesOfficeMath) {
  const std::vector<BodyCase> cases = {
      {"inline", "Energy $E = mc^2$ here", "[Energy ][M:E=mc2][ here]"},
      {"display", "$$\n\\frac{a}{b}\n$$", "[MATH:ab]"},
      {"display within a paragraph", "before\n$$\nx\n$$\nafter", "[before]\n[MATH:x]\n[after]"},
      {"a thin space keeps its backslash's meaning", "$a\\,b$", "[M:a\u2009b]"},
      {"unconverted TeX shows as code", "$\\begin{matrix}a\\end{matrix}$", "[c:\\begin{matrix}a\\end{matrix}]"},
      {"two dollars are no formula", "$$5 and $$6", "[$$5 and $$6]"},
      {"a price is no formula when the pair spans lines", "costs $5\nor $6", "[costs $5][ ][or $6]"},
      {"in code it stays", "`$x$`", "[c:$x$]"},
      {"underscores inside stay math", "$a_1 * b_2$", "[M:a1∗b2]"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.markdown), c.expected) << c.name;
  // "x2" would read the same in the summary with or without a raised 2, so the superscript element
  // is looked up directly.
  const auto math = export_ok("$x^2$").document.select_node("//m:oMath/m:sSup");
  EXPECT_TRUE(math) << "a superscript as Office Math";
}

struct Footnotes {
  std::string body;
  std::vector<std::string> notes;  // each note's paragraphs, as describe_body gives them
};

// Gives each note as its id, a colon and its paragraphs joined by newlines, in the order of the
// part.
Footnotes footnotes_of(std::string_view markdown) {
  const auto exported = export_ok(markdown);
  Footnotes out{describe_body(exported.document), {}};
  // A document without referenced notes has no such part. That is a valid result with an empty
  // list, so it returns before parse_part is asked for the entry.
  if (!exported.entries.contains("word/footnotes.xml")) return out;
  const auto part = parse_part(exported.entries, "word/footnotes.xml");
  for (const auto& note : part.child("w:footnotes").children("w:footnote")) {
    // Notes with a w:type are Word's separators, not notes of the text, and would add entries no
    // case expects.
    if (note.attribute("w:type")) continue;
    std::string text;
    for (const auto& p : note.children("w:p")) text += (text.empty() ? "" : "\n") + testing::describe_paragraph(p);
    out.notes.push_back(std::to_string(note.attribute("w:id").as_int()) + ": " + text);
  }
  return out;
}

TEST(MarkdownToDocx, FootnotesAreWordFootnotes) {
  struct FootnoteCase {
    const char* name;
    std::string markdown;
    std::string body;
    std::vector<std::string> notes;
  };
  // Ids follow the first reference and not the definitions: in `a[^z] b[^a]` Z is note 1 although
  // A is defined first. Referring to a note again writes its number as raised text, `[^:1]`, and
  // adds no second note. The mark FNM stands only in a note's first paragraph. An undefined label
  // stays as written.
  const std::vector<FootnoteCase> cases = {
      {"one note", "Text[^1].\n\n[^1]: The note.", "[Text][FN1][.]", {"1: FootnoteText [FNM][ ][The note.]"}},
      {"numbered by first reference, named by any label", "a[^z] b[^a]\n\n[^a]: A\n[^z]: Z",
       "[a][FN1][ b][FN2]",
       {"1: FootnoteText [FNM][ ][Z]", "2: FootnoteText [FNM][ ][A]"}},
      {"a second reference shows the number raised", "a[^n] b[^n]\n\n[^n]: N",
       "[a][FN1][ b][^:1]", {"1: FootnoteText [FNM][ ][N]"}},
      {"continued lines and formatting", "x[^1]\n\n[^1]: First *line*\n    second line.\n\n    Second paragraph.",
       "[x][FN1]",
       {"1: FootnoteText [FNM][ ][First ][i:line][ ][second line.]\nFootnoteText [Second paragraph.]"}},
      {"a note never referenced is left out", "x\n\n[^1]: unused", "[x]", {}},
      {"a reference to no note stays text", "x[^2]\n\n[^1]: one", "[x[^2]]", {}},
      {"a definition in a fence is code", "```\n[^1]: code\n```\n\nx[^1]", "CodeBlock [cz20:[^1]: code]\n[x[^1]]", {}},
      {"in a table cell", "| a |\n|---|\n| b[^1] |\n\n[^1]: n", "TABLE 2x1", {"1: FootnoteText [FNM][ ][n]"}},
  };
  for (const auto& c : cases) {
    const Footnotes got = footnotes_of(c.markdown);
    EXPECT_EQ(got.body, c.body) << c.name;
    EXPECT_EQ(got.notes, c.notes) << c.name;
  }
}

// The footnotes part has relationships of its own: a link in a note needs its target there.
TEST(MarkdownToDocx, LinksInFootnotesResolve) {
  // One note holds both kinds of link. The external one has an r:id that is valid only within its
  // own part, so it must resolve in footnotes.xml.rels. The link to the heading has a w:anchor
  // instead, which names the bookmark in the body and needs no relationship.
  const auto exported = export_ok("# Target\n\nx[^1]\n\n[^1]: see [site](https://example.com/) and [up](#target)");
  const auto notes = parse_part(exported.entries, "word/footnotes.xml");
  const auto relationships = parse_part(exported.entries, "word/_rels/footnotes.xml.rels");
  const auto external = notes.select_node("//w:hyperlink[@r:id]").node();
  ASSERT_TRUE(external);
  const auto target = relationships.child("Relationships")
                          .find_child_by_attribute("Relationship", "Id", external.attribute("r:id").value());
  EXPECT_STREQ(target.attribute("Target").value(), "https://example.com/");
  EXPECT_STREQ(notes.select_node("//w:hyperlink[@w:anchor]").node().attribute("w:anchor").value(), "h1_target");
  // The settings must refer to the special note with id -1, which lies outside the ids from 1 up
  // that the cases above expect for written notes.
  const auto settings = parse_part(exported.entries, "word/settings.xml");
  EXPECT_TRUE(settings.select_node("//w:footnotePr/w:footnote[@w:id='-1']"));
  const auto types = parse_part(exported.entries, "[Content_Types].xml");
  EXPECT_TRUE(types.child("Types").find_child_by_attribute("Override", "PartName", "/word/footnotes.xml"));
}

}  // namespace
}  // namespace ferlune::testing
