#include "ferlune/markdown_to_docx.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include <md4c.h>

#include "docx_document.hpp"
#include "docx_package.hpp"
#include "docx_styles.hpp"
#include "emoji_shortcodes.hpp"
#include "export_picture.hpp"
#include "heading_anchors.hpp"
#include "html_block_text.hpp"
#include "html_entities.hpp"
#include "link_targets.hpp"
#include "markdown_prepass.hpp"
#include "table_delimiters.hpp"
#include "tex_to_omml.hpp"
#include "xml_text.hpp"

namespace ferlune {
namespace {

// What GitHub and the preview read besides CommonMark: tables, strike, task lists and bare
// addresses. Footnotes and math are found before parsing (markdown_prepass).
constexpr unsigned kParserFlags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS | MD_FLAG_PERMISSIVEAUTOLINKS;

constexpr int kBlockQuoteIndentTwips = 720;  // per quote level
constexpr int kCodeSizeHalfPoints = 20;
constexpr int kRuleLength = 50;
constexpr const char* kRuleCharacter = "\u2500";
constexpr const char* kRuleColor = "999999";
constexpr std::string_view kExportImagePrefix = "export-image-";
constexpr std::string_view kUncheckedBox = "\u2610 ";
constexpr std::string_view kCheckedBox = "\u2612 ";
constexpr std::int64_t kEmuPerCssPixel = 9525;  // 914,400 per inch at 96 pixels per inch
// The largest extent the drawing schema allows; a larger one makes word processors call the
// whole file damaged (a box of 4,294,967,295 px is 40,907,973,484,875 EMU).
constexpr std::int64_t kMaxExtentEmu = 27'273'042'316'900;

// The five alerts as the preview shows them: the first line of a block quote, its title and
// the colour of its bar and title.
struct AlertLook {
  std::string_view marker;
  std::string_view title;
  std::string_view color;
};
constexpr std::array<AlertLook, 5> kAlerts = {{
    {"[!NOTE]", "Note", "1F6FEB"},
    {"[!TIP]", "Tip", "238636"},
    {"[!IMPORTANT]", "Important", "8957E5"},
    {"[!WARNING]", "Warning", "D29922"},
    {"[!CAUTION]", "Caution", "DA3633"},
}};
constexpr std::string_view kAlertFill = "F3F2EF";    // the preview's alert background
constexpr std::string_view kQuoteBar = "5B6ABF";     // the preview's accent
constexpr std::string_view kQuoteFill = "EFF0F9";    // its light accent on a white page
constexpr std::string_view kInlineCodeFill = "EEEDEA";

// A block that holds others: a quote, a list or a list item.
struct Container {
  enum class Kind { Quote, List, Item };
  Kind kind = Kind::Quote;
  // Quote
  std::optional<std::size_t> alert;  // index into kAlerts
  bool alert_checked = false;        // its first paragraph has been looked at
  // List
  bool ordered = false;
  std::uint64_t start = 1;
  char delimiter = '.';
  std::optional<std::size_t> instance;  // its numbering instance, once an item needed it
  // Item
  bool task = false;
  bool checked = false;
  bool marked = false;  // the paragraph with its marker has been written
};

struct OpenTable {
  Table table;
  bool in_head = false;
  MD_ALIGN cell_align = MD_ALIGN_DEFAULT;
};

// What the body and the footnotes of one document share.
struct Conversion {
  Conversion(const std::vector<ExportImage>& pictures, const PreparedMarkdown& markdown)
      : images(pictures), prepared(markdown) {}

  const std::vector<ExportImage>& images;
  const PreparedMarkdown& prepared;
  DocxDocument document;
  std::map<std::size_t, std::size_t> picture_of_image;  // export image index → picture part
  std::map<std::size_t, std::size_t> footnote_ids;      // footnotes index → footnote id
  std::vector<std::size_t> footnote_of_id;              // id - 1 → footnotes index
  std::optional<std::size_t> bullet_instance;
  std::optional<std::size_t> task_instance;
  HeadingIds heading_ids;
  std::map<std::string, std::string> bookmarks;  // heading id → bookmark name
  std::size_t headings = 0;
  std::optional<DocxError> failure;  // the first failure ends the conversion
};

// The writer's state for one run of the parser (the body, or one footnote).
struct DocxWriter {
  DocxWriter(Conversion& shared, std::vector<Block>& target, std::string_view parsed, bool footnote)
      : conversion(shared), blocks(target), source(parsed), in_footnote(footnote), footnote_mark_pending(footnote) {}

  Conversion& conversion;
  std::vector<Block>& blocks;
  std::string_view source;  // what the parser reads; text pointers point into it
  const bool in_footnote;
  bool footnote_mark_pending;

  std::vector<Run> pending_runs;
  bool text_run_open = false;  // the last pending run came from text and may take more of it
  std::string code_text;
  std::string code_span;  // the text of the open inline code span
  std::string html_text;  // the text of the open HTML block
  std::vector<Container> containers;
  std::optional<OpenTable> table;

  bool in_heading = false;
  unsigned heading_level = 0;
  const char* heading_raw_begin = nullptr;  // the heading's source, as far as its text reaches
  const char* heading_raw_end = nullptr;

