/*
 * Turns a DocxDocument into the named parts of a Word package. docx_package_parts calls one
 * builder for each XML part, which fills an XmlPart tree and returns its text, and then adds the
 * pictures as raw PNG bytes. DocumentWriter writes the body, while document_relationships_part
 * writes the targets that the body refers to by id. Nothing is passed between these two, so both
 * must number by the same rule: styles, settings, then the pictures, then the links.
 */
#include "commands/import_export/docx_parts.hpp"

#include <pugixml.hpp>

#include <fmt/format.h>

namespace tessoly {
namespace {

constexpr const char* kWordNamespace = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kRelationshipNamespace = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kDrawingNamespace = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
constexpr const char* kDrawingMainNamespace = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr const char* kPictureNamespace = "http://schemas.openxmlformats.org/drawingml/2006/picture";
constexpr const char* kPackageRelationshipsNamespace = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kOfficeRelationshipType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

constexpr const char* kCodeFont = "Consolas";
constexpr const char* kTableBorderSize = "4";  // eighths of a point
// DocumentWriter and document_relationships_part both count from here, so one more fixed
// relationship means raising it. With two pictures, these are rId3 and rId4 and the first link is
// rId5.
constexpr int kFirstPictureRelationship = 3;   // after styles (1) and settings (2)

// Heading styles: outline level, size in half-points (16 pt falling to 11 pt).
constexpr int kHeadingLevels = 6;
constexpr int kHeadingSizes[kHeadingLevels] = {32, 30, 28, 26, 24, 22};

// One XML part being built: a declaration and a root element, filled through root() and turned
// into text by text(). A pugi::xml_node is only a handle into document_, so no node may be used
// after its XmlPart is gone.
class XmlPart {
 public:
  explicit XmlPart(const char* root_name) {
    auto declaration = document_.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    declaration.append_attribute("standalone") = "yes";
    root_ = document_.append_child(root_name);
  }
  pugi::xml_node root() { return root_; }
  std::string text() const {
    struct StringWriter : pugi::xml_writer {
      std::string out;
      void write(const void* data, std::size_t size) override { out.append(static_cast<const char*>(data), size); }
    } writer;
    // format_raw adds no indentation or line breaks. Since the tree already has a declaration,
    // pugixml does not add one of its own.
    document_.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    // A member of a local variable is not moved implicitly on return, hence the explicit move.
    return std::move(writer.out);
  }

 private:
  pugi::xml_document document_;
  pugi::xml_node root_;
};

// Returns the new child, not the parent, so a caller can go on adding attributes or elements to
// it. pugixml copies the name and the value, which is why callers may pass c_str() of a temporary.
pugi::xml_node child_with(pugi::xml_node parent, const char* name, const char* attribute, const char* value) {
  auto node = parent.append_child(name);
  node.append_attribute(attribute) = value;
  return node;
}

std::string relationship_id(std::size_t number) { return fmt::format("rId{}", number); }

// Pictures are indexed from 0 but named from 1, so picture 0 is image1.png. The package part, the
// relationship target and the name in the drawing all come from here and therefore agree.
std::string picture_part_name(std::size_t picture) { return fmt::format("image{}.png", picture + 1); }

// --- document.xml ----------------------------------------------------------------------

class DocumentWriter {
 public:
  explicit DocumentWriter(const DocxDocument& document) : document_(document) {}

  std::string write() {
    XmlPart part("w:document");
    auto root = part.root();
    // To pugixml a name such as w:p is plain text and no prefix is checked, so each prefix used in
    // the body has to be declared here by hand.
    root.append_attribute("xmlns:w") = kWordNamespace;
    root.append_attribute("xmlns:r") = kRelationshipNamespace;
    root.append_attribute("xmlns:wp") = kDrawingNamespace;
    root.append_attribute("xmlns:a") = kDrawingMainNamespace;
    root.append_attribute("xmlns:pic") = kPictureNamespace;
    auto body = root.append_child("w:body");
    for (const Block& block : document_.body) {
      if (const auto* paragraph = std::get_if<Paragraph>(&block)) write_paragraph(body, *paragraph);
      else write_table(body, std::get<Table>(block));
    }
    // The format wants the section properties as the last child of the body, so blocks have to be
    // written before this.
    write_section(body);
    return part.text();
  }

