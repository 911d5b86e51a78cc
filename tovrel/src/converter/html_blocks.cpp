// The page's blocks: lines and the empty lines between blocks, the prefixes that quotes and list
// items give the lines inside them, lists and their items, headings, preformatted text and line
// breaks. Apart from the inline parts because these decide where lines begin and end.

#include <algorithm>

#include "converter/html_walker.hpp"
#include "converter/unicode_text.hpp"

namespace tovrel::html {

namespace {

constexpr std::string_view QUOTE_PREFIX = "> ";

// A line of a heading cannot end in "#" after a blank: it would be taken for the closing hashes.
void escape_closing_hashes(std::string& heading) {
  const std::size_t closing = heading.find_last_not_of('#') + 1;
  if (closing < heading.size() && (closing == 0 || heading[closing - 1] == ' ')) heading.insert(closing, 1, '\\');
}

bool ends_with_newline(const std::string& buffer) { return !buffer.empty() && buffer.back() == '\n'; }

std::size_t trailing_newlines(const std::string& buffer) {
  std::size_t count = 0;
  while (count < buffer.size() && buffer[buffer.size() - 1 - count] == '\n') ++count;
  return count;
}

}  // namespace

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

void HtmlWalker::update_prefixes() {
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
void HtmlWalker::begin_markdown_line() {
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

void HtmlWalker::begin_plain_line() {
  if (in_cell()) return;
  std::string& plain = document_.plain;
  const bool item_began_line =
      !containers_.empty() && plain.size() == containers_.back().plain_content_start;
  if ((plain.empty() || plain.back() == '\n') && !item_began_line) plain += plain_prefix_;
}

void HtmlWalker::write_markdown(std::string_view piece) {
  begin_markdown_line();
  out().markdown += piece;
}

void HtmlWalker::write_plain(std::string_view piece) {
  begin_plain_line();
  out().plain += piece;
}

// One space between words, where a block ends inside a one-line construct.
void HtmlWalker::space() {
  for (std::string* buffer : {&out().markdown, &out().plain}) {
    if (buffer->empty()) continue;
    const char last = buffer->back();
    if (last != '\n' && last != ' ' && last != '\t') *buffer += ' ';
  }
}

void HtmlWalker::line_break() {
  if (one_line_only()) return space();
  for (std::string* buffer : {&document_.markdown, &document_.plain}) {
    if (!buffer->empty() && !ends_with_newline(*buffer)) end_line(*buffer);
  }
}

// Spaces before a line end would read as a hard line break.
void HtmlWalker::end_line(std::string& buffer) {
  while (!buffer.empty() && (buffer.back() == ' ' || buffer.back() == '\t')) buffer.pop_back();
  buffer += '\n';
}

void HtmlWalker::block_break() {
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
void HtmlWalker::end_item_block() {
  line_break();
  item_block_ended_ = !containers_.empty() && !containers_.back().quote;
}

void HtmlWalker::push_container(bool quote, std::size_t width) {
  containers_.push_back({quote, width, document_.markdown.size(), document_.plain.size()});
  update_prefixes();
}

void HtmlWalker::pop_container() {
  item_block_ended_ = false;
  if (!containers_.empty()) containers_.pop_back();
  update_prefixes();
}

Opened HtmlWalker::start_heading(GumboTag tag) {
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

void HtmlWalker::end_heading() {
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

Opened HtmlWalker::start_list(const GumboElement& element) {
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

Opened HtmlWalker::start_item() {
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

Opened HtmlWalker::start_pre() {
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

void HtmlWalker::end_pre() {
  --pre_depth_;
  std::string& markdown = document_.markdown;
  if (!ends_with_newline(markdown)) markdown += '\n';
  const std::string fence = code_fence(pre_text_);
  if (fence.size() != 3) markdown.replace(pre_fence_at_, 3, fence);
  write_markdown(fence);
  markdown += '\n';
  if (!document_.plain.empty() && !ends_with_newline(document_.plain)) document_.plain += '\n';
}

void HtmlWalker::write_pre_text(std::string_view text) {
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

void HtmlWalker::write_line_break() {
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

}  // namespace tovrel::html
