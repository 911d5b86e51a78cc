#pragma once
// What the preview reads in Markdown that the parser of the Word writer does not: TeX math
// and footnotes. Found first, the way the preview finds them, and handed to the parser as
// markers it passes through as text.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ferlune {

struct Formula {
  std::string tex;     // without its dollar signs; a display formula trimmed
  bool display = false;
  std::string source;  // as written, dollar signs included
};

struct FootnoteDefinition {
  std::string label;
  std::string content;  // Markdown, its continuation indent removed, markers in place
};

// The Markdown the parser reads: footnote definitions taken out (the parser would read them as
// link definitions), each formula and each reference to a defined footnote replaced by a marker.
struct PreparedMarkdown {
  std::string text;
  std::vector<Formula> formulas;
  std::vector<FootnoteDefinition> footnotes;  // in the order written; the first of a label wins
  std::vector<std::size_t> references;        // reference marker n names footnotes[references[n]]
};

PreparedMarkdown prepare_markdown(std::string_view markdown);

// A piece of parsed text: plain text, or what a marker stands for.
struct TextPiece {
  enum class Kind { Text, Formula, FootnoteReference };
  Kind kind = Kind::Text;
  std::string_view text;  // Kind::Text
  std::size_t index = 0;  // Kind::Formula: into formulas; Kind::FootnoteReference: into references
};

// `text` cut at its markers; a marker that names nothing of `prepared` stays text.
std::vector<TextPiece> split_markers(std::string_view text, const PreparedMarkdown& prepared);

// `text` with every marker written back as the source it stands for (for code, where the
// markers were never meant to be).
std::string restore_markers(std::string_view text, const PreparedMarkdown& prepared);

}  // namespace ferlune