  int strong = 0;
  int emphasis = 0;
  int strike = 0;
  int superscript = 0;
  int subscript = 0;
  int html_code = 0;
  bool in_code_block = false;
  bool in_code_span = false;
  bool in_html_block = false;
  bool in_export_image = false;
  std::size_t link = kNoLink;
};

const PreparedMarkdown& prepared(const DocxWriter& writer) { return writer.conversion.prepared; }

// --- containers ------------------------------------------------------------------------

Container* innermost(DocxWriter& writer, Container::Kind kind) {
  for (auto it = writer.containers.rbegin(); it != writer.containers.rend(); ++it) {
    if (it->kind == kind) return &*it;
  }
  return nullptr;
}

unsigned count_of(const DocxWriter& writer, Container::Kind kind) {
  return static_cast<unsigned>(std::count_if(writer.containers.begin(), writer.containers.end(),
                                             [kind](const Container& c) { return c.kind == kind; }));
}

bool innermost_is(const DocxWriter& writer, Container::Kind kind) {
  return !writer.containers.empty() && writer.containers.back().kind == kind;
}

// A quote whose first block is no paragraph is no alert.
void settle_alert(DocxWriter& writer) {
  if (innermost_is(writer, Container::Kind::Quote)) writer.containers.back().alert_checked = true;
}

// --- paragraphs ------------------------------------------------------------------------

void add_block_paragraph(DocxWriter& writer, Paragraph paragraph) {
  if (writer.table && !writer.table->table.rows.empty() && !writer.table->table.rows.back().cells.empty()) {
    writer.table->table.rows.back().cells.back().paragraphs.push_back(std::move(paragraph));
  } else {
    writer.blocks.emplace_back(std::move(paragraph));
  }
}

Paragraph::Align cell_alignment(MD_ALIGN align) {
  switch (align) {
    case MD_ALIGN_LEFT: return Paragraph::Align::Left;
    case MD_ALIGN_CENTER: return Paragraph::Align::Center;
    case MD_ALIGN_RIGHT: return Paragraph::Align::Right;
    default: return Paragraph::Align::Default;
  }
}

// The heading's inline source as the preview reads it: from its first text to the end of its
// last line, without a closing sequence of "#".
std::string heading_raw_text(const DocxWriter& writer) {
  if (!writer.heading_raw_begin) return {};
  const std::size_t begin = static_cast<std::size_t>(writer.heading_raw_begin - writer.source.data());
  std::size_t end = writer.source.find('\n', static_cast<std::size_t>(writer.heading_raw_end - writer.source.data()));
  if (end == std::string_view::npos) end = writer.source.size();
  std::string_view raw = writer.source.substr(begin, end - begin);
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\r')) raw.remove_suffix(1);
  if (raw.ends_with('#')) {
    std::string_view without = raw;
    while (without.ends_with('#')) without.remove_suffix(1);
    if (without.empty() || without.ends_with(' ') || without.ends_with('\t')) raw = without;
  }
  return restore_markers(raw, prepared(writer));
}

// The heading's id as the preview makes it, and a bookmark for links to it.
std::string heading_bookmark_for(DocxWriter& writer) {
  Conversion& conversion = writer.conversion;
  const std::string id = conversion.heading_ids.unique(heading_slug(heading_raw_text(writer)));
  std::string bookmark = heading_bookmark(++conversion.headings, id);
  conversion.bookmarks.emplace(id, bookmark);
  return bookmark;
}

ListMembership list_membership(DocxWriter& writer, const Container& item, unsigned level) {
  Conversion& conversion = writer.conversion;
  Container& list = *innermost(writer, Container::Kind::List);
  auto shared_instance = [&](std::optional<std::size_t>& instance, ListInstance::Kind kind) {
    if (!instance) {
      conversion.document.lists.push_back({kind, '.', 0, 1});
      instance = conversion.document.lists.size() - 1;
    }
    return *instance;
  };
  if (!list.ordered) {
    return {item.task ? shared_instance(conversion.task_instance, ListInstance::Kind::Task)
                      : shared_instance(conversion.bullet_instance, ListInstance::Kind::Bullet),
            level};
  }
  if (!list.instance) {
    conversion.document.lists.push_back({ListInstance::Kind::Ordered, list.delimiter, level, list.start});
    list.instance = conversion.document.lists.size() - 1;
  }
  return {*list.instance, level};
}

Run plain_run(std::string text) {
  Run run;
  run.text = std::move(text);
  return run;
}

// A new paragraph placed as its surroundings say: heading style and bookmark, list marker (on
// the first paragraph of an item) or continuation indent, the bar of a quote or alert, the
// footnote's style and number.
Paragraph new_paragraph(DocxWriter& writer) {
  Paragraph paragraph;
  if (writer.table) {
    paragraph.tight = true;
    paragraph.align = cell_alignment(writer.table->cell_align);
    return paragraph;
  }
  if (writer.in_heading) {
    paragraph.style = heading_style(writer.heading_level);
    if (!writer.in_footnote) paragraph.bookmark = heading_bookmark_for(writer);
    writer.in_heading = false;
  }
  int indent = static_cast<int>(count_of(writer, Container::Kind::Quote)) * kBlockQuoteIndentTwips;
  if (const unsigned lists = count_of(writer, Container::Kind::List); lists > 0) {
    const unsigned level = std::min(lists - 1, kListLevels - 1);
    indent += static_cast<int>(level + 1) * kListIndentTwips;
    Container* item = innermost(writer, Container::Kind::Item);
    if (item && !item->marked) {
      paragraph.list = list_membership(writer, *item, level);
      paragraph.hanging_twips = kListHangingTwips;
      item->marked = true;
      if (item->task) paragraph.runs.push_back(plain_run(std::string(item->checked ? kCheckedBox : kUncheckedBox)));
    }
    if (paragraph.style.empty() && !innermost_is(writer, Container::Kind::Quote)) paragraph.style = kListParagraphStyle;
  }
  paragraph.indent_twips = indent;
  if (const Container* quote = innermost(writer, Container::Kind::Quote)) {
    paragraph.border_color = quote->alert ? kAlerts[*quote->alert].color : kQuoteBar;
    paragraph.fill = quote->alert ? kAlertFill : kQuoteFill;
    if (paragraph.style.empty() && innermost_is(writer, Container::Kind::Quote)) {
      paragraph.style = quote->alert ? kAlertStyle : kQuoteStyle;
    }
  }
  if (writer.in_footnote) {
    if (paragraph.style.empty()) paragraph.style = kFootnoteTextStyle;
    if (writer.footnote_mark_pending) {
      Run mark;
      mark.kind = Run::Kind::FootnoteMark;
      paragraph.runs.insert(paragraph.runs.begin(), {mark, plain_run(" ")});
      writer.footnote_mark_pending = false;
    }
  }
  return paragraph;
}

void emit_line(DocxWriter& writer, std::vector<Run>& line) {
  if (line.empty()) return;
  Paragraph paragraph = new_paragraph(writer);
  for (Run& run : line) paragraph.runs.push_back(std::move(run));
  line.clear();
  add_block_paragraph(writer, std::move(paragraph));
}

// The paragraph an item must have even when it holds no text of its own (an empty item, a task
// box alone, an item that opens with a nested list), so that its marker comes first.
void ensure_item_paragraph(DocxWriter& writer) {
  if (!innermost_is(writer, Container::Kind::Item) || writer.containers.back().marked) return;
  add_block_paragraph(writer, new_paragraph(writer));
}

// --- math, footnotes and emoji in text -------------------------------------------------

Run code_run(std::string text) {
  Run run;
  run.text = xml_safe_text(text);
  run.code_font = true;
  return run;
}

Run inline_formula_run(const Formula& formula) {
  if (auto math = tex_to_omml(formula.tex)) {
    Run run;
    run.kind = Run::Kind::Math;
    run.text = std::move(*math);
    return run;
  }
  return code_run(formula.tex);  // unconverted, its source shows as code
}

void write_display_formula(DocxWriter& writer, const Formula& formula) {
  Paragraph paragraph = new_paragraph(writer);
  paragraph.align = Paragraph::Align::Center;
  Run run = inline_formula_run(formula);
  paragraph.math_block = run.kind == Run::Kind::Math;
  paragraph.runs.push_back(std::move(run));
  add_block_paragraph(writer, std::move(paragraph));
}

std::size_t footnote_id(Conversion& conversion, std::size_t footnote) {
  const auto known = conversion.footnote_ids.find(footnote);
  if (known != conversion.footnote_ids.end()) return known->second;
  conversion.document.footnotes.emplace_back();
  conversion.footnote_of_id.push_back(footnote);
  const std::size_t id = conversion.footnote_of_id.size();
  conversion.footnote_ids.emplace(footnote, id);
  return id;
}

// The first reference to a footnote in the body becomes Word's footnote reference; a later one
// (Word keeps one per note) and one inside a footnote show its number raised.
Run footnote_reference_run(DocxWriter& writer, std::size_t reference, const Run& around) {
  Conversion& conversion = writer.conversion;
  const std::size_t footnote = prepared(writer).references[reference];
  const bool first = !conversion.footnote_ids.contains(footnote);
  if (writer.in_footnote && first) {
    Run text = around;
    text.text = "[^" + prepared(writer).footnotes[footnote].label + "]";
    return text;
  }
  const std::size_t id = footnote_id(conversion, footnote);
  Run run = around;
  run.baseline = Run::Baseline::Superscript;
  run.link = kNoLink;
  if (first) {
    run.kind = Run::Kind::FootnoteReference;
    run.footnote = id;
    run.text.clear();
  } else {
    run.text = std::to_string(id);
  }
  return run;
}

bool is_soft_break(const Run& run) {
  return run.kind == Run::Kind::Text && run.text == " " && !run.code_font && run.link == kNoLink;
}

// The runs of a finished block written out as paragraphs: markers become formulas and footnote
// references, short names emoji; a display formula takes a paragraph of its own, without the
// line ends around it.
void write_runs(DocxWriter& writer, std::vector<Run> runs) {
  std::vector<Run> line;
  bool after_display = false;
  for (Run& run : runs) {
    if (after_display && is_soft_break(run)) continue;
    after_display = false;
    if (run.kind != Run::Kind::Text || run.code_font) {
      line.push_back(std::move(run));
      continue;
    }
    for (const TextPiece& piece : split_markers(run.text, prepared(writer))) {
      switch (piece.kind) {
        case TextPiece::Kind::Text: {
          Run part = run;
          part.text = replace_emoji_shortcodes(piece.text);
          line.push_back(std::move(part));
          break;
        }
        case TextPiece::Kind::FootnoteReference:
          line.push_back(footnote_reference_run(writer, piece.index, run));
          break;
        case TextPiece::Kind::Formula: {
          const Formula& formula = prepared(writer).formulas[piece.index];
          if (!formula.display) {
            line.push_back(inline_formula_run(formula));
            break;
          }
          while (!line.empty() && is_soft_break(line.back())) line.pop_back();
          emit_line(writer, line);
          write_display_formula(writer, formula);
          after_display = true;
          break;
        }
      }
    }
  }
  emit_line(writer, line);
}

// --- alerts ----------------------------------------------------------------------------

bool is_blank_text(std::string_view text) { return text.find_first_not_of(" \t") == std::string_view::npos; }

void write_alert_title(DocxWriter& writer, const AlertLook& look) {
  Paragraph title = new_paragraph(writer);
  title.style = kAlertTitleStyle;
  Run run = plain_run(std::string(look.title));
  run.bold = true;
  run.color = look.color;
  title.runs.push_back(std::move(run));
  add_block_paragraph(writer, std::move(title));
}

// The first paragraph of a quote that opens with "[!NOTE]" (or another of the five) makes the
// quote that alert: the marker gives way to the alert's title.
void read_alert_marker(DocxWriter& writer, std::vector<Run>& runs) {
  Container& quote = writer.containers.back();
  quote.alert_checked = true;
  if (runs.empty() || runs.front().kind != Run::Kind::Text || runs.front().code_font) return;
  for (std::size_t alert = 0; alert < kAlerts.size(); ++alert) {
    if (!runs.front().text.starts_with(kAlerts[alert].marker)) continue;
    quote.alert = alert;
    write_alert_title(writer, kAlerts[alert]);
    std::string& first = runs.front().text;
    first.erase(0, kAlerts[alert].marker.size());
    if (!is_blank_text(first)) {
      first.erase(0, first.find_first_not_of(" \t"));
      return;
    }
    runs.erase(runs.begin());
    const bool line_end = !runs.empty() && (runs.front().kind == Run::Kind::Break ||
                                            (runs.front().kind == Run::Kind::Text && runs.front().text == " "));
    if (line_end) runs.erase(runs.begin());
    return;
  }
}

void flush_paragraph(DocxWriter& writer) {
  if (writer.pending_runs.empty()) return;
  std::vector<Run> runs = std::move(writer.pending_runs);
  writer.pending_runs.clear();
  writer.text_run_open = false;
  if (!writer.table && innermost_is(writer, Container::Kind::Quote) && !writer.containers.back().alert_checked) {
    read_alert_marker(writer, runs);
  }
  write_runs(writer, std::move(runs));
}

// --- runs ------------------------------------------------------------------------------

Run text_run(const DocxWriter& writer, std::string text) {
  Run run;
  run.text = xml_safe_text(text);
  run.bold = writer.strong > 0 || (writer.table && writer.table->in_head);
  run.italic = writer.emphasis > 0;
  run.strike = writer.strike > 0;
  run.code_font = writer.html_code > 0;
  run.baseline = writer.superscript > 0 ? Run::Baseline::Superscript
                 : writer.subscript > 0 ? Run::Baseline::Subscript
                                        : Run::Baseline::Normal;
  run.link = writer.link;
  return run;
}

bool same_format(const Run& a, const Run& b) {
  return a.kind == Run::Kind::Text && a.bold == b.bold && a.italic == b.italic && a.strike == b.strike &&
         a.code_font == b.code_font && a.baseline == b.baseline && a.link == b.link && a.fill == b.fill;
}

void add_text(DocxWriter& writer, std::string text) {
  // Neighbouring pieces of one text (the parser splits it at entities) join into one run.
  Run run = text_run(writer, std::move(text));
  if (writer.text_run_open && !writer.pending_runs.empty() && same_format(writer.pending_runs.back(), run)) {
    writer.pending_runs.back().text += run.text;
    return;
  }
  writer.pending_runs.push_back(std::move(run));
  writer.text_run_open = true;
}

void add_run(DocxWriter& writer, Run run) {
  writer.pending_runs.push_back(std::move(run));
  writer.text_run_open = false;
}

void add_break(DocxWriter& writer) {
  Run run;
  run.kind = Run::Kind::Break;
  run.link = writer.link;
  add_run(writer, std::move(run));
}

void add_soft_break(DocxWriter& writer) {
  Run run = plain_run(" ");
  run.link = writer.link;
  add_run(writer, std::move(run));
}

// --- inline HTML -----------------------------------------------------------------------

struct InlineTag {
  std::string name;  // lower case
  bool closing = false;
};

std::optional<InlineTag> inline_tag(std::string_view html) {
  if (html.size() < 3 || html.front() != '<' || html.back() != '>') return std::nullopt;
  InlineTag tag;
  std::size_t at = 1;
  if (html[at] == '/') {
    tag.closing = true;
    ++at;
  }
  while (at < html.size() && std::isalnum(static_cast<unsigned char>(html[at]))) {
    tag.name += static_cast<char>(std::tolower(static_cast<unsigned char>(html[at])));
    ++at;
  }
  if (tag.name.empty()) return std::nullopt;
  return tag;
}

// The formatting tags the preview shows; any other tag is dropped and its text kept.
void apply_inline_tag(DocxWriter& writer, std::string_view html) {
  const auto tag = inline_tag(html);
  if (!tag) return;
  if (tag->name == "br") {
    add_break(writer);
    return;
  }
  int* counter = nullptr;
  if (tag->name == "b" || tag->name == "strong") counter = &writer.strong;
  else if (tag->name == "i" || tag->name == "em") counter = &writer.emphasis;
  else if (tag->name == "s" || tag->name == "del" || tag->name == "strike") counter = &writer.strike;
  else if (tag->name == "sup") counter = &writer.superscript;
  else if (tag->name == "sub") counter = &writer.subscript;
  else if (tag->name == "code" || tag->name == "kbd" || tag->name == "samp" || tag->name == "tt") counter = &writer.html_code;
  if (!counter) return;
  writer.text_run_open = false;
  *counter = tag->closing ? std::max(0, *counter - 1) : *counter + 1;
}

// --- attributes (URLs) -----------------------------------------------------------------

std::string attribute_text(const DocxWriter& writer, const MD_ATTRIBUTE& attribute) {
  std::string out;
  for (std::size_t piece = 0; attribute.substr_offsets[piece] < attribute.size; ++piece) {
    const std::string_view text(attribute.text + attribute.substr_offsets[piece],
                                attribute.substr_offsets[piece + 1] - attribute.substr_offsets[piece]);
    switch (attribute.substr_types[piece]) {
      case MD_TEXT_ENTITY: append_decoded_entity(out, text); break;
      case MD_TEXT_NULLCHAR: append_code_point(out, 0); break;
      default: out += text; break;
    }
  }
  return restore_markers(out, prepared(writer));
}

// The link a Markdown link becomes: none for a target the preview would not follow.
std::size_t link_for(DocxWriter& writer, const std::string& url) {
  if (url.empty() || !is_followable_link(url)) return kNoLink;
  auto& links = writer.conversion.document.links;
  if (url.front() == '#') links.push_back({decoded_fragment(std::string_view(url).substr(1)), true});
  else links.push_back({uri_target(url), false});
  return links.size();
}

// The picture index of an export image URL, when the URL is one.
std::optional<std::size_t> export_image_index(std::string_view url, std::size_t image_count) {
  if (!url.starts_with(kExportImagePrefix)) return std::nullopt;
  std::string_view rest = url.substr(kExportImagePrefix.size());
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::uint64_t index = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), index);
  if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  if (index >= image_count) return std::nullopt;
  return static_cast<std::size_t>(index);
}

