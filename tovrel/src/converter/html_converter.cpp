#include <gumbo.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <unordered_set>

#include "converter/html_depth_guard.hpp"
#include "converter/messages.hpp"
#include "converter/utf8_document.hpp"
#include "converter/unicode_text.hpp"
#include "tovrel/markdown_writer.hpp"
#include "tovrel/text_formats.hpp"

namespace tovrel {

namespace {

constexpr std::array<std::string_view, 2> HTML_EXTENSIONS = {"html", "htm"};
// Browsers cap colspan at 1,000 as well.
constexpr std::size_t MAX_COLSPAN = 1000;
// A Markdown list number has at most nine digits.
constexpr std::uint64_t MAX_LIST_START = 999'999'999;
constexpr std::string_view QUOTE_PREFIX = "> ";

std::string_view attribute(const GumboElement& element, const char* name) {
  const GumboAttribute* found = gumbo_get_attribute(&element.attributes, name);
  return found == nullptr ? std::string_view() : std::string_view(found->value);
}

bool has_attribute(const GumboElement& element, const char* name) {
  return gumbo_get_attribute(&element.attributes, name) != nullptr;
}

// A decimal attribute value, saturating at MAX_LIST_START; none when it is not a number.
std::optional<std::uint64_t> parse_count(std::string_view text) {
  text = text::trim_whitespace(text);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'), MAX_LIST_START);
  }
  return value;
}

bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Runs of HTML white space become one space.
std::string collapse_whitespace(std::string_view text) {
  std::string collapsed;
  collapsed.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    if (!is_html_space(text[pos])) {
      collapsed += text[pos];
      continue;
    }
    collapsed += ' ';
    while (pos + 1 < text.size() && is_html_space(text[pos + 1])) ++pos;
  }
  return collapsed;
}

// Text of the page made safe inside a line of Markdown; a "<" is written as "&lt;" (which would
// open a tag for the Markdown reader).
std::string escape_html_text(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size() + text.size() / 8);
  std::size_t pos = 0;
  while (true) {
    const std::size_t less_than = text.find('<', pos);
    escaped += escape_markdown_inline(text.substr(pos, less_than - pos));
    if (less_than == std::string_view::npos) break;
    escaped += "&lt;";
    pos = less_than + 1;
  }
  return escaped;
}

// A line of a heading cannot end in "#" after a blank: it would be taken for the closing hashes.
void escape_closing_hashes(std::string& heading) {
  const std::size_t closing = heading.find_last_not_of('#') + 1;
  if (closing < heading.size() && (closing == 0 || heading[closing - 1] == ' ')) heading.insert(closing, 1, '\\');
}

// Text keeps the blanks around a link outside its brackets, where they still part the words.
struct TrimmedEdges {
  std::string_view leading, core, trailing;
};

TrimmedEdges split_edges(std::string_view text) {
  const std::string_view core = text::trim_whitespace(text);
  if (core.empty()) return {text, {}, {}};
  const std::size_t start = static_cast<std::size_t>(core.data() - text.data());
  return {text.substr(0, start), core, text.substr(start + core.size())};
}

bool ends_with_newline(const std::string& buffer) { return !buffer.empty() && buffer.back() == '\n'; }

std::size_t trailing_newlines(const std::string& buffer) {
  std::size_t count = 0;
  while (count < buffer.size() && buffer[buffer.size() - 1 - count] == '\n') ++count;
  return count;
}

void trim_to_document(std::string& buffer) {
  const std::string_view trimmed = text::trim_whitespace(buffer);
  buffer = trimmed.empty() ? std::string() : std::string(trimmed) + "\n";
}

// Appends text whose lines each need the prefix of the blocks around them.
void append_lines(std::string& buffer, std::string_view text, std::string_view prefix,
                  bool prefix_empty_lines) {
  if (prefix.empty()) {
    buffer += text;
    return;
  }
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t line_end = text.find('\n', pos);
    if (line_end == std::string_view::npos) line_end = text.size();
    const bool at_line_start = buffer.empty() || buffer.back() == '\n';
    if (at_line_start && (line_end > pos || prefix_empty_lines)) buffer += prefix;
    buffer.append(text, pos, line_end - pos);
    if (line_end < text.size()) buffer += '\n';
    pos = line_end + 1;
  }
}

