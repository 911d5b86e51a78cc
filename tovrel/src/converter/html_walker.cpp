// The walk over a parsed page: each element's start and end, and the page's text, are handed to
// the part of the walker that writes them. Kept apart from those parts so that what an element
// does, from its start to its end, reads in one place.

#include "converter/html_walker.hpp"

#include <algorithm>

#include "converter/unicode_text.hpp"

namespace tovrel::html {

namespace {

// A Markdown list number has at most nine digits.
constexpr std::uint64_t MAX_LIST_START = 999'999'999;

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

void trim_to_document(std::string& buffer) {
  const std::string_view trimmed = text::trim_whitespace(buffer);
  buffer = trimmed.empty() ? std::string() : std::string(trimmed) + "\n";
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

bool has_attribute(const GumboElement& element, const char* name) {
  return gumbo_get_attribute(&element.attributes, name) != nullptr;
}

// How far back the start of the line is looked for: text that makes a longer line open a block
// would be a line of dashes or bars, which written text hardly ever is.
constexpr std::size_t LINE_START_SEARCH = 256;

}  // namespace

std::string_view attribute(const GumboElement& element, const char* name) {
  const GumboAttribute* found = gumbo_get_attribute(&element.attributes, name);
  return found == nullptr ? std::string_view() : std::string_view(found->value);
}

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

void HtmlWalker::walk(const GumboNode* root) {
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

Opened HtmlWalker::start(const GumboNode& node) {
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
  if (is_heading(tag)) return start_heading(tag);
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
      return start_code();
    case GUMBO_TAG_PRE:
      return start_pre();
    case GUMBO_TAG_A:
      return start_link(element);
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

void HtmlWalker::end(Opened opened) {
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

void HtmlWalker::on_text(std::string_view text) {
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

// A line of the page's text that would open a block in Markdown ("# ", "1. ", "- ", ">") gets
// the backslash that keeps it text, once the text written so far on the line forms the marker.
void HtmlWalker::escape_line_start() {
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

}  // namespace tovrel::html