// --- pictures --------------------------------------------------------------------------

// `length` × `numerator` / `denominator` without overflow.
std::int64_t scaled(std::int64_t length, std::int64_t numerator, std::int64_t denominator) {
  return static_cast<std::int64_t>(static_cast<__int128>(length) * numerator / denominator);
}

// The extent of picture `image` in EMU: its box at 9,525 EMU per CSS pixel, scaled down to the
// text column when wider (and to the schema's limit when taller), aspect kept.
std::pair<std::int64_t, std::int64_t> picture_extent(const ExportImage& image) {
  std::int64_t width = static_cast<std::int64_t>(image.width) * kEmuPerCssPixel;
  std::int64_t height = static_cast<std::int64_t>(image.height) * kEmuPerCssPixel;
  if (width > kTextWidthEmu) {
    height = scaled(height, kTextWidthEmu, width);
    width = kTextWidthEmu;
  }
  if (height > kMaxExtentEmu) {
    width = scaled(width, kMaxExtentEmu, height);
    height = kMaxExtentEmu;
  }
  return {width, height};
}

void place_export_image(DocxWriter& writer, std::size_t index) {
  Conversion& conversion = writer.conversion;
  auto part = conversion.picture_of_image.find(index);
  if (part == conversion.picture_of_image.end()) {
    auto png = export_picture_png(conversion.images[index]);
    if (!png) {
      conversion.failure = std::move(png.error());
      return;
    }
    conversion.document.pictures.push_back({std::move(*png)});
    part = conversion.picture_of_image.emplace(index, conversion.document.pictures.size() - 1).first;
  }
  flush_paragraph(writer);
  Run run;
  run.kind = Run::Kind::Picture;
  run.picture = part->second;
  std::tie(run.width_emu, run.height_emu) = picture_extent(conversion.images[index]);
  Paragraph paragraph = new_paragraph(writer);
  paragraph.runs.push_back(std::move(run));
  add_block_paragraph(writer, std::move(paragraph));
  writer.in_export_image = true;
}

