#pragma once
// The Word document as the writer builds it: paragraphs and tables of runs, the pictures and
// link targets they refer to. Turned into the package's parts by docx_package.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tessoly {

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

inline constexpr std::size_t kNoLink = 0;

struct Run {
  enum class Kind { Text, Break, Picture };
  Kind kind = Kind::Text;
  std::string text;            // Kind::Text; tabs become tab elements
  bool bold = false;
  bool italic = false;
  bool strike = false;
  bool code_font = false;      // the code font in the ASCII slot only
  int size_half_points = 0;    // 0: the style's size
  std::string color;           // six hexadecimal digits, or empty
  std::size_t link = kNoLink;  // which link span (1, 2, ...) the run belongs to
  std::size_t picture = 0;     // Kind::Picture: index into DocxDocument::pictures
  std::int64_t width_emu = 0;  // Kind::Picture
  std::int64_t height_emu = 0;
};

struct Paragraph {
  enum class Align { Default, Left, Center, Right };
  std::string style;           // a paragraph style id, or empty
  int indent_twips = 0;        // left indent; 0: none
  bool tight = false;          // no space after (table cells)
  Align align = Align::Default;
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

struct DocxDocument {
  std::vector<Block> body;
  std::vector<DocxPicture> pictures;
  std::vector<std::string> link_targets;  // link span n has target link_targets[n - 1]
};

}  // namespace tessoly
