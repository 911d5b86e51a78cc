/*
 * Compares the converter's output with complete Office Math strings, then checks the formulas it
 * must refuse. The comparison is exact, so element order, attributes and the way characters are
 * grouped into runs all count.
 */
#include "tex_to_omml.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ferlune {
namespace {

struct TexCase {
  const char* tex;
  std::string omml;
};

// Builds one expected math run; an empty style leaves out the m:rPr element. The text goes in as
// it is, so a case with a special character passes it escaped, as in "a&lt;b".
std::string r(std::string_view text, std::string_view style = "") {
  std::string out = "<m:r>";
  if (!style.empty()) out += "<m:rPr><m:sty m:val=\"" + std::string(style) + "\"/></m:rPr>";
  return out + "<m:t xml:space=\"preserve\">" + std::string(text) + "</m:t></m:r>";
}

TEST(TexToOmml, CommonFormulasBecomeOfficeMath) {
  // Neighbouring plain characters share a run and source blanks vanish, but a script takes only
  // the character before it: "E = mc^2" gives the run "E=m", then a superscript with base "c".
  const std::vector<TexCase> cases = {
      {"E = mc^2", r("E=m") + "<m:sSup><m:e>" + r("c") + "</m:e><m:sup>" + r("2") + "</m:sup></m:sSup>"},
      {"x_{i+1}", "<m:sSub><m:e>" + r("x") + "</m:e><m:sub>" + r("i+1") + "</m:sub></m:sSub>"},
      {"x_i^2", "<m:sSubSup><m:e>" + r("x") + "</m:e><m:sub>" + r("i") + "</m:sub><m:sup>" + r("2") + "</m:sup></m:sSubSup>"},
      {"\\frac{a}{b}", "<m:f><m:num>" + r("a") + "</m:num><m:den>" + r("b") + "</m:den></m:f>"},
      {"\\sqrt{2}", "<m:rad><m:radPr><m:degHide m:val=\"1\"/></m:radPr><m:deg></m:deg><m:e>" + r("2") + "</m:e></m:rad>"},
      {"\\sqrt[3]{x}", "<m:rad><m:deg>" + r("3") + "</m:deg><m:e>" + r("x") + "</m:e></m:rad>"},
      {"\\alpha \\le \\beta", r("α≤β")},
      {"a - b", r("a−b")},
      {"a\\,b\\quad c", r("a\u2009b\u2003c")},
      {"\\sin x", r("sin", "p") + r("x")},
      {"\\text{if } x", r("if ", "p") + r("x")},
      {"\\mathbf{v}", r("v", "b")},
      {"\\mathbb{R}", r("ℝ", "p")},
      {"\\hat{x}", "<m:acc><m:accPr><m:chr m:val=\"\u0302\"/></m:accPr><m:e>" + r("x") + "</m:e></m:acc>"},
      {"\\left( x \\right)", "<m:d><m:dPr><m:begChr m:val=\"(\"/><m:endChr m:val=\")\"/></m:dPr><m:e>" + r("x") + "</m:e></m:d>"},
      {"\\sum_{i=1}^{n} i",
       "<m:nary><m:naryPr><m:chr m:val=\"∑\"/><m:limLoc m:val=\"undOvr\"/></m:naryPr><m:sub>" + r("i=1") +
           "</m:sub><m:sup>" + r("n") + "</m:sup><m:e>" + r("i") + "</m:e></m:nary>"},
      {"\\int f", "<m:nary><m:naryPr><m:chr m:val=\"∫\"/><m:limLoc m:val=\"subSup\"/><m:subHide m:val=\"1\"/>"
                  "<m:supHide m:val=\"1\"/></m:naryPr><m:sub></m:sub><m:sup></m:sup><m:e>" + r("f") + "</m:e></m:nary>"},
      {"\\lim_{x \\to 0} f", "<m:limLow><m:e>" + r("lim", "p") + "</m:e><m:lim>" + r("x→0") + "</m:lim></m:limLow>" + r("f")},
      {"a < b", r("a&lt;b")},
      {"f'", "<m:sSup><m:e>" + r("f") + "</m:e><m:sup>" + r("′") + "</m:sup></m:sSup>"},
  };
  for (const auto& c : cases) {
    const auto omml = tex_to_omml(c.tex);
    // Stops at the first refused formula, since the next line reads the value.
    ASSERT_TRUE(omml) << c.tex;
    EXPECT_EQ(*omml, c.omml) << c.tex;
  }
}

// Anything else keeps its source: better the TeX than a wrong formula.
TEST(TexToOmml, WhatItCannotConvertIsRefused) {
  // The braces of the last entry are balanced, so it is the depth of 100 that gets it refused.
  const std::vector<std::string> refused = {
      "\\begin{pmatrix} a & b \\end{pmatrix}", "a \\\\ b", "\\unknowncommand x", "{a", "a}", "x^", "x^1^2",
      "\\frac{a}", "\\left( x", "\\sqrt[3 x", "#1", std::string(100, '{') + "x" + std::string(100, '}'),
  };
  for (const auto& tex : refused) EXPECT_FALSE(tex_to_omml(tex)) << tex;
}

}  // namespace
}  // namespace ferlune