bool is_element(const GumboNode* node) {
  return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

std::string element_text(const GumboNode* node) {
  std::string collected;
  std::vector<const GumboNode*> pending = {node};
  while (!pending.empty()) {
    const GumboNode* current = pending.back();
    pending.pop_back();
    if (current->type == GUMBO_NODE_TEXT || current->type == GUMBO_NODE_WHITESPACE ||
        current->type == GUMBO_NODE_CDATA) {
      collected += current->v.text.text;
    } else if (is_element(current)) {
      const GumboVector& children = current->v.element.children;
      for (unsigned index = children.length; index > 0; --index) {
        pending.push_back(static_cast<const GumboNode*>(children.data[index - 1]));
      }
    }
  }
  return collected;
}

// The first element with the tag, in document order.
const GumboNode* find_first(const GumboNode* root, GumboTag tag) {
  std::vector<const GumboNode*> pending = {root};
  while (!pending.empty()) {
    const GumboNode* current = pending.back();
    pending.pop_back();
    if (!is_element(current)) continue;
    if (current->v.element.tag == tag) return current;
    const GumboVector& children = current->v.element.children;
    for (unsigned index = children.length; index > 0; --index) {
      pending.push_back(static_cast<const GumboNode*>(children.data[index - 1]));
    }
  }
  return nullptr;
}

// The tables that hold another table anywhere inside them: pages use such tables to lay out
// their parts, and a Markdown table cell cannot hold the table inside. Their cells are written
// as blocks, so that the tables inside keep their rows and cells.
std::unordered_set<const GumboNode*> tables_holding_tables(const GumboNode* root) {
  std::unordered_set<const GumboNode*> holding;
  // Each element with the nearest table around it.
  std::vector<std::pair<const GumboNode*, const GumboNode*>> pending = {{root, nullptr}};
  while (!pending.empty()) {
    auto [current, enclosing_table] = pending.back();
    pending.pop_back();
    if (!is_element(current)) continue;
    if (current->v.element.tag == GUMBO_TAG_TABLE) {
      if (enclosing_table != nullptr) holding.insert(enclosing_table);
      enclosing_table = current;
    }
    const GumboVector& children = current->v.element.children;
    for (unsigned index = 0; index < children.length; ++index) {
      pending.emplace_back(static_cast<const GumboNode*>(children.data[index]), enclosing_table);
    }
  }
  return holding;
}

std::optional<std::string> page_title(const GumboNode* root) {
  for (GumboTag tag : {GUMBO_TAG_TITLE, GUMBO_TAG_H1}) {
    if (const GumboNode* element = find_first(root, tag)) {
      const std::string text = element_text(element);
      const std::string_view trimmed = text::trim_whitespace(text);
      if (!trimmed.empty()) return std::string(trimmed);
    }
  }
  return std::nullopt;
}

bool is_heading(GumboTag tag) { return tag >= GUMBO_TAG_H1 && tag <= GUMBO_TAG_H6; }

bool breaks_blocks(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_P: case GUMBO_TAG_DIV: case GUMBO_TAG_SECTION: case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_HEADER: case GUMBO_TAG_FOOTER: case GUMBO_TAG_NAV: case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_MAIN: case GUMBO_TAG_FIGURE: case GUMBO_TAG_FIGCAPTION: case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_DETAILS: case GUMBO_TAG_SUMMARY: case GUMBO_TAG_DL: case GUMBO_TAG_DT:
    case GUMBO_TAG_DD: case GUMBO_TAG_FORM: case GUMBO_TAG_FIELDSET: case GUMBO_TAG_CENTER:
    // The parts of a table laid out as blocks (no table is being collected around them).
    case GUMBO_TAG_TABLE: case GUMBO_TAG_CAPTION: case GUMBO_TAG_TR: case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
      return true;
    default:
      return false;
  }
}

// What an element's start did, so that its end undoes exactly that.
enum class Opened {
  Nothing, Skip, Block, Space, Heading, Bold, Italic, Code, Pre, PreInCell, Link, LinkInCode, List, Item,
  Quote, Table, Caption, Row, Cell,
};

struct Output {
  std::string markdown;
  std::string plain;
  std::size_t id = 0;
};

