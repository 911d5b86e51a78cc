/*
 * Writes the styles part from fixed values; no document content enters it. Document defaults come
 * first, then Normal, which the other paragraph styles build on, then headings, code, lists,
 * quotes, alerts, footnotes and the character styles. Small helpers append each style and return
 * its node for the caller to extend. As nodes are appended in the order of the calls, that order
 * has to follow the format's sequence: name, basedOn, next, qFormat, then w:pPr and w:rPr.
 */
#include "docx_styles.hpp"

#include <fmt/format.h>

#include "docx_xml.hpp"

namespace ferlune {
namespace {

// Heading styles: size in half-points (16 pt falling to 11 pt).
constexpr int kHeadingLevels = 6;
// Indexed by level - 1: level 1 takes 32 half-points, which is 16 pt.
constexpr int kHeadingSizes[kHeadingLevels] = {32, 30, 28, 26, 24, 22};

// The preview's light palette.
constexpr const char* kCodeFill = "F3F2EF";
constexpr const char* kCodeBorder = "E4E2DD";
constexpr const char* kQuoteText = "57606A";
constexpr const char* kLinkColor = "0563C1";
constexpr const char* kCodeFont = "Consolas";

pugi::xml_node add_style(pugi::xml_node root, const char* type, const char* id, const char* name) {
  auto style = child_with(root, "w:style", "w:type", type);
  style.append_attribute("w:styleId") = id;
  child_with(style, "w:name", "w:val", name);
  return style;
}

// Returns after w:qFormat, so callers may go on with w:pPr and w:rPr. Headings do not use it,
// because their w:next has to stand between w:basedOn and w:qFormat.
pugi::xml_node add_paragraph_style(pugi::xml_node root, const char* id, const char* name) {
  auto style = add_style(root, "paragraph", id, name);
  child_with(style, "w:basedOn", "w:val", "Normal");
  style.append_child("w:qFormat");
  return style;
}

// Values are twentieths of a point: "240" is 12 pt and "120" is 6 pt.
void set_spacing(pugi::xml_node paragraph, const char* before, const char* after) {
  auto spacing = paragraph.append_child("w:spacing");
  spacing.append_attribute("w:before") = before;
  spacing.append_attribute("w:after") = after;
}

// Writes the size twice, since w:sz leaves complex scripts such as Arabic at their own size, which
// w:szCs sets.
void set_size(pugi::xml_node run, int half_points) {
  const std::string size = std::to_string(half_points);
  child_with(run, "w:sz", "w:val", size.c_str());
  child_with(run, "w:szCs", "w:val", size.c_str());
}

void add_defaults(pugi::xml_node root) {
  auto defaults = root.append_child("w:docDefaults");
  auto run_defaults = defaults.append_child("w:rPrDefault").append_child("w:rPr");
  auto fonts = child_with(run_defaults, "w:rFonts", "w:ascii", "Calibri");
  fonts.append_attribute("w:hAnsi") = "Calibri";
  fonts.append_attribute("w:eastAsia") = "Calibri";
  fonts.append_attribute("w:cs") = "Calibri";
  set_size(run_defaults, 22);
  auto spacing = child_with(defaults.append_child("w:pPrDefault").append_child("w:pPr"), "w:spacing", "w:after", "120");
  // With the "auto" rule the value counts 240ths of a line: 264 / 240 = 1.1 lines.
  spacing.append_attribute("w:line") = "264";
  spacing.append_attribute("w:lineRule") = "auto";
}

// Headings bold, kept with the next paragraph and carrying their outline level so that
// navigation panes list them.
void add_headings(pugi::xml_node root) {
  for (int level = 1; level <= kHeadingLevels; ++level) {
    // The id comes from heading_style, so a paragraph styled through that function finds the style
    // defined here.
    const std::string id = heading_style(static_cast<unsigned>(level));
    const std::string name = fmt::format("heading {}", level);
    auto heading = add_style(root, "paragraph", id.c_str(), name.c_str());
    child_with(heading, "w:basedOn", "w:val", "Normal");
    child_with(heading, "w:next", "w:val", "Normal");
    heading.append_child("w:qFormat");
    auto paragraph = heading.append_child("w:pPr");
    paragraph.append_child("w:keepNext");
    set_spacing(paragraph, "240", "120");
    // Outline levels count from 0: heading 1 gets 0 and heading 6 gets 5.
    child_with(paragraph, "w:outlineLvl", "w:val", std::to_string(level - 1).c_str());
    auto run = heading.append_child("w:rPr");
    run.append_child("w:b");
    run.append_child("w:bCs");
    set_size(run, kHeadingSizes[level - 1]);
  }
}

// A code block: one paragraph on a light ground in a thin frame, as in the preview.
void add_code_block(pugi::xml_node root) {
  auto code = add_paragraph_style(root, kCodeBlockStyle, "Code Block");
  auto paragraph = code.append_child("w:pPr");
  // Asks Word to keep the block on one page where it fits.
  paragraph.append_child("w:keepLines");
  auto borders = paragraph.append_child("w:pBdr");
  for (const char* side : {"w:top", "w:left", "w:bottom", "w:right"}) {
    auto border = child_with(borders, side, "w:val", "single");
    // Border widths are eighths of a point, so 4 is half a point; w:space is in whole points
    // between frame and text.
    border.append_attribute("w:sz") = "4";
    border.append_attribute("w:space") = "4";
    border.append_attribute("w:color") = kCodeBorder;
  }
  auto shading = child_with(paragraph, "w:shd", "w:val", "clear");
  shading.append_attribute("w:color") = "auto";
  shading.append_attribute("w:fill") = kCodeFill;
  // Written out rather than through set_spacing because the block also sets its line height: 240
  // is single spacing, in place of the 1.1 lines of the defaults.
  auto spacing = child_with(paragraph, "w:spacing", "w:before", "120");
  spacing.append_attribute("w:after") = "200";
  spacing.append_attribute("w:line") = "240";
  spacing.append_attribute("w:lineRule") = "auto";
  // The frame is drawn outside the text, so the text moves in by 113 twips, about 5.6 pt. That
  // leaves room for the 4 pt gap and keeps the frame within the margins.
  auto indent = child_with(paragraph, "w:ind", "w:left", "113");
  indent.append_attribute("w:right") = "113";
  auto run = code.append_child("w:rPr");
  // The East Asian slot is left out, so such characters keep the font of the document defaults.
  auto fonts = child_with(run, "w:rFonts", "w:ascii", kCodeFont);
  fonts.append_attribute("w:hAnsi") = kCodeFont;
  fonts.append_attribute("w:cs") = kCodeFont;
}

void add_blocks(pugi::xml_node root) {
  // List items sit together; the list as a whole keeps its distance.
  auto list = add_paragraph_style(root, kListParagraphStyle, "List Paragraph");
  auto list_paragraph = list.append_child("w:pPr");
  set_spacing(list_paragraph, "0", "60");
  // Drops the 60 twips between neighbours of this same style; they remain after the last item.
  list_paragraph.append_child("w:contextualSpacing");

  auto quote = add_paragraph_style(root, kQuoteStyle, "Quote");
  child_with(quote.append_child("w:rPr"), "w:color", "w:val", kQuoteText);

  // Adds nothing to Normal beyond its own id.
  add_paragraph_style(root, kAlertStyle, "Alert");
  auto title = add_paragraph_style(root, kAlertTitleStyle, "Alert Title");
  auto title_paragraph = title.append_child("w:pPr");
  // Keeps the title from being left alone at the foot of a page.
  title_paragraph.append_child("w:keepNext");
  set_spacing(title_paragraph, "0", "40");
  auto title_run = title.append_child("w:rPr");
  title_run.append_child("w:b");
  title_run.append_child("w:bCs");
}

void add_footnote_styles(pugi::xml_node root) {
  auto text = add_paragraph_style(root, kFootnoteTextStyle, "footnote text");
  set_spacing(text.append_child("w:pPr"), "0", "0");
  set_size(text.append_child("w:rPr"), 18);
  // Built with add_style directly, because a character style cannot be based on Normal, a
  // paragraph style.
  auto reference = add_style(root, "character", kFootnoteReferenceStyle, "footnote reference");
  child_with(reference, "w:basedOn", "w:val", "DefaultParagraphFont");
  child_with(reference.append_child("w:rPr"), "w:vertAlign", "w:val", "superscript");
}

void add_character_styles(pugi::xml_node root) {
  // Other styles may name this one before it is defined, since they refer to it by id.
  auto default_characters = add_style(root, "character", "DefaultParagraphFont", "Default Paragraph Font");
  default_characters.append_attribute("w:default") = "1";
  auto hyperlink = add_style(root, "character", kHyperlinkStyle, "Hyperlink");
  child_with(hyperlink, "w:basedOn", "w:val", "DefaultParagraphFont");
  auto hyperlink_run = hyperlink.append_child("w:rPr");
  child_with(hyperlink_run, "w:color", "w:val", kLinkColor);
  child_with(hyperlink_run, "w:u", "w:val", "single");
}

}  // namespace

// Level 2 gives "Heading2". The styles part defines levels 1 to 6, so a higher level would name a
// style that does not exist there.
std::string heading_style(unsigned level) { return fmt::format("Heading{}", level); }

// Body text 11 pt with a little space after each paragraph.
std::string styles_part() {
  XmlPart part("w:styles");
  auto root = part.root();
  root.append_attribute("xmlns:w") = kWordNamespace;
  add_defaults(root);
  // Sets no formatting of its own, so it shows the document defaults, and a change there reaches
  // every style based on it unless that style overrides the value.
  auto normal = add_style(root, "paragraph", "Normal", "Normal");
  normal.append_attribute("w:default") = "1";
  normal.append_child("w:qFormat");
  add_headings(root);
  add_code_block(root);
  add_blocks(root);
  add_footnote_styles(root);
  add_character_styles(root);
  return part.text();
}

}  // namespace ferlune