// --- code blocks, rules and HTML blocks --------------------------------------------------

// One paragraph per block, its lines apart by breaks, so that blocks one after another stay apart.
void write_code_block(DocxWriter& writer) {
  writer.in_code_block = false;
  const std::string text = restore_markers(writer.code_text, prepared(writer));
  writer.code_text.clear();
  std::vector<Run> runs;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t feed = text.find('\n', begin);
    if (feed == std::string::npos) feed = text.size();  // the piece after the last line feed
    std::size_t end = feed;
    if (end > begin && text[end - 1] == '\r') --end;
    if (!runs.empty()) runs.push_back(Run{.kind = Run::Kind::Break});
    Run line = code_run(text.substr(begin, end - begin));
    line.size_half_points = kCodeSizeHalfPoints;
    runs.push_back(std::move(line));
    begin = feed + 1;
  }
  if (runs.empty()) return;
  Paragraph paragraph = new_paragraph(writer);
  paragraph.style = kCodeBlockStyle;
  paragraph.border_color.clear();
  paragraph.fill.clear();
  for (Run& run : runs) paragraph.runs.push_back(std::move(run));
  add_block_paragraph(writer, std::move(paragraph));
}

void write_rule(DocxWriter& writer) {
  Run run;
  for (int i = 0; i < kRuleLength; ++i) run.text += kRuleCharacter;
  run.color = kRuleColor;
  Paragraph paragraph = new_paragraph(writer);
  paragraph.runs.push_back(std::move(run));
  add_block_paragraph(writer, std::move(paragraph));
}

