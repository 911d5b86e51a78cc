#pragma once
// The Word document as the writer builds it: paragraphs and tables of runs, the pictures, links,
// lists and footnotes they refer to. Turned into the package's parts by docx_parts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ferlune {

// Page geometry: A4 portrait with the margins below, in twips.
inline constexpr int kPageWidthTwips = 11906;
inline constexpr int kPageHeightTwips = 16838;
inline constexpr int kMarginTopTwips = 1985;
inline constexpr int kMarginSideTwips = 1701;  // left, right and bottom
inline constexpr int kHeaderTwips = 851;
inline constexpr int kFooterTwips = 992;
inline constexpr int kTextWidthTwips = kPageWidthTwips - 2 * kMarginSideTwips;  // 8,504
inline constexpr std::int64_t kEmuPerTwip = 635;
inline constexpr std::int64_t kTextWidthEmu = kTextWidthTwips * kEmuPerTwip;

// Word keeps nine list levels; deeper lists stay on the last one.
inline constexpr unsigned kListLevels = 9;
inline constexpr int kListIndentTwips = 720;   // per level
inline constexpr int kListHangingTwips = 360;  // where the item's text starts after its marker

inline constexpr std::size_t kNoLink = 0;

struct Run {
  enum class Kind { Text, Break, Picture, FootnoteReference, FootnoteMark, Math };
  enum class Baseline { Normal, Superscript, Subscript };
  Kind kind = Kind::Text;
  std::string text;            // Kind::Text (tabs become tab elements); Kind::Math: Office Math markup
  bool bold = false;
  bool italic = false;
  bool strike = false;
  bool code_font = false;      // the code font in the ASCII slot only
  Baseline baseline = Baseline::Normal;
  int size_half_points = 0;    // 0: the style's size
  std::string color;           // six hexadecimal digits, or empty
  std::string fill;            // shading behind the run, six hexadecimal digits, or empty
  std::size_t link = kNoLink;  // which link (1, 2, ...) of DocxDocument::links the run belongs to
  std::size_t picture = 0;     // Kind::Picture: index into DocxDocument::pictures
  std::int64_t width_emu = 0;  // Kind::Picture
  std::int64_t height_emu = 0;
  std::size_t footnote = 0;    // Kind::FootnoteReference: the footnote's id (1, 2, ...)
};

// A paragraph's place in a Word list: which numbering instance and which of its levels.
struct ListMembership {
  std::size_t instance = 0;  // index into DocxDocument::lists
  unsigned level = 0;
};

struct Paragraph {
  enum class Align { Default, Left, Center, Right };
  std::string style;           // a paragraph style id, or empty
  int indent_twips = 0;        // left indent; 0: none
  int hanging_twips = 0;       // first line starts this much left of the indent
  bool tight = false;          // no space after (table cells)
  Align align = Align::Default;
  std::optional<ListMembership> list;
  std::string border_color;    // a bar on the left (block quotes and alerts), or empty
  std::string fill;            // shading of the whole paragraph, or empty
  std::string bookmark;        // a bookmark around the paragraph (headings), or empty
  bool math_block = false;     // holds one Math run, shown as a display formula
  std::vector<Run> runs;
};

struct TableCell {
  std::vector<Paragraph> paragraphs;
};

struct TableRow {
  bool header = false;
  std::vector<TableCell> cells;
};

struct Table {
  std::size_t columns = 0;
  std::vector<TableRow> rows;
};

using Block = std::variant<Paragraph, Table>;

struct DocxPicture {
  std::string png;  // the picture part's bytes
};

// A hyperlink: to a web address or file (external) or to a bookmark of the document.
struct DocxLink {
  std::string target;
  bool internal = false;
};

// One numbering instance: a list of its own, counted from `start` at `level`.
struct ListInstance {
  enum class Kind { Bullet, Ordered, Task };
  Kind kind = Kind::Bullet;
  char delimiter = '.';  // ordered lists: "." or ")"
  unsigned level = 0;
  std::uint64_t start = 1;
};

// A footnote's content; its id is its position in DocxDocument::footnotes plus one.
struct Footnote {
  std::vector<Block> blocks;
};

struct DocxDocument {
  std::vector<Block> body;
  std::vector<DocxPicture> pictures;
  std::vector<DocxLink> links;       // link n is links[n - 1]
  std::vector<ListInstance> lists;
  std::vector<Footnote> footnotes;
};

}  // namespace ferlune
