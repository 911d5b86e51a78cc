/*
 * Writes a document's blocks as WordprocessingML elements under a given pugixml node. Blocks go to
 * the paragraph or the table writer, and table cells come back through the paragraph writer, which
 * writes properties first and then runs, pictures and formulas. The writer's counters for
 * bookmarks and drawings run on across calls, so one writer does not repeat an id. Relationship
 * ids are computed from positions, pictures first and links after them, so the package's
 * relationship list must follow the same numbering. Children are appended in the order the schema
 * prescribes, and moving a step can make the file invalid.
 */
#include "docx_blocks_xml.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "docx_numbering.hpp"
#include "docx_styles.hpp"
#include "docx_xml.hpp"

namespace ferlune {
namespace {

constexpr const char* kCodeFont = "Consolas";
constexpr const char* kTableBorderSize = "4";   // eighths of a point
constexpr const char* kBarSize = "24";          // a 3-point bar, the preview's 3 pixels
constexpr const char* kBarSpace = "8";          // points between the bar and the text
constexpr const char* kHeaderCellFill = "F3F2EF";

// Default maps to left as well, though write_paragraph_properties leaves the alignment out in that
// case.
const char* alignment_value(Paragraph::Align align) {
  switch (align) {
    case Paragraph::Align::Center: return "center";
    case Paragraph::Align::Right: return "right";
    default: return "left";
  }
}

// The pattern "clear" draws nothing over the background, so only the fill colour shows.
void write_shading(pugi::xml_node properties, const std::string& fill) {
  auto shading = child_with(properties, "w:shd", "w:val", "clear");
  shading.append_attribute("w:color") = "auto";
  shading.append_attribute("w:fill") = fill.c_str();
}

// Tabs are elements of their own; every text keeps its blanks.
void write_text(pugi::xml_node r, std::string_view text) {
  std::size_t begin = 0;
  while (true) {
    const std::size_t tab = text.find('\t', begin);
    const std::string_view piece = text.substr(begin, tab == std::string_view::npos ? std::string_view::npos : tab - begin);
    // An empty piece before a tab is dropped, but a wholly empty text still gets one empty w:t.
    // "a\tb" becomes text, tab, text.
    if (!piece.empty() || tab == std::string_view::npos) {
      auto t = child_with(r, "w:t", "xml:space", "preserve");
      // The piece is a view into a longer text with no terminator of its own, so it is copied
      // before its C string is taken.
      t.text().set(std::string(piece).c_str());
    }
    if (tab == std::string_view::npos) break;
    r.append_child("w:tab");
    begin = tab + 1;
    // A tab at the very end would otherwise be followed by an empty text element.
    if (begin == text.size()) break;
  }
}

// Office Math made by tex_to_omml, parsed into `parent`.
void append_math(pugi::xml_node parent, const std::string& omml) {
  auto math = parent.append_child("m:oMath");
  // append_buffer parses the fragment and adds its nodes below math. The text must therefore hold
  // the formula's content without an m:oMath of its own, or the element would be nested twice.
  math.append_buffer(omml.data(), omml.size());
}

void write_run_properties(pugi::xml_node r, const Run& run, bool in_link) {
  const bool footnote = run.kind == Run::Kind::FootnoteReference || run.kind == Run::Kind::FootnoteMark;
  // This has to name every condition that writes something below; a property missing here would be
  // lost on runs that have nothing else set.
  const bool any = in_link || footnote || run.code_font || run.bold || run.italic || run.strike || !run.color.empty() ||
                   run.size_half_points > 0 || !run.fill.empty() || run.baseline != Run::Baseline::Normal;
  if (!any) return;
  auto properties = r.append_child("w:rPr");
  // A run can carry one character style, so a footnote mark inside a link takes the footnote
  // style.
  if (footnote) child_with(properties, "w:rStyle", "w:val", kFootnoteReferenceStyle);
  else if (in_link) child_with(properties, "w:rStyle", "w:val", kHyperlinkStyle);
  if (run.code_font) child_with(properties, "w:rFonts", "w:ascii", kCodeFont);
  // The elements ending in Cs repeat the setting for complex scripts such as Arabic, which ignore
  // the plain ones.
  if (run.bold) {
    properties.append_child("w:b");
    properties.append_child("w:bCs");
  }
  if (run.italic) {
    properties.append_child("w:i");
    properties.append_child("w:iCs");
  }
  if (run.strike) properties.append_child("w:strike");
  if (!run.color.empty()) child_with(properties, "w:color", "w:val", run.color.c_str());
  if (run.size_half_points > 0) {
    // Sizes are in half points: 22 means 11 points.
    const std::string size = std::to_string(run.size_half_points);
    child_with(properties, "w:sz", "w:val", size.c_str());
    child_with(properties, "w:szCs", "w:val", size.c_str());
  }
  if (!run.fill.empty()) write_shading(properties, run.fill);
  // Footnote marks leave their position to the character style, even when the run has a baseline
  // of its own.
  if (run.baseline != Run::Baseline::Normal && !footnote) {
    child_with(properties, "w:vertAlign", "w:val",
               run.baseline == Run::Baseline::Superscript ? "superscript" : "subscript");
  }
}

}  // namespace

std::string relationship_id(std::size_t number) { return fmt::format("rId{}", number); }

// Pictures count from zero and part names from one: picture 0 is image1.png.
std::string picture_part_name(std::size_t picture) { return fmt::format("image{}.png", picture + 1); }

// Links count from one and follow the pictures. With three pictures, link 1 gets the number
// kFirstPictureRelationship + 3. Passing 0 would give the last picture's number. Internal links
// use no relationship but still take up a number.
std::size_t link_relationship(const DocxDocument& document, std::size_t link) {
  return kFirstPictureRelationship + document.pictures.size() + link - 1;
}

void BlocksWriter::write(pugi::xml_node parent, const std::vector<Block>& blocks) {
  for (const Block& block : blocks) {
    if (const auto* paragraph = std::get_if<Paragraph>(&block)) write_paragraph(parent, *paragraph);
    else write_table(parent, std::get<Table>(block));
  }
}

void BlocksWriter::write_paragraph(pugi::xml_node parent, const Paragraph& paragraph) {
  auto p = parent.append_child("w:p");
  write_paragraph_properties(p, paragraph);
  // Ids start at 1, so 0 can stand for no bookmark. The start and end elements need the same id to
  // form a pair.
  const std::size_t bookmark = paragraph.bookmark.empty() ? 0 : ++bookmarks_;
  if (bookmark) {
    auto start = child_with(p, "w:bookmarkStart", "w:id", std::to_string(bookmark).c_str());
    start.append_attribute("w:name") = paragraph.bookmark.c_str();
  }
  // The display form is used only when the formula is the paragraph's sole run; beside other runs
  // it is written inline by write_runs.
  if (paragraph.math_block && paragraph.runs.size() == 1 && paragraph.runs.front().kind == Run::Kind::Math) {
    append_math(p.append_child("m:oMathPara"), paragraph.runs.front().text);
  } else {
    write_runs(p, paragraph);
  }
  if (bookmark) child_with(p, "w:bookmarkEnd", "w:id", std::to_string(bookmark).c_str());
}

// In the schema's order: style, numbering, borders, shading, spacing, indent, alignment.
void BlocksWriter::write_paragraph_properties(pugi::xml_node p, const Paragraph& paragraph) {
  // Keeps empty w:pPr elements out. The hanging indent is not listed because it is written only
  // together with a left indent, so on its own it has no effect.
  const bool any = !paragraph.style.empty() || paragraph.list || !paragraph.border_color.empty() ||
                   !paragraph.fill.empty() || paragraph.tight || paragraph.indent_twips > 0 ||
                   paragraph.align != Paragraph::Align::Default;
  if (!any) return;
  auto properties = p.append_child("w:pPr");
  if (!paragraph.style.empty()) child_with(properties, "w:pStyle", "w:val", paragraph.style.c_str());
  if (paragraph.list) {
    auto numbering = properties.append_child("w:numPr");
    child_with(numbering, "w:ilvl", "w:val", std::to_string(paragraph.list->level).c_str());
    child_with(numbering, "w:numId", "w:val", std::to_string(numbering_id(paragraph.list->instance)).c_str());
  }
  if (!paragraph.border_color.empty()) {
    auto bar = child_with(properties.append_child("w:pBdr"), "w:left", "w:val", "single");
    bar.append_attribute("w:sz") = kBarSize;
    bar.append_attribute("w:space") = kBarSpace;
    bar.append_attribute("w:color") = paragraph.border_color.c_str();
  }
  if (!paragraph.fill.empty()) write_shading(properties, paragraph.fill);
  // Removes the gap below the paragraph, overriding what its style sets.
  if (paragraph.tight) child_with(properties, "w:spacing", "w:after", "0");
  if (paragraph.indent_twips > 0) {
    // Twips are twentieths of a point, so 720 is half an inch.
    auto indent = child_with(properties, "w:ind", "w:left", std::to_string(paragraph.indent_twips).c_str());
    if (paragraph.hanging_twips > 0) indent.append_attribute("w:hanging") = paragraph.hanging_twips;
  }
  if (paragraph.align != Paragraph::Align::Default) child_with(properties, "w:jc", "w:val", alignment_value(paragraph.align));
}

const DocxLink* BlocksWriter::link_of(const Run& run) const {
  // Link numbers start at one. A run without a link, with a number past the list or with an empty
  // target gets null and is written as ordinary text. write_runs and write_run both ask here, so
  // hyperlink element and link style agree.
  if (run.link == kNoLink || run.link > document_.links.size()) return nullptr;
  const DocxLink& link = document_.links[run.link - 1];
  return link.target.empty() ? nullptr : &link;  // an internal link to no heading
}

// Runs of one link go into one hyperlink element; formulas sit beside runs.
void BlocksWriter::write_runs(pugi::xml_node p, const Paragraph& paragraph) {
  pugi::xml_node hyperlink;
  std::size_t open_link = kNoLink;
  for (const Run& run : paragraph.runs) {
    // A formula counts as having no link, so it ends the open hyperlink. Linked text on both sides
    // of it goes into two elements with the same target.
    const DocxLink* link = run.kind == Run::Kind::Math ? nullptr : link_of(run);
    const std::size_t wanted = link ? run.link : kNoLink;
    // A new element starts only where the link changes: runs with links 1, 1, none, 1 give one
    // hyperlink with two runs, a plain run and a second hyperlink.
    if (wanted != open_link) {
      open_link = wanted;
      hyperlink = pugi::xml_node();
      // An internal target is the name of a bookmark in this document, while an external one is
      // reached through the relationship list.
      if (link && link->internal) hyperlink = child_with(p, "w:hyperlink", "w:anchor", link->target.c_str());
      else if (link) hyperlink = child_with(p, "w:hyperlink", "r:id", relationship_id(link_relationship(document_, run.link)).c_str());
    }
    pugi::xml_node parent = open_link == kNoLink ? p : hyperlink;
    if (run.kind == Run::Kind::Math) append_math(parent, run.text);
    else write_run(parent, run);
  }
}

void BlocksWriter::write_run(pugi::xml_node parent, const Run& run) {
  auto r = parent.append_child("w:r");
  write_run_properties(r, run, link_of(run) != nullptr);
  // write_runs sends formulas to append_math, so they do not come here from it; the Math case
  // would write the formula's text literally.
  switch (run.kind) {
    case Run::Kind::Break: child_with(r, "w:br", "w:type", "textWrapping"); break;
    case Run::Kind::Picture: write_picture(r, run); break;
    case Run::Kind::FootnoteReference:
      child_with(r, "w:footnoteReference", "w:id", std::to_string(run.footnote).c_str());
      break;
    case Run::Kind::FootnoteMark: r.append_child("w:footnoteRef"); break;
    case Run::Kind::Text:
    case Run::Kind::Math: write_text(r, run.text); break;
  }
}

void BlocksWriter::write_picture(pugi::xml_node r, const Run& run) {
  // One number serves as the id of both the drawing and the picture inside it. It counts
  // placements, so a picture used twice gets two ids but the same image part.
  const std::size_t id = ++drawings_;
  // EMU are 914,400 to the inch, or 9,525 per CSS pixel at 96 to the inch: a width of 800 pixels
  // is 7,620,000. The same size is written twice, as the room kept in the line and as the size of
  // the shape.
  const std::string cx = std::to_string(run.width_emu);
  const std::string cy = std::to_string(run.height_emu);
  const std::string name = fmt::format("Picture {}", id);
  auto inline_drawing = r.append_child("w:drawing").append_child("wp:inline");
  for (const char* side : {"distT", "distB", "distL", "distR"}) inline_drawing.append_attribute(side) = "0";
  auto extent = inline_drawing.append_child("wp:extent");
  extent.append_attribute("cx") = cx.c_str();
  extent.append_attribute("cy") = cy.c_str();
  auto effect = inline_drawing.append_child("wp:effectExtent");
  for (const char* side : {"l", "t", "r", "b"}) effect.append_attribute(side) = "0";
  auto properties = inline_drawing.append_child("wp:docPr");
  properties.append_attribute("id") = static_cast<unsigned long long>(id);
  properties.append_attribute("name") = name.c_str();
  child_with(inline_drawing.append_child("wp:cNvGraphicFramePr"), "a:graphicFrameLocks", "noChangeAspect", "1");
  auto data = child_with(inline_drawing.append_child("a:graphic"), "a:graphicData", "uri", kPictureNamespace);
  auto picture = data.append_child("pic:pic");
  auto names = picture.append_child("pic:nvPicPr");
  auto picture_properties = names.append_child("pic:cNvPr");
  picture_properties.append_attribute("id") = static_cast<unsigned long long>(id);
  picture_properties.append_attribute("name") = picture_part_name(run.picture).c_str();
  names.append_child("pic:cNvPicPr");
  auto fill = picture.append_child("pic:blipFill");
  // run.picture must be a valid position in the document's pictures; a larger one would land on a
  // link's relationship.
  child_with(fill, "a:blip", "r:embed", relationship_id(kFirstPictureRelationship + run.picture).c_str());
  // Stretching over the whole rectangle scales the image to the shape's size, whatever its pixel
  // dimensions.
  fill.append_child("a:stretch").append_child("a:fillRect");
  auto shape = picture.append_child("pic:spPr");
  auto transform = shape.append_child("a:xfrm");
  auto offset = transform.append_child("a:off");
  offset.append_attribute("x") = "0";
  offset.append_attribute("y") = "0";
  auto size = transform.append_child("a:ext");
  size.append_attribute("cx") = cx.c_str();
  size.append_attribute("cy") = cy.c_str();
  child_with(shape, "a:prstGeom", "prst", "rect").append_child("a:avLst");
}

namespace {

// Equal columns summing to the text width; the last takes the remainder.
std::vector<int> column_widths(std::size_t columns) {
  // Returning early avoids a division by zero and a call of back() on an empty vector.
  if (columns == 0) return {};
  const int each = std::max(1, kTextWidthTwips / static_cast<int>(columns));
  std::vector<int> widths(columns, each);
  // With a width of 9000 and 7 columns, six get 1285 and the last gets 1290. The lower bound of 1
  // matters only with more columns than twips, and then the sum exceeds the text width.
  widths.back() = std::max(1, kTextWidthTwips - each * static_cast<int>(columns - 1));
  return widths;
}

void write_table_properties(pugi::xml_node tbl) {
  auto properties = tbl.append_child("w:tblPr");
  auto width = child_with(properties, "w:tblW", "w:w", std::to_string(kTextWidthTwips).c_str());
  width.append_attribute("w:type") = "dxa";
  auto borders = properties.append_child("w:tblBorders");
  for (const char* side : {"w:top", "w:left", "w:bottom", "w:right", "w:insideH", "w:insideV"}) {
    auto border = child_with(borders, side, "w:val", "single");
    border.append_attribute("w:sz") = kTableBorderSize;
    border.append_attribute("w:space") = "0";
    border.append_attribute("w:color") = "auto";
  }
  // The fixed layout makes Word keep the given widths instead of fitting columns to their content.
  child_with(properties, "w:tblLayout", "w:type", "fixed");
}

}  // namespace

void BlocksWriter::write_table(pugi::xml_node parent, const Table& table) {
  auto tbl = parent.append_child("w:tbl");
  write_table_properties(tbl);
  // Each cell reads its width by position, so no row may have more cells than table.columns. A
  // shorter row simply gets fewer cells.
  const std::vector<int> widths = column_widths(table.columns);
  auto grid = tbl.append_child("w:tblGrid");
  for (int column : widths) child_with(grid, "w:gridCol", "w:w", std::to_string(column).c_str());
  for (const TableRow& row : table.rows) {
    auto tr = tbl.append_child("w:tr");
    // Marks the row to be repeated at the top of each page the table continues on.
    if (row.header) tr.append_child("w:trPr").append_child("w:tblHeader");
    for (std::size_t column = 0; column < row.cells.size(); ++column) {
      auto tc = tr.append_child("w:tc");
      auto cell_properties = tc.append_child("w:tcPr");
      auto cell_width = child_with(cell_properties, "w:tcW", "w:w", std::to_string(widths[column]).c_str());
      cell_width.append_attribute("w:type") = "dxa";
      if (row.header) write_shading(cell_properties, kHeaderCellFill);
      // The format requires a cell to end with a paragraph, so each cell must bring at least one,
      // even if it is empty.
      for (const Paragraph& paragraph : row.cells[column].paragraphs) write_paragraph(tc, paragraph);
    }
  }
}

}  // namespace ferlune