void write_html_block(DocxWriter& writer) {
  writer.in_html_block = false;
  const std::string html = restore_markers(writer.html_text, prepared(writer));
  writer.html_text.clear();
  for (const std::string& text : html_block_paragraphs(html)) {
    std::vector<Run> runs;
    std::size_t begin = 0;
    while (true) {
      const std::size_t feed = text.find('\n', begin);
      runs.push_back(plain_run(xml_safe_text(std::string_view(text).substr(begin, feed - begin))));
      if (feed == std::string::npos) break;
      runs.push_back(Run{.kind = Run::Kind::Break});
      begin = feed + 1;
    }
    emit_line(writer, runs);
  }
}

// --- tables ----------------------------------------------------------------------------

void start_table(DocxWriter& writer, const MD_BLOCK_TABLE_DETAIL& detail) {
  writer.table.emplace();
  writer.table->table.columns = detail.col_count;
}

void start_row(DocxWriter& writer) {
  if (!writer.table) return;
  TableRow row;
  row.header = writer.table->in_head;
  writer.table->table.rows.push_back(std::move(row));
}

void start_cell(DocxWriter& writer, MD_ALIGN align) {
  if (!writer.table || writer.table->table.rows.empty()) return;
  writer.table->table.rows.back().cells.emplace_back();
  writer.table->cell_align = align;
}