struct HtmlTable {
  TableRow header, header_plain;
  std::vector<TableRow> rows, rows_plain;
  TableRow row, row_plain;
  bool in_header_section = false;
  Output cell;
  std::size_t colspan = 1;
  Output caption;
  Output* collecting = nullptr;  // the cell or the caption whose text is being collected
};

struct ListLevel {
  std::uint64_t counter;
  bool ordered;
};

// A block that prefixes the lines inside it: a quote's "> ", or a list item's indentation.
struct ContainerLevel {
  bool quote;
  std::size_t width;
  std::size_t content_start;        // length of the Markdown after an item's marker
  std::size_t plain_content_start;  // and of the plain text after its indentation
};

struct PendingLink {
  std::string target;
  std::size_t start;
  std::size_t output_id;
};

std::string render_collected_table(HtmlTable& table, bool markdown) {
  TableRow& header = markdown ? table.header : table.header_plain;
  std::vector<TableRow>& rows = markdown ? table.rows : table.rows_plain;
  TableRow header_row;
  std::vector<TableRow> body;
  if (!header.empty()) {
    header_row = header;
    body = rows;
  } else if (!rows.empty()) {
    header_row = rows.front();
    body.assign(rows.begin() + 1, rows.end());
  } else {
    return {};
  }
  if (header_row.empty()) return {};
  // No cell is lost to a narrow header.
  std::size_t width = header_row.size();
  for (const TableRow& row : body) width = std::max(width, row.size());
  header_row.resize(width);
  return markdown ? render_markdown_table(header_row, body) : render_plain_table(header_row, body);
}