 private:
  void write_paragraph(pugi::xml_node parent, const Paragraph& paragraph) {
    auto p = parent.append_child("w:p");
    // An empty w:pPr is avoided by testing all four properties first. The children follow the
    // order the schema sets: style, spacing, indent, alignment. A new property needs its place in
    // that order and a term in this condition.
    if (!paragraph.style.empty() || paragraph.indent_twips > 0 || paragraph.tight ||
        paragraph.align != Paragraph::Align::Default) {
      auto properties = p.append_child("w:pPr");
      if (!paragraph.style.empty()) child_with(properties, "w:pStyle", "w:val", paragraph.style.c_str());
      if (paragraph.tight) child_with(properties, "w:spacing", "w:after", "0");
      if (paragraph.indent_twips > 0) {
        child_with(properties, "w:ind", "w:left", std::to_string(paragraph.indent_twips).c_str());
      }
      if (paragraph.align != Paragraph::Align::Default) {
        const char* value = paragraph.align == Paragraph::Align::Center ? "center"
                            : paragraph.align == Paragraph::Align::Right ? "right"
                                                                          : "left";
        child_with(properties, "w:jc", "w:val", value);
      }
    }
    // Neighbouring runs with the same link number share one w:hyperlink. Runs with links 1, 1, 0,
    // 2 give a hyperlink holding two runs, a plain run directly in the paragraph, and a second
    // hyperlink.
    pugi::xml_node hyperlink;
    std::size_t open_link = kNoLink;
    for (const Run& run : paragraph.runs) {
      if (run.link != open_link) {
        open_link = run.link;
        hyperlink = open_link == kNoLink ? pugi::xml_node() : child_with(p, "w:hyperlink", "r:id", link_relationship(open_link).c_str());
      }
      write_run(open_link == kNoLink ? p : hyperlink, run);
    }
  }

  void write_run(pugi::xml_node parent, const Run& run) {
    auto r = parent.append_child("w:r");
    // Comes before the content because w:rPr has to be the first child of its run.
    write_run_properties(r, run);
    switch (run.kind) {
      case Run::Kind::Break: child_with(r, "w:br", "w:type", "textWrapping"); break;
      case Run::Kind::Picture: write_picture(r, run); break;
      case Run::Kind::Text: write_text(r, run.text); break;
    }
  }

  static void write_run_properties(pugi::xml_node r, const Run& run) {
    // Has to cover each property written below: one missing here would be lost in a run that sets
    // nothing else. The elements below stand in schema order, from the style down to the sizes.
    const bool any = run.link != kNoLink || run.code_font || run.bold || run.italic || run.strike ||
                     !run.color.empty() || run.size_half_points > 0;
    if (!any) return;
    auto properties = r.append_child("w:rPr");
    if (run.link != kNoLink) child_with(properties, "w:rStyle", "w:val", "Hyperlink");
    // Characters outside ASCII keep the font of the style, since the other slots are not set.
    if (run.code_font) child_with(properties, "w:rFonts", "w:ascii", kCodeFont);
    if (run.bold) {
      // The twin elements ending in Cs carry the same setting for complex scripts such as Arabic
      // and Hebrew, which Word formats separately. The sizes below are doubled for the same
      // reason.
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
      const std::string size = std::to_string(run.size_half_points);
      child_with(properties, "w:sz", "w:val", size.c_str());
      child_with(properties, "w:szCs", "w:val", size.c_str());
    }
  }

  // Tabs are elements of their own; every text keeps its blanks.
  static void write_text(pugi::xml_node r, std::string_view text) {
    // Text a, tab, b becomes w:t, w:tab, w:t. A leading or doubled tab leaves an empty piece,
    // which is skipped, while a wholly empty text still gets one empty w:t.
    std::size_t begin = 0;
    while (true) {
      const std::size_t tab = text.find('\t', begin);
      const std::string_view piece = text.substr(begin, tab == std::string_view::npos ? std::string_view::npos : tab - begin);
      if (!piece.empty() || tab == std::string_view::npos) {
        // Without preserve, blanks at the ends of a piece may be trimmed, and the words of
        // neighbouring runs would join up.
        auto t = child_with(r, "w:t", "xml:space", "preserve");
        // set takes a zero-terminated string, which a view into the middle of the text is not,
        // hence the copy. Characters such as & and < are escaped when the tree is saved.
        t.text().set(std::string(piece).c_str());
      }
      if (tab == std::string_view::npos) break;
      r.append_child("w:tab");
      begin = tab + 1;
      // A tab at the very end finishes the text here; another round would add an empty w:t after
      // it.
      if (begin == text.size()) break;
    }
  }