// Ends a cell: its runs become its paragraph, aligned as its column says.
void end_cell(DocxWriter& writer) {
  if (!writer.table || writer.table->table.rows.empty() || writer.table->table.rows.back().cells.empty()) return;
  flush_paragraph(writer);
  auto& cell = writer.table->table.rows.back().cells.back();
  if (cell.paragraphs.empty()) cell.paragraphs.push_back(new_paragraph(writer));
}

// Every row gets the header's number of cells, each with at least one paragraph.
void end_table(DocxWriter& writer) {
  if (!writer.table) return;
  Table table = std::move(writer.table->table);
  writer.table.reset();
  if (table.columns == 0 && !table.rows.empty()) table.columns = table.rows.front().cells.size();
  for (TableRow& row : table.rows) {
    row.cells.resize(table.columns);
    for (TableCell& cell : row.cells) {
      if (cell.paragraphs.empty()) {
        Paragraph empty;
        empty.tight = true;
        cell.paragraphs.push_back(std::move(empty));
      }
    }
  }
  if (table.columns == 0) return;
  // Word joins tables that touch into one; an empty paragraph keeps them apart.
  if (!writer.blocks.empty() && std::holds_alternative<Table>(writer.blocks.back())) {
    writer.blocks.emplace_back(Paragraph{});
  }
  writer.blocks.emplace_back(std::move(table));
}

// --- the parser's events ---------------------------------------------------------------

// Every block but a paragraph ends the text before it: a tight item's text comes before its
// nested list or code, with the item's marker.
bool ends_text_before(MD_BLOCKTYPE type) {
  switch (type) {
    case MD_BLOCK_DOC:
    case MD_BLOCK_THEAD:
    case MD_BLOCK_TBODY:
    case MD_BLOCK_TR:
    case MD_BLOCK_TH:
    case MD_BLOCK_TD: return false;
    default: return true;
  }
}

void enter_list(DocxWriter& writer, bool ordered, std::uint64_t start, char delimiter) {
  ensure_item_paragraph(writer);
  Container list;
  list.kind = Container::Kind::List;
  list.ordered = ordered;
  list.start = start;
  list.delimiter = delimiter;
  writer.containers.push_back(list);
}

