/*
 * Feeds Markdown strings to prepare_markdown and compares the text, formulas, footnotes and
 * references it gives back with literal expectations. Markers in the prepared text are turned into
 * readable tokens by way of split_markers, so a table row can spell out where each one stands. The
 * table tests pass the row's name to their checks, so a failure says which row broke. The last
 * test goes the other way, from prepared text back to its source through restore_markers.
 */
#include "markdown_prepass.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ferlune {
namespace {

// The prepared text with its markers written as <F0> (formula 0) and <R0> (reference 0).
std::string shown(const PreparedMarkdown& prepared) {
  std::string out;
  for (const TextPiece& piece : split_markers(prepared.text, prepared)) {
    // A piece that is neither text nor a formula is printed as a reference.
    if (piece.kind == TextPiece::Kind::Text) out += piece.text;
    else out += (piece.kind == TextPiece::Kind::Formula ? "<F" : "<R") + std::to_string(piece.index) + ">";
  }
  return out;
}

struct MathCase {
  const char* name;
  std::string markdown;
  std::string text;
  std::vector<std::string> formulas;  // "d:" before a display formula's TeX
};

// Where the preview sees math: the same rules, so that the Word document agrees with it.
TEST(MarkdownPrepass, FormulasAreFoundAsThePreviewFindsThem) {
  // A formula's number is its place in the list: "$a$ and $b$" gives F0 for "a" and F1 for "b".
  // Display TeX loses the blanks and line ends around it, but keeps the line ends inside.
  const std::vector<MathCase> cases = {
      {"inline", "a $x^2$ b", "a <F0> b", {"x^2"}},
      {"two inline", "$a$ and $b$", "<F0> and <F1>", {"a", "b"}},
      {"display on lines of its own", "$$\n E = mc^2 \n$$", "<F0>", {"d:E = mc^2"}},
      {"display over several lines", "$$\na\\\\\nb\n$$", "<F0>", {"d:a\\\\\nb"}},
      {"doubled dollars inline are none", "$$x$$", "$$x$$", {}},
      {"a dollar beside another is none", "$$ $a$", "$$ <F0>", {"a"}},
      {"across a line end is none", "$a\nb$", "$a\nb$", {}},
      {"an empty pair is none", "$$", "$$", {}},
      {"in a code span", "`$x$` $y$", "`$x$` <F0>", {"y"}},
      {"in a fence", "```\n$x$\n```", "```\n$x$\n```", {}},
      {"an unclosed fence hides nothing", "```\n$x$", "```\n<F0>", {"x"}},
      {"a lone backtick hides nothing", "` $x$", "` <F0>", {"x"}},
      {"a backslash stays", "$a\\,b$", "<F0>", {"a\\,b"}},
  };
  for (const auto& c : cases) {
    const PreparedMarkdown prepared = prepare_markdown(c.markdown);
    EXPECT_EQ(shown(prepared), c.text) << c.name;
    std::vector<std::string> formulas;
    for (const Formula& formula : prepared.formulas) formulas.push_back((formula.display ? "d:" : "") + formula.tex);
    EXPECT_EQ(formulas, c.formulas) << c.name;
  }
}

struct FootnoteCase {
  const char* name;
  std::string markdown;
  std::string text;
  std::vector<std::string> definitions;  // "label=content"
  std::vector<std::size_t> references;
};

TEST(MarkdownPrepass, FootnoteDefinitionsAreTakenOutAndReferencesMarked) {
  // A definition leaves a single line end behind, however many lines it took: the four lines of
  // "[^a]: one" with its continuation shrink to one line end before "after". The continuation
  // lines lose their indent in the content.
  const std::vector<FootnoteCase> cases = {
      {"a definition and its reference", "x[^1]\n\n[^1]: note", "x<R0>\n\n\n", {"1=note"}, {0}},
      {"continued by indented lines", "[^a]: one\n    two\n\n    three\nafter", "\nafter",
       {"a=one\ntwo\n\nthree"}, {}},
      {"two in a row", "[^a]: A\n[^b]: B\n", "\n\n", {"a=A", "b=B"}, {}},
      {"the first of a label wins", "[^a]: first\n\n[^a]: second\n\nx[^a]", "\n\n\n\nx<R0>", {"a=first"}, {0}},
      {"inside a paragraph it is text", "line\n[^1]: not a definition", "line\n[^1]: not a definition", {}, {}},
      {"after a heading", "# H\n[^1]: n", "# H\n\n", {"1=n"}, {}},
      {"indented is text", " [^1]: n", " [^1]: n", {}, {}},
      {"in a fence", "```\n[^1]: n\n```", "```\n[^1]: n\n```", {}, {}},
      {"after a fence", "```\nx\n```\n[^1]: n", "```\nx\n```\n\n", {"1=n"}, {}},
      {"a reference to no definition stays", "x[^2]\n\n[^1]: n", "x[^2]\n\n\n", {"1=n"}, {}},
      {"a reference in code stays", "`[^1]`\n\n[^1]: n", "`[^1]`\n\n\n", {"1=n"}, {}},
      {"an empty label is none", "x[^]\n\n[^]: n", "x[^]\n\n[^]: n", {}, {}},
  };
  for (const auto& c : cases) {
    const PreparedMarkdown prepared = prepare_markdown(c.markdown);
    EXPECT_EQ(shown(prepared), c.text) << c.name;
    std::vector<std::string> definitions;
    for (const auto& footnote : prepared.footnotes) definitions.push_back(footnote.label + "=" + footnote.content);
    EXPECT_EQ(definitions, c.definitions) << c.name;
    EXPECT_EQ(prepared.references, c.references) << c.name;
  }
}

TEST(MarkdownPrepass, MarkersGoBackToTheirSource) {
  const PreparedMarkdown prepared = prepare_markdown("a $x$ b[^n]\n\n[^n]: $y$ note");
  // The definition does not come back, only the line end left in its place. The note's own formula
  // is marked inside its content, so that string has to be restored separately.
  EXPECT_EQ(restore_markers(prepared.text, prepared), "a $x$ b[^n]\n\n\n");
  EXPECT_EQ(restore_markers(prepared.footnotes[0].content, prepared), "$y$ note");
  // A marker-like text that names nothing is left as it is.
  const std::string stray = "\xEE\x80\x80" "7" "\xEE\x80\x81";
  // Index 7 is past the two formulas and the one footnote of this input. The literal is split
  // around the digit because a hex escape would otherwise swallow it.
  EXPECT_EQ(restore_markers(stray, prepared), stray);
  // Must stop on failure, as the next line reads element 0.
  ASSERT_EQ(split_markers(stray, prepared).size(), 1u);
  EXPECT_EQ(split_markers(stray, prepared)[0].kind, TextPiece::Kind::Text);
}

}  // namespace
}  // namespace ferlune