  void write_picture(pugi::xml_node r, const Run& run) {
    // Counts drawings, not pictures, starting at 1. A picture shown twice gets two drawing ids, as
    // these should be unique in the document, but shares one part and one relationship.
    const std::size_t id = ++drawings_;
    // The size is needed twice, for the room the drawing takes in the line and for the shape
    // itself. Both use these strings, so they cannot differ.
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
    // The uri tells the reader what kind of graphic follows, so it has to be the namespace that
    // the pic prefix stands for.
    auto data = child_with(inline_drawing.append_child("a:graphic"), "a:graphicData", "uri", kPictureNamespace);
    auto picture = data.append_child("pic:pic");
    auto names = picture.append_child("pic:nvPicPr");
    auto picture_properties = names.append_child("pic:cNvPr");
    picture_properties.append_attribute("id") = static_cast<unsigned long long>(id);
    picture_properties.append_attribute("name") = picture_part_name(run.picture).c_str();
    names.append_child("pic:cNvPicPr");
    auto fill = picture.append_child("pic:blipFill");
    // The drawing holds no picture data, only the id of a relationship: picture 0 is rId3. The
    // index has to lie within DocxDocument::pictures, because the ids after the last picture
    // belong to links.
    child_with(fill, "a:blip", "r:embed", relationship_id(kFirstPictureRelationship + run.picture).c_str());
    // Stretches the picture over the whole shape, so the run's width and height decide its size
    // and not the pixel count of the PNG.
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

  // No row may have more cells than table.columns, because widths is indexed by the cell's
  // position. A cell needs at least one paragraph to be valid, and none is added here for an empty
  // one.
  void write_table(pugi::xml_node parent, const Table& table) {
    auto tbl = parent.append_child("w:tbl");
    auto properties = tbl.append_child("w:tblPr");
    auto width = child_with(properties, "w:tblW", "w:w", std::to_string(kTextWidthTwips).c_str());
    // dxa is the format's word for twips, the unit of all widths in this table.
    width.append_attribute("w:type") = "dxa";
    auto borders = properties.append_child("w:tblBorders");
    for (const char* side : {"w:top", "w:left", "w:bottom", "w:right", "w:insideH", "w:insideV"}) {
      auto border = child_with(borders, side, "w:val", "single");
      border.append_attribute("w:sz") = kTableBorderSize;
      border.append_attribute("w:space") = "0";
      border.append_attribute("w:color") = "auto";
    }
    // With a fixed layout Word takes the widths given here instead of fitting the columns to their
    // content.
    child_with(properties, "w:tblLayout", "w:type", "fixed");

    const std::vector<int> widths = column_widths(table.columns);
    auto grid = tbl.append_child("w:tblGrid");
    for (int column : widths) child_with(grid, "w:gridCol", "w:w", std::to_string(column).c_str());
    for (const TableRow& row : table.rows) {
      auto tr = tbl.append_child("w:tr");
      // Makes Word repeat the row at the top of each page the table continues on.
      if (row.header) tr.append_child("w:trPr").append_child("w:tblHeader");
      for (std::size_t column = 0; column < row.cells.size(); ++column) {
        auto tc = tr.append_child("w:tc");
        auto cell_width = child_with(tc.append_child("w:tcPr"), "w:tcW", "w:w", std::to_string(widths[column]).c_str());
        cell_width.append_attribute("w:type") = "dxa";
        for (const Paragraph& paragraph : row.cells[column].paragraphs) write_paragraph(tc, paragraph);
      }
    }
  }

  // Equal columns summing to the text width; the last takes the remainder.
  static std::vector<int> column_widths(std::size_t columns) {
    // The division and widths.back() below both need at least one column.
    if (columns == 0) return {};
    // Three columns in 8,504 twips give 2834, 2834 and 2836. The lower bound of 1 takes effect
    // only beyond 8,504 columns, where the division gives 0; the sum is then more than the text
    // width.
    const int each = std::max(1, kTextWidthTwips / static_cast<int>(columns));
    std::vector<int> widths(columns, each);
    widths.back() = std::max(1, kTextWidthTwips - each * static_cast<int>(columns - 1));
    return widths;
  }

  static void write_section(pugi::xml_node body) {
    auto section = body.append_child("w:sectPr");
    auto size = section.append_child("w:pgSz");
    size.append_attribute("w:w") = kPageWidthTwips;
    size.append_attribute("w:h") = kPageHeightTwips;
    // kTextWidthTwips comes from the same constants, 11906 - 2 * 1701 = 8504, so a table fits
    // exactly between these margins. A gutter other than 0 would take room from that width.
    auto margins = section.append_child("w:pgMar");
    margins.append_attribute("w:top") = kMarginTopTwips;
    margins.append_attribute("w:right") = kMarginSideTwips;
    margins.append_attribute("w:bottom") = kMarginSideTwips;
    margins.append_attribute("w:left") = kMarginSideTwips;
    margins.append_attribute("w:header") = kHeaderTwips;
    margins.append_attribute("w:footer") = kFooterTwips;
    margins.append_attribute("w:gutter") = 0;
  }

  std::string link_relationship(std::size_t link) const {
    // Links count from 1, hence the subtraction. With two pictures link 1 gives 3 + 2 + 1 - 1 = 5,
    // the id its target gets in document_relationships_part. kNoLink must not come here: its 0
    // would give the id just before the links.
    return relationship_id(kFirstPictureRelationship + document_.pictures.size() + link - 1);
  }

  // Only a reference, so the document has to outlive the writer.
  const DocxDocument& document_;
  std::size_t drawings_ = 0;
};

// --- the other parts -------------------------------------------------------------------

std::string content_types_part() {
  XmlPart part("Types");
  auto root = part.root();
  root.append_attribute("xmlns") = "http://schemas.openxmlformats.org/package/2006/content-types";
  const auto add_type = [&](const char* element, const char* key, const char* value, const char* type) {
    child_with(root, element, key, value).append_attribute("ContentType") = type;
  };
  const auto add_default = [&](const char* extension, const char* type) { add_type("Default", "Extension", extension, type); };
  const auto add_override = [&](const char* name, const char* type) { add_type("Override", "PartName", name, type); };
  // A Default gives the type for a file extension, an Override for a single part. The XML parts of
  // the document need overrides because the xml extension alone would make them plain
  // application/xml.
  add_default("rels", "application/vnd.openxmlformats-package.relationships+xml");
  add_default("xml", "application/xml");
  add_default("png", "image/png");
  add_override("/word/document.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml");
  add_override("/word/styles.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml");
  add_override("/word/settings.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml");
  add_override("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");
  add_override("/docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml");
  return part.text();
}

void add_relationship(pugi::xml_node root, std::size_t id, const std::string& type, const std::string& target,
                      bool external = false) {
  auto node = child_with(root, "Relationship", "Id", relationship_id(id).c_str());
  node.append_attribute("Type") = type.c_str();
  node.append_attribute("Target") = target.c_str();
  // Without this mode the target would be taken for a part inside the package, so web links have
  // to set it.
  if (external) node.append_attribute("TargetMode") = "External";
}

std::string package_relationships_part() {
  // A reader starts here and finds the main document by the type of its relationship. Ids need to
  // be unique only within one relationships part, so 1 to 3 do not clash with those of
  // document.xml.
  XmlPart part("Relationships");
  auto root = part.root();
  root.append_attribute("xmlns") = kPackageRelationshipsNamespace;
  add_relationship(root, 1, std::string(kOfficeRelationshipType) + "officeDocument", "word/document.xml");
  // This type does not begin with kOfficeRelationshipType like its neighbours, so it is spelled
  // out.
  add_relationship(root, 2, "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
                   "docProps/core.xml");
  add_relationship(root, 3, std::string(kOfficeRelationshipType) + "extended-properties", "docProps/app.xml");
  return part.text();
}

std::string document_relationships_part(const DocxDocument& document) {
  XmlPart part("Relationships");
  auto root = part.root();
  root.append_attribute("xmlns") = kPackageRelationshipsNamespace;
  const std::string office(kOfficeRelationshipType);
  add_relationship(root, 1, office + "styles", "styles.xml");
  add_relationship(root, 2, office + "settings", "settings.xml");
  // The ids run on from the pictures to the links, in the order DocumentWriter computes them. One
  // picture and two links give rId3, then rId4 and rId5. Targets are relative to the word folder,
  // so media/image1.png is the part word/media/image1.png.
  std::size_t id = kFirstPictureRelationship;
  for (std::size_t picture = 0; picture < document.pictures.size(); ++picture) {
    add_relationship(root, id++, office + "image", "media/" + picture_part_name(picture));
  }
  for (const std::string& target : document.link_targets) add_relationship(root, id++, office + "hyperlink", target, true);
  return part.text();
}

// Paragraphs, runs and other styles refer to a style by its id. The name is what Word shows, and
// by it Word recognizes built-in styles such as heading 1.
pugi::xml_node add_style(pugi::xml_node root, const char* type, const char* id, const char* name) {
  auto style = child_with(root, "w:style", "w:type", type);
  style.append_attribute("w:styleId") = id;
  child_with(style, "w:name", "w:val", name);
  return style;
}

// Body text 11 pt with a little space after each paragraph; headings bold, kept with the
// next paragraph and carrying their outline level so that navigation panes list them.
std::string styles_part() {
  XmlPart part("w:styles");
  auto root = part.root();
  root.append_attribute("xmlns:w") = kWordNamespace;
  auto defaults = root.append_child("w:docDefaults");
  auto run_defaults = defaults.append_child("w:rPrDefault").append_child("w:rPr");
  // Word picks one of these four slots by the kind of character, so all are set to give body text
  // a single font.
  auto fonts = child_with(run_defaults, "w:rFonts", "w:ascii", "Calibri");
  fonts.append_attribute("w:hAnsi") = "Calibri";
  fonts.append_attribute("w:eastAsia") = "Calibri";
  fonts.append_attribute("w:cs") = "Calibri";
  child_with(run_defaults, "w:sz", "w:val", "22");
  child_with(run_defaults, "w:szCs", "w:val", "22");
  // The space after is in twips, so 120 is 6 pt. With the auto rule a line is counted as 240, so
  // 264 means 1.1 lines.
  auto spacing = child_with(defaults.append_child("w:pPrDefault").append_child("w:pPr"), "w:spacing", "w:after", "120");
  spacing.append_attribute("w:line") = "264";
  spacing.append_attribute("w:lineRule") = "auto";

  auto normal = add_style(root, "paragraph", "Normal", "Normal");
  // DocumentWriter leaves out w:pStyle for an empty style, and such a paragraph takes this
  // default.
  normal.append_attribute("w:default") = "1";
  normal.append_child("w:qFormat");

  // Paragraph::style has to match one of these ids exactly, Heading1 to Heading6. Level 1 takes
  // kHeadingSizes[0], 32 half-points, and outline level 0, since outline levels count from 0.
  for (int level = 1; level <= kHeadingLevels; ++level) {
    const std::string id = fmt::format("Heading{}", level);
    const std::string name = fmt::format("heading {}", level);
    auto heading = add_style(root, "paragraph", id.c_str(), name.c_str());
    child_with(heading, "w:basedOn", "w:val", "Normal");
    // A paragraph typed after a heading in Word goes back to body text.
    child_with(heading, "w:next", "w:val", "Normal");
    heading.append_child("w:qFormat");
    auto paragraph = heading.append_child("w:pPr");
    paragraph.append_child("w:keepNext");
    auto heading_spacing = child_with(paragraph, "w:spacing", "w:before", "240");
    heading_spacing.append_attribute("w:after") = "120";
    child_with(paragraph, "w:outlineLvl", "w:val", std::to_string(level - 1).c_str());
    auto run = heading.append_child("w:rPr");
    run.append_child("w:b");
    run.append_child("w:bCs");
    const std::string size = std::to_string(kHeadingSizes[level - 1]);
    child_with(run, "w:sz", "w:val", size.c_str());
    child_with(run, "w:szCs", "w:val", size.c_str());
  }

  // Code-block lines sit together like the block they came from.
  auto code = add_style(root, "paragraph", "CodeBlock", "Code Block");
  child_with(code, "w:basedOn", "w:val", "Normal");
  // Overrides both document defaults: no space after instead of 120, and single line spacing, 240,
  // instead of 264.
  auto code_spacing = child_with(code.append_child("w:pPr"), "w:spacing", "w:after", "0");
  code_spacing.append_attribute("w:line") = "240";
  code_spacing.append_attribute("w:lineRule") = "auto";

  auto default_characters = add_style(root, "character", "DefaultParagraphFont", "Default Paragraph Font");
  default_characters.append_attribute("w:default") = "1";
  // write_run_properties names this style for each run of a link. The w:hyperlink element makes
  // text clickable but does not change its look, so the color and underline come from here.
  auto hyperlink = add_style(root, "character", "Hyperlink", "Hyperlink");
  child_with(hyperlink, "w:basedOn", "w:val", "DefaultParagraphFont");
  auto hyperlink_run = hyperlink.append_child("w:rPr");
  child_with(hyperlink_run, "w:color", "w:val", "0563C1");
  child_with(hyperlink_run, "w:u", "w:val", "single");
  return part.text();
}

std::string settings_part() {
  XmlPart part("w:settings");
  auto root = part.root();
  root.append_attribute("xmlns:w") = kWordNamespace;
  // Distance between default tab stops in twips: 720 is half an inch. The w:tab elements move to
  // these, as no paragraph sets stops of its own.
  child_with(root, "w:defaultTabStop", "w:val", "720");
  // Without this setting Word opens the file in compatibility mode, as if it came from an older
  // version.
  auto compatibility = child_with(root.append_child("w:compat"), "w:compatSetting", "w:name", "compatibilityMode");
  compatibility.append_attribute("w:uri") = "http://schemas.microsoft.com/office/word";
  compatibility.append_attribute("w:val") = "15";
  return part.text();
}

// No dates: the same Markdown gives the same bytes.
std::string core_properties_part() {
  XmlPart part("cp:coreProperties");
  auto root = part.root();
  root.append_attribute("xmlns:cp") = "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
  root.append_attribute("xmlns:dc") = "http://purl.org/dc/elements/1.1/";
  root.append_attribute("xmlns:dcterms") = "http://purl.org/dc/terms/";
  root.append_attribute("xmlns:xsi") = "http://www.w3.org/2001/XMLSchema-instance";
  root.append_child("dc:creator").text().set("Tessoly");
  return part.text();
}

std::string app_properties_part() {
  XmlPart part("Properties");
  auto root = part.root();
  root.append_attribute("xmlns") = "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";
  root.append_child("Application").text().set("Tessoly");
  return part.text();
}

}  // namespace

std::vector<PackagePart> docx_package_parts(const DocxDocument& document) {
  // A part's name has to agree with its override in content_types_part and with its relationship
  // target. word/styles.xml, for instance, is written /word/styles.xml in the first and styles.xml
  // in the second.
  std::vector<PackagePart> parts;
  parts.push_back({"[Content_Types].xml", content_types_part()});
  parts.push_back({"_rels/.rels", package_relationships_part()});
  parts.push_back({"word/document.xml", DocumentWriter(document).write()});
  parts.push_back({"word/_rels/document.xml.rels", document_relationships_part(document)});
  parts.push_back({"word/styles.xml", styles_part()});
  parts.push_back({"word/settings.xml", settings_part()});
  parts.push_back({"docProps/core.xml", core_properties_part()});
  parts.push_back({"docProps/app.xml", app_properties_part()});
  // Each picture gets its part even if no run shows it, because document_relationships_part has
  // written a relationship that needs a target.
  for (std::size_t picture = 0; picture < document.pictures.size(); ++picture) {
    // PNG data is compressed already; storing it saves time and nothing else.
    parts.push_back({"word/media/" + picture_part_name(picture), document.pictures[picture].png, false});
  }
  return parts;
}

}  // namespace tessoly