void enter_item(DocxWriter& writer, const MD_BLOCK_LI_DETAIL& detail) {
  Container item;
  item.kind = Container::Kind::Item;
  item.task = detail.is_task != 0;
  item.checked = detail.task_mark == 'x' || detail.task_mark == 'X';
  writer.containers.push_back(item);
}

void leave_container(DocxWriter& writer, Container::Kind kind) {
  if (innermost_is(writer, kind)) writer.containers.pop_back();
}

int enter_block(MD_BLOCKTYPE type, void* detail, void* context) {
  auto& writer = *static_cast<DocxWriter*>(context);
  if (ends_text_before(type)) flush_paragraph(writer);
  if (type != MD_BLOCK_P && type != MD_BLOCK_DOC) settle_alert(writer);
  switch (type) {
    case MD_BLOCK_H:
      writer.in_heading = true;
      writer.heading_level = static_cast<MD_BLOCK_H_DETAIL*>(detail)->level;
      writer.heading_raw_begin = writer.heading_raw_end = nullptr;
      break;
    case MD_BLOCK_QUOTE: writer.containers.push_back({Container::Kind::Quote}); break;
    case MD_BLOCK_CODE:
      writer.in_code_block = true;
      writer.code_text.clear();
      break;
    case MD_BLOCK_HTML:
      writer.in_html_block = true;
      writer.html_text.clear();
      break;
    case MD_BLOCK_UL: enter_list(writer, false, 1, '.'); break;
    case MD_BLOCK_OL: {
      const auto& ordered = *static_cast<MD_BLOCK_OL_DETAIL*>(detail);
      enter_list(writer, true, ordered.start, ordered.mark_delimiter);
      break;
    }
    case MD_BLOCK_LI: enter_item(writer, *static_cast<MD_BLOCK_LI_DETAIL*>(detail)); break;
    case MD_BLOCK_HR: write_rule(writer); break;
    case MD_BLOCK_TABLE: start_table(writer, *static_cast<MD_BLOCK_TABLE_DETAIL*>(detail)); break;
    case MD_BLOCK_THEAD:
      if (writer.table) writer.table->in_head = true;
      break;
    case MD_BLOCK_TBODY:
      if (writer.table) writer.table->in_head = false;
      break;
    case MD_BLOCK_TR: start_row(writer); break;
    case MD_BLOCK_TH:
    case MD_BLOCK_TD: start_cell(writer, static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align); break;
    default: break;
  }
  return 0;
}

int leave_block(MD_BLOCKTYPE type, void* detail, void* context) {
  auto& writer = *static_cast<DocxWriter*>(context);
  switch (type) {
    case MD_BLOCK_P: flush_paragraph(writer); break;
    case MD_BLOCK_H:
      flush_paragraph(writer);
      if (writer.in_heading) {
        // An empty heading still takes its id, as in the preview.
        if (!writer.in_footnote) writer.conversion.heading_ids.unique(heading_slug(heading_raw_text(writer)));
        writer.in_heading = false;
      }
      break;
    case MD_BLOCK_QUOTE:
      flush_paragraph(writer);
      leave_container(writer, Container::Kind::Quote);
      break;
    case MD_BLOCK_LI:
      flush_paragraph(writer);
      ensure_item_paragraph(writer);
      leave_container(writer, Container::Kind::Item);
      break;
    case MD_BLOCK_UL:
    case MD_BLOCK_OL:
      flush_paragraph(writer);
      leave_container(writer, Container::Kind::List);
      break;
    case MD_BLOCK_CODE: write_code_block(writer); break;
    case MD_BLOCK_HTML: write_html_block(writer); break;
    case MD_BLOCK_TH:
    case MD_BLOCK_TD: end_cell(writer); break;
    case MD_BLOCK_THEAD:
      if (writer.table) writer.table->in_head = false;
      break;
    case MD_BLOCK_TABLE: end_table(writer); break;
    default: break;
  }
  return 0;
}

// A picture that stays text changes no formatting: its description joins the text around it.
bool changes_runs(MD_SPANTYPE type) { return type != MD_SPAN_IMG; }

int enter_span(MD_SPANTYPE type, void* detail, void* context) {
  auto& writer = *static_cast<DocxWriter*>(context);
  if (changes_runs(type)) writer.text_run_open = false;
  switch (type) {
    case MD_SPAN_EM: ++writer.emphasis; break;
    case MD_SPAN_STRONG: ++writer.strong; break;
    case MD_SPAN_DEL: ++writer.strike; break;
    case MD_SPAN_CODE:
      writer.in_code_span = true;
      writer.code_span.clear();
      break;
    case MD_SPAN_A:
      writer.link = link_for(writer, attribute_text(writer, static_cast<MD_SPAN_A_DETAIL*>(detail)->href));
      break;
    case MD_SPAN_IMG: {
      const std::string url = attribute_text(writer, static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src);
      if (const auto index = export_image_index(url, writer.conversion.images.size())) {
        place_export_image(writer, *index);
        if (writer.conversion.failure) return 1;
      }
      break;
    }
    default: break;
  }
  return 0;
}