class HtmlWalker {
 public:
  void walk(const GumboNode* root) {
    layout_tables_ = tables_holding_tables(root);
    struct Frame {
      const GumboNode* node;
      unsigned next_child;
      Opened opened;
    };
    std::vector<Frame> stack;
    stack.push_back({root, 0, start(*root)});
    while (!stack.empty()) {
      Frame& frame = stack.back();
      const GumboVector& children = frame.node->v.element.children;
      if (frame.next_child >= children.length) {
        end(frame.opened);
        stack.pop_back();
        continue;
      }
      const auto* child = static_cast<const GumboNode*>(children.data[frame.next_child++]);
      switch (child->type) {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
          const Opened opened = start(*child);
          stack.push_back({child, 0, opened});
          break;
        }
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
          on_text(child->v.text.text);
          break;
        default:
          break;
      }
    }
    trim_to_document(document_.markdown);
    trim_to_document(document_.plain);
  }

  std::string& markdown() { return document_.markdown; }
  std::string& plain() { return document_.plain; }

 private:
  bool in_cell() const { return table_ && table_->collecting != nullptr; }
  Output& out() { return in_cell() ? *table_->collecting : document_; }

  void update_prefixes() {
    prefix_.clear();
    plain_prefix_.clear();
    for (const ContainerLevel& level : containers_) {
      if (level.quote) {
        prefix_ += QUOTE_PREFIX;
      } else {
        prefix_.append(level.width, ' ');
        plain_prefix_.append(level.width, ' ');
      }
    }
  }

  // The prefix of the surrounding quotes and items, at the start of a line.
  void begin_markdown_line() {
    if (in_cell()) return;
    std::string& markdown = document_.markdown;
    if (!markdown.empty() && markdown.back() != '\n') return;
    if (item_block_ended_) {
      // The item's blocks stay apart: an empty line, and the item goes on below it.
      item_block_ended_ = false;
      markdown.append(text::trim_whitespace(prefix_));
      markdown += '\n';
    }
    markdown += prefix_;
  }
  void begin_plain_line() {
    if (in_cell()) return;
    std::string& plain = document_.plain;
    const bool item_began_line =
        !containers_.empty() && plain.size() == containers_.back().plain_content_start;
    if ((plain.empty() || plain.back() == '\n') && !item_began_line) plain += plain_prefix_;
  }
  void write_markdown(std::string_view piece) {
    begin_markdown_line();
    out().markdown += piece;
  }
  void write_plain(std::string_view piece) {
    begin_plain_line();
    out().plain += piece;
  }

  // One space between words, where a block ends inside a one-line construct.
  void space() {
    for (std::string* buffer : {&out().markdown, &out().plain}) {
      if (buffer->empty()) continue;
      const char last = buffer->back();
      if (last != '\n' && last != ' ' && last != '\t') *buffer += ' ';
    }
  }

  bool one_line_only() const { return in_cell() || in_heading_; }

  void line_break() {
    if (one_line_only()) return space();
    for (std::string* buffer : {&document_.markdown, &document_.plain}) {
      if (!buffer->empty() && !ends_with_newline(*buffer)) end_line(*buffer);
    }
  }

  // Spaces before a line end would read as a hard line break.
  static void end_line(std::string& buffer) {
    while (!buffer.empty() && (buffer.back() == ' ' || buffer.back() == '\t')) buffer.pop_back();
    buffer += '\n';
  }

  void block_break() {
    if (one_line_only()) return space();
    first_line_of_block_ = true;
    if (!containers_.empty() && !containers_.back().quote) {
      // Inside a list item: nothing right after the marker, otherwise a new line of the item,
      // parted from the next block of the item by an empty line once that block begins.
      if (document_.markdown.size() == containers_.back().content_start) return;
      return end_item_block();
    }
    std::string& markdown = document_.markdown;
    if (!markdown.empty()) {
      if (!ends_with_newline(markdown)) end_line(markdown);
      if (containers_.empty()) {
        while (trailing_newlines(markdown) < 2) markdown += '\n';
      } else {
        if (trailing_newlines(markdown) < 2) markdown += prefix_ + "\n";
      }
    }
    std::string& plain = document_.plain;
    if (!plain.empty()) {
      if (!ends_with_newline(plain)) end_line(plain);
      while (trailing_newlines(plain) < 2) plain += '\n';
    }
  }

  // The end of a block inside the innermost list item.
  void end_item_block() {
    line_break();
    item_block_ended_ = !containers_.empty() && !containers_.back().quote;
  }

  void push_container(bool quote, std::size_t width) {
    containers_.push_back({quote, width, document_.markdown.size(), document_.plain.size()});
    update_prefixes();
  }
  void pop_container() {
    item_block_ended_ = false;
    if (!containers_.empty()) containers_.pop_back();
    update_prefixes();
  }

  Opened start(const GumboNode& node) {
    const GumboElement& element = node.v.element;
    const GumboTag tag = element.tag;
    if (tag == GUMBO_TAG_HEAD || tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE) {
      ++skip_depth_;
      return Opened::Skip;
    }
    if (skip_depth_ > 0) return Opened::Nothing;
    if (table_) {
      if (std::optional<Opened> opened = start_table_part(element)) return *opened;
    }
    const bool collected_table = tag == GUMBO_TAG_TABLE && !layout_tables_.contains(&node);
    if (breaks_blocks(tag) && !collected_table) {
      block_break();
      return Opened::Block;
    }
    if (is_heading(tag)) {
      block_break();
      if (one_line_only()) return Opened::Space;
      begin_markdown_line();
      begin_plain_line();
      in_heading_ = true;
      heading_markdown_start_ = document_.markdown.size();
      heading_plain_start_ = document_.plain.size();
      heading_level_ = static_cast<unsigned>(tag - GUMBO_TAG_H1) + 1;
      return Opened::Heading;
    }
    switch (tag) {
      case GUMBO_TAG_B:
      case GUMBO_TAG_STRONG:
        if (pre_depth_ > 0 || code_depth_ > 0) return Opened::Nothing;
        write_markdown("**");
        return Opened::Bold;
      case GUMBO_TAG_I:
      case GUMBO_TAG_EM:
        if (pre_depth_ > 0 || code_depth_ > 0) return Opened::Nothing;
        write_markdown("*");
        return Opened::Italic;
      case GUMBO_TAG_CODE:
      case GUMBO_TAG_TT:
      case GUMBO_TAG_KBD:
      case GUMBO_TAG_SAMP:
      // A variable of code or of a command line, as pages generated from manuals mark it.
      case GUMBO_TAG_VAR:
        if (pre_depth_ > 0 || code_depth_ > 0) return Opened::Nothing;
        begin_markdown_line();
        restart_code();
        ++code_depth_;
        return Opened::Code;
      case GUMBO_TAG_PRE:
        return start_pre();
      case GUMBO_TAG_A: {
        if (pre_depth_ > 0) return Opened::Nothing;
        // A code span cannot hold a link: the code is parted around it, and goes on inside it.
        const bool in_code = code_depth_ > 0;
        if (in_code) end_code();
        previous_code_.reset();  // the link's bracket parts it from the code before
        begin_markdown_line();
        pending_link_ = PendingLink{std::string(attribute(element, "href")), out().markdown.size(),
                                    out().id};
        if (in_code) restart_code();
        return in_code ? Opened::LinkInCode : Opened::Link;
      }
      case GUMBO_TAG_IMG:
        write_image(element);
        return Opened::Nothing;
      case GUMBO_TAG_INPUT:
        if (pre_depth_ == 0 && attribute(element, "type") == "checkbox") {
          write_markdown(has_attribute(element, "checked") ? "[x] " : "[ ] ");
        }
        return Opened::Nothing;
      case GUMBO_TAG_UL:
      case GUMBO_TAG_OL:
        return start_list(element);
      case GUMBO_TAG_LI:
        return start_item();
      case GUMBO_TAG_BLOCKQUOTE:
        if (one_line_only()) {
          space();
          return Opened::Space;
        }
        push_container(true, 0);
        line_break();
        return Opened::Quote;
      case GUMBO_TAG_BR:
        write_line_break();
        return Opened::Nothing;
      case GUMBO_TAG_HR:
        block_break();
        if (!one_line_only()) {
          write_markdown("---");
          document_.markdown += '\n';
        }
        return Opened::Nothing;
      case GUMBO_TAG_TABLE:
        block_break();
        table_.emplace();
        return Opened::Table;
      default:
        return Opened::Nothing;
    }
  }

  // The parts of a table being collected; none for an element that is no table part.
  std::optional<Opened> start_table_part(const GumboElement& element) {
    const GumboTag tag = element.tag;
    const bool part = tag == GUMBO_TAG_TABLE || tag == GUMBO_TAG_CAPTION ||
                      tag == GUMBO_TAG_THEAD || tag == GUMBO_TAG_TBODY ||
                      tag == GUMBO_TAG_TFOOT || tag == GUMBO_TAG_TR || tag == GUMBO_TAG_TD ||
                      tag == GUMBO_TAG_TH;
    if (!part) return std::nullopt;
    if (in_cell()) {
      // Tables holding tables are laid out as blocks, so only stray parts get here.
      space();
      return Opened::Space;
    }
    switch (tag) {
      case GUMBO_TAG_TABLE:
        return std::nullopt;  // a new table replaces this one
      case GUMBO_TAG_CAPTION:
        table_->caption.id = ++last_output_id_;
        table_->collecting = &table_->caption;
        return Opened::Caption;
      case GUMBO_TAG_THEAD:
        table_->in_header_section = true;
        return Opened::Nothing;
      case GUMBO_TAG_TBODY:
      case GUMBO_TAG_TFOOT:
        table_->in_header_section = false;
        return Opened::Nothing;
      case GUMBO_TAG_TR:
        table_->row.clear();
        table_->row_plain.clear();
        return Opened::Row;
      default: {
        table_->cell = Output{{}, {}, ++last_output_id_};
        table_->colspan = std::clamp<std::uint64_t>(
            parse_count(attribute(element, "colspan")).value_or(1), 1, MAX_COLSPAN);
        table_->collecting = &table_->cell;
        return Opened::Cell;
      }
    }
  }

  Opened start_pre() {
    if (pre_depth_ > 0 || in_cell()) {
      ++pre_depth_;
      return Opened::PreInCell;
    }
    block_break();
    ++pre_depth_;
    begin_markdown_line();
    pre_fence_at_ = document_.markdown.size();
    document_.markdown += "```\n";
    pre_text_.clear();
    return Opened::Pre;
  }

  void end_pre() {
    --pre_depth_;
    std::string& markdown = document_.markdown;
    if (!ends_with_newline(markdown)) markdown += '\n';
    const std::string fence = code_fence(pre_text_);
    if (fence.size() != 3) markdown.replace(pre_fence_at_, 3, fence);
    write_markdown(fence);
    markdown += '\n';
    if (!document_.plain.empty() && !ends_with_newline(document_.plain)) document_.plain += '\n';
  }

  void write_image(const GumboElement& element) {
    const std::string_view alt = attribute(element, "alt");
    if (pre_depth_ > 0) return write_pre_text(alt);
    write_markdown("![");
    out().markdown += escape_link_text(alt);
    out().markdown += "](";
    out().markdown += escape_link_destination(attribute(element, "src"));
    out().markdown += ")";
    if (!alt.empty()) write_plain(alt);
  }

  void write_line_break() {
    if (pre_depth_ > 0) return write_pre_text("\n");
    if (in_cell()) {
      out().markdown += '\n';
      space();
      return;
    }
    if (in_heading_) return space();
    first_line_of_block_ = false;
    document_.markdown += '\n';
    document_.markdown += prefix_;
    document_.plain += '\n';
    document_.plain += plain_prefix_;
  }

  Opened start_list(const GumboElement& element) {
    if (one_line_only()) {
      space();
      return Opened::Space;
    }
    if (lists_.empty()) {
      block_break();
    } else {
      line_break();
    }
    std::uint64_t first = 1;
    if (element.tag == GUMBO_TAG_OL) first = parse_count(attribute(element, "start")).value_or(1);
    // Unsigned, so that a list starting at 0 counts from there.
    lists_.push_back({first - 1, element.tag == GUMBO_TAG_OL});
    return Opened::List;
  }

  Opened start_item() {
    if (one_line_only()) {
      space();
      return Opened::Space;
    }
    line_break();
    std::string marker = "- ";
    if (!lists_.empty() && lists_.back().ordered) {
      marker = std::to_string(++lists_.back().counter) + ". ";
    }
    write_markdown(marker);
    begin_plain_line();
    push_container(false, marker.size());
    first_line_of_block_ = true;
    return Opened::Item;
  }

  void end(Opened opened) {
    const bool table_part = opened == Opened::Table ||
                            opened == Opened::Caption || opened == Opened::Row ||
                            opened == Opened::Cell;
    if (table_part && !table_) return;  // its table was replaced by a later one
    switch (opened) {
      case Opened::Nothing:
        return;
      case Opened::Skip:
        if (skip_depth_ > 0) --skip_depth_;
        return;
      case Opened::Block:
        return block_break();
      case Opened::Space:
        return space();
      case Opened::Heading:
        return end_heading();
      case Opened::Bold:
        return write_markdown("**");
      case Opened::Italic:
        return write_markdown("*");
      case Opened::Code:
        --code_depth_;
        return end_code();
      case Opened::Pre:
        return end_pre();
      case Opened::PreInCell:
        --pre_depth_;
        return;
      case Opened::Link:
        return end_link();
      case Opened::LinkInCode:
        end_code();
        end_link();
        return restart_code();
      case Opened::List:
        if (!lists_.empty()) lists_.pop_back();
        // What follows a list nested in an item would otherwise go on its last item's text.
        return lists_.empty() ? block_break() : end_item_block();
      case Opened::Item:
      case Opened::Quote:
        line_break();
        return pop_container();
      case Opened::Table:
        return end_table();
      case Opened::Caption:
        table_->collecting = nullptr;
        return;
      case Opened::Row:
        return end_row();
      case Opened::Cell:
        return end_cell();
    }
  }

  void end_heading() {
    if (!in_heading_) return;
    in_heading_ = false;
    std::string& markdown = document_.markdown;
    std::string text(text::trim_whitespace(std::string_view(markdown).substr(heading_markdown_start_)));
    std::replace(text.begin(), text.end(), '\n', ' ');
    escape_closing_hashes(text);
    markdown.resize(heading_markdown_start_);
    markdown.append(std::clamp(heading_level_, 1U, 6U), '#');
    markdown += ' ';
    markdown += text;
    markdown += '\n';
    std::string& plain = document_.plain;
    std::string plain_text(text::trim_whitespace(std::string_view(plain).substr(heading_plain_start_)));
    std::replace(plain_text.begin(), plain_text.end(), '\n', ' ');
    plain.resize(heading_plain_start_);
    if (!plain_text.empty()) plain += plain_text + "\n";
  }

  void end_link() {
    previous_code_.reset();  // its spans are rewritten inside the brackets
    if (!pending_link_) return;
    const PendingLink link = std::move(*pending_link_);
    pending_link_.reset();
    std::string& markdown = out().markdown;
    if (link.output_id != out().id || link.start > markdown.size()) return;
    if (link.target.empty()) return;  // an anchor: its text stays as it is
    const std::string text = markdown.substr(link.start);
    const TrimmedEdges edges = split_edges(text);
    markdown.resize(link.start);
    markdown += std::string(edges.leading) + "[" + std::string(edges.core) + "](" +
                escape_link_destination(link.target) + ")" + std::string(edges.trailing);
  }

  void restart_code() {
    code_start_ = out().markdown.size();
    code_output_ = out().id;
  }

  // The code's text, written unescaped since it began, becomes one code span.
  void end_code() {
    std::string& markdown = out().markdown;
    if (code_output_ != out().id || code_start_ > markdown.size()) return;
    std::string code = markdown.substr(code_start_);
    if (code.empty()) return;
    // Code right after a code span ("<var>x</var><code>)</code>") joins it: two spans side by
    // side would read as one run of backticks.
    if (previous_code_ && previous_code_->output_id == code_output_ && previous_code_->end == code_start_ &&
        code_start_ > 0 && markdown[code_start_ - 1] == '`') {
      code_start_ = previous_code_->start;
      code = previous_code_->text + code;
    }
    markdown.resize(code_start_);
    const TrimmedEdges edges = split_edges(code);
    if (edges.core.empty()) {
      markdown += code;
      return;
    }
    markdown += std::string(edges.leading) + code_span(edges.core) + std::string(edges.trailing);
    previous_code_.reset();
    if (edges.trailing.empty()) previous_code_ = WrittenCode{code_start_, markdown.size(), code_output_, code};
  }

  void end_cell() {
    HtmlTable& table = *table_;
    table.collecting = nullptr;
    table.row.emplace_back(text::trim_whitespace(table.cell.markdown));
    table.row_plain.emplace_back(text::trim_whitespace(table.cell.plain));
    for (std::size_t extra = 1; extra < table.colspan; ++extra) {
      table.row.emplace_back();
      table.row_plain.emplace_back();
    }
  }

  void end_row() {
    HtmlTable& table = *table_;
    // Only the first row of the header section is the header; later ones are body rows.
    if (table.in_header_section && table.header.empty()) {
      table.header = std::move(table.row);
      table.header_plain = std::move(table.row_plain);
    } else {
      table.rows.push_back(std::move(table.row));
      table.rows_plain.push_back(std::move(table.row_plain));
    }
    table.row.clear();
    table.row_plain.clear();
  }

  void end_table() {
    HtmlTable table = std::move(*table_);
    table_.reset();
    const std::string_view caption = text::trim_whitespace(table.caption.markdown);
    if (!caption.empty()) {
      write_markdown(caption);
      write_plain(text::trim_whitespace(table.caption.plain));
      block_break();
    }
    const std::string rendered = render_collected_table(table, true);
    // A table cannot interrupt a paragraph: inside a list item it needs the empty line before it.
    if (!rendered.empty()) begin_markdown_line();
    append_lines(document_.markdown, rendered, prefix_, false);
    append_lines(document_.plain, render_collected_table(table, false), plain_prefix_, false);
    block_break();
  }

  void write_pre_text(std::string_view text) {
    if (in_cell()) {
      out().markdown += escape_html_text(text);
      std::string flat(text);
      std::replace(flat.begin(), flat.end(), '\n', ' ');
      out().plain += flat;
      return;
    }
    pre_text_ += text;
    append_lines(document_.markdown, text, prefix_, true);
    append_lines(document_.plain, text, plain_prefix_, false);
  }

  void on_text(std::string_view text) {
    if (skip_depth_ > 0) return;
    if (table_ && !in_cell()) return;  // between a table's cells
    if (pre_depth_ > 0) return write_pre_text(text);
    const std::string collapsed = collapse_whitespace(text);
    if (collapsed == " ") return space();
    auto piece_for = [&](const std::string& buffer) {
      std::string_view piece = collapsed;
      if (!buffer.empty() && (buffer.back() == ' ' || buffer.back() == '\t') &&
          piece.starts_with(' ')) {
        piece.remove_prefix(1);
      }
      return piece;
    };
    const std::string_view markdown_piece = piece_for(out().markdown);
    const std::string_view plain_piece = piece_for(out().plain);
    if (code_depth_ > 0) {
      write_markdown(markdown_piece);
    } else {
      write_markdown(escape_html_text(markdown_piece));
      escape_line_start();
    }
    write_plain(plain_piece);
  }

  // How far back the start of the line is looked for: text that makes a longer line open a block
  // would be a line of dashes or bars, which written text hardly ever is.
  static constexpr std::size_t LINE_START_SEARCH = 256;

  // A line of the page's text that would open a block in Markdown ("# ", "1. ", "- ", ">") gets
  // the backslash that keeps it text, once the text written so far on the line forms the marker.
  void escape_line_start() {
    if (in_cell() || in_heading_) return;
    std::string& markdown = document_.markdown;
    const std::size_t window_start = markdown.size() > LINE_START_SEARCH ? markdown.size() - LINE_START_SEARCH : 0;
    const std::size_t line_feed = markdown.rfind('\n');
    if (line_feed == std::string::npos ? window_start > 0 : line_feed < window_start) return;
    std::size_t start = line_feed == std::string::npos ? 0 : line_feed + 1;
    if (std::string_view(markdown).substr(start).starts_with(prefix_)) start += prefix_.size();
    if (!containers_.empty() && !containers_.back().quote && containers_.back().content_start > start) {
      start = containers_.back().content_start;
    }
    if (start >= markdown.size()) return;
    // A link opening the line puts its text inside brackets, where nothing opens a block.
    if (pending_link_ && !pending_link_->target.empty() && pending_link_->output_id == document_.id &&
        pending_link_->start == start) {
      return;
    }
    const std::size_t found = line_start_marker(std::string_view(markdown).substr(start), first_line_of_block_);
    if (found != std::string_view::npos) markdown.insert(start + found, 1, '\\');
  }

  Output document_;
  std::optional<HtmlTable> table_;
  std::vector<ListLevel> lists_;
  std::vector<ContainerLevel> containers_;
  std::string prefix_;
  std::string plain_prefix_;
  bool in_heading_ = false;
  std::size_t heading_markdown_start_ = 0;
  std::size_t heading_plain_start_ = 0;
  unsigned heading_level_ = 1;
  std::optional<PendingLink> pending_link_;
  std::size_t skip_depth_ = 0;
  std::size_t pre_depth_ = 0;
  std::size_t code_depth_ = 0;
  std::size_t code_start_ = 0;
  std::size_t code_output_ = 0;
  // The code span written last, while nothing follows it yet.
  struct WrittenCode {
    std::size_t start, end, output_id;
    std::string text;
  };
  std::optional<WrittenCode> previous_code_;
  bool first_line_of_block_ = true;
  bool item_block_ended_ = false;  // a block of the innermost list item ended, another may follow
  std::size_t pre_fence_at_ = 0;
  std::string pre_text_;
  std::size_t last_output_id_ = 0;
  std::unordered_set<const GumboNode*> layout_tables_;
};

struct GumboOutputDeleter {
  void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

}  // namespace

std::span<const std::string_view> HtmlConverter::supported_extensions() const {
  return HTML_EXTENSIONS;
}

Result<ConversionResult> HtmlConverter::convert(ByteView data, const ConversionOptions&) const {
  const Result<std::string_view> document = utf8_document_text(data);
  if (!document) return document.error();
  const std::optional<std::string> flattened = html::flattened_beyond_limit(*document);
  const std::string_view text = flattened ? std::string_view(*flattened) : *document;
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  const std::unique_ptr<GumboOutput, GumboOutputDeleter> output(
      gumbo_parse_with_options(&options, text.data(), text.size()));
  ConversionResult result;
  if (!output) return result;
  result.title = page_title(output->root);
  HtmlWalker walker;
  walker.walk(output->root);
  result.markdown = std::move(walker.markdown());
  result.plain_text = std::move(walker.plain());
  return result;
}

}  // namespace tovrel