int leave_span(MD_SPANTYPE type, void* detail, void* context) {
  auto& writer = *static_cast<DocxWriter*>(context);
  if (changes_runs(type)) writer.text_run_open = false;
  switch (type) {
    case MD_SPAN_EM: writer.emphasis = std::max(0, writer.emphasis - 1); break;
    case MD_SPAN_STRONG: writer.strong = std::max(0, writer.strong - 1); break;
    case MD_SPAN_DEL: writer.strike = std::max(0, writer.strike - 1); break;
    case MD_SPAN_CODE: {
      writer.in_code_span = false;
      Run run = code_run(restore_markers(writer.code_span, prepared(writer)));
      run.fill = kInlineCodeFill;
      run.link = writer.link;
      add_run(writer, std::move(run));
      break;
    }
    case MD_SPAN_A: writer.link = kNoLink; break;
    case MD_SPAN_IMG: writer.in_export_image = false; break;
    default: break;
  }
  return 0;
}

// Where the heading's source reaches, for its id.
void note_heading_source(DocxWriter& writer, const MD_CHAR* data, MD_SIZE size) {
  if (!writer.in_heading || data < writer.source.data() || data + size > writer.source.data() + writer.source.size()) {
    return;
  }
  if (!writer.heading_raw_begin) writer.heading_raw_begin = data;
  writer.heading_raw_end = data + size;
}

int on_text(MD_TEXTTYPE type, const MD_CHAR* data, MD_SIZE size, void* context) {
  auto& writer = *static_cast<DocxWriter*>(context);
  const std::string_view text(data, size);
  if (type != MD_TEXT_BR && type != MD_TEXT_SOFTBR) note_heading_source(writer, data, size);
  if (writer.in_code_span) {
    // One run per span: the span arrives as several pieces (and its line ends as breaks).
    if (type == MD_TEXT_NULLCHAR) append_code_point(writer.code_span, 0);
    else if (type == MD_TEXT_BR || type == MD_TEXT_SOFTBR) writer.code_span += ' ';
    else writer.code_span += text;
    return 0;
  }
  if (writer.in_html_block) {
    writer.html_text += text;
    return 0;
  }
  switch (type) {
    case MD_TEXT_BR: add_break(writer); return 0;
    case MD_TEXT_SOFTBR: add_soft_break(writer); return 0;
    case MD_TEXT_HTML: apply_inline_tag(writer, text); return 0;
    default: break;
  }
  if (writer.in_export_image) return 0;
  std::string piece;
  if (type == MD_TEXT_ENTITY) append_decoded_entity(piece, text);
  else if (type == MD_TEXT_NULLCHAR) append_code_point(piece, 0);
  else piece.assign(text);
  if (writer.in_code_block) writer.code_text += piece;
  else add_text(writer, std::move(piece));
  return 0;
}

// Parses `markdown` into `writer`; false when a picture failed.
bool parse_into(DocxWriter& writer) {
  MD_PARSER parser{};
  parser.abi_version = 0;
  parser.flags = kParserFlags;
  parser.enter_block = enter_block;
  parser.leave_block = leave_block;
  parser.enter_span = enter_span;
  parser.leave_span = leave_span;
  parser.text = on_text;
  md_parse(writer.source.data(), static_cast<MD_SIZE>(writer.source.size()), &parser, &writer);
  if (writer.conversion.failure) return false;
  flush_paragraph(writer);
  return !writer.conversion.failure;
}

// Each referenced footnote, in the order of the first references, as Word footnotes.
bool write_footnotes(Conversion& conversion) {
  for (std::size_t id = 1; id <= conversion.footnote_of_id.size(); ++id) {
    const std::string content =
        widen_short_table_delimiters(conversion.prepared.footnotes[conversion.footnote_of_id[id - 1]].content);
    DocxWriter writer(conversion, conversion.document.footnotes[id - 1].blocks, content, true);
    if (!parse_into(writer)) return false;
    if (writer.footnote_mark_pending) add_block_paragraph(writer, new_paragraph(writer));
  }
  return true;
}

// Links to "#id" lead to the heading's bookmark; one to no heading keeps its text only.
void resolve_internal_links(Conversion& conversion) {
  for (DocxLink& link : conversion.document.links) {
    if (!link.internal) continue;
    const auto bookmark = conversion.bookmarks.find(link.target);
    link.target = bookmark == conversion.bookmarks.end() ? std::string() : bookmark->second;
  }
}

}  // namespace

Result<std::string, DocxError> markdown_to_docx(std::string_view markdown, const std::vector<ExportImage>& images) {
  const PreparedMarkdown prepared = prepare_markdown(markdown);
  const std::string source = widen_short_table_delimiters(prepared.text);
  Conversion conversion(images, prepared);
  DocxWriter body(conversion, conversion.document.body, source, false);
  if (!parse_into(body) || !write_footnotes(conversion)) return fail(std::move(*conversion.failure));
  resolve_internal_links(conversion);
  return write_docx_package(conversion.document);
}

}  // namespace ferlune
