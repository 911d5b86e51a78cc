// Hyperlinks, from hyperlink elements and from HYPERLINK fields (complex and simple), and the
// links to bookmarks of the document, settled once the whole document is read: a link leads to
// the heading holding its bookmark, or to an anchor written where the bookmark is. Apart from the
// paragraphs because a link's runs are collected aside and its target outlives the paragraph.

#include "converter/docx_body_walker.hpp"

#include <charconv>
#include <set>

#include "converter/messages.hpp"
#include "converter/unicode_text.hpp"

namespace tovrel {

using namespace docx_body;

namespace {

constexpr std::string_view HYPERLINK_FIELD = "HYPERLINK";
// Switches of a HYPERLINK field that take an argument: the bookmark (\l), the tooltip (\o) and
// the target frame (\t). The others (\m, \n, \h) stand alone.
constexpr std::string_view SWITCHES_WITH_ARGUMENT = "lot";

std::string resolved_value(std::optional<std::string_view> value) {
  if (!value) return {};
  return xml::resolve_references(*value).value_or(text::replace_invalid_utf8(*value));
}

// The next word of a field instruction: a quoted text (Word doubles the backslashes in it) or a
// run of non-blanks.
std::optional<std::string> next_field_word(std::string_view instruction, std::size_t& pos) {
  while (pos < instruction.size() && (instruction[pos] == ' ' || instruction[pos] == '\t')) ++pos;
  if (pos >= instruction.size()) return std::nullopt;
  std::string word;
  if (instruction[pos] != '"') {
    while (pos < instruction.size() && instruction[pos] != ' ' && instruction[pos] != '\t') word += instruction[pos++];
    return word;
  }
  for (++pos; pos < instruction.size() && instruction[pos] != '"'; ++pos) {
    if (instruction[pos] == '\\' && pos + 1 < instruction.size() && instruction[pos + 1] == '\\') ++pos;
    word += instruction[pos];
  }
  ++pos;
  return word;
}

// The target of a HYPERLINK field ("HYPERLINK \"url\" \l \"bookmark\""); none for other fields.
std::optional<LinkTarget> hyperlink_field_target(std::string_view instruction) {
  std::size_t pos = 0;
  const std::optional<std::string> name = next_field_word(instruction, pos);
  if (!name || !text::equals_ignoring_ascii_case(*name, HYPERLINK_FIELD)) return std::nullopt;
  LinkTarget target;
  bool have_url = false;
  while (std::optional<std::string> word = next_field_word(instruction, pos)) {
    if (word->size() == 2 && (*word)[0] == '\\') {
      const char switch_letter = static_cast<char>((*word)[1] | 0x20);
      if (SWITCHES_WITH_ARGUMENT.find(switch_letter) == std::string_view::npos) continue;
      std::optional<std::string> argument = next_field_word(instruction, pos);
      if (switch_letter == 'l' && argument) target.anchor = std::move(*argument);
    } else if (!have_url) {
      target.url = std::move(*word);
      have_url = true;
    }
  }
  if (target.url.empty() && target.anchor.empty()) return std::nullopt;
  return target;
}

std::string html_attribute_text(std::string_view value) {
  std::string escaped;
  for (char c : value) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::string docx_body::marker(char mark, std::size_t index) { return mark + std::to_string(index) + END_MARK; }

void BodyWalker::open_hyperlink_element(std::span<const xml::Attribute> element) {
  ParagraphState& p = paragraph_;
  if (p.in_hyperlink) {
    ++p.ignored_hyperlinks;
    return;
  }
  LinkTarget target;
  target.anchor = raw_value(xml::attribute_by_local_name(element, "anchor"));
  const std::optional<std::string_view> raw_id = xml::relationship_attribute(element, "r:id", ":id");
  if (raw_id) {
    const std::string id = text::replace_invalid_utf8(*raw_id);
    if (const Relationship* relationship = find_relationship(*relationships_, id)) {
      target.url = relationship->target;
    } else {
      warnings_.push_back({WarningCode::SkippedElement, messages::hyperlink_relationship_not_found(id), id});
      target.anchor.clear();
    }
  }
  start_hyperlink(target);
}

void BodyWalker::close_hyperlink_element() {
  ParagraphState& p = paragraph_;
  if (p.ignored_hyperlinks > 0) {
    --p.ignored_hyperlinks;
    return;
  }
  if (p.in_hyperlink) finish_hyperlink();
}

// A link to a place in a web page keeps the place; a link to a bookmark alone leads inside the
// document. Without either the runs are text only.
void BodyWalker::start_hyperlink(const LinkTarget& target) {
  ParagraphState& p = paragraph_;
  p.hyperlink_markdown_runs.clear();
  p.hyperlink_plain_runs.clear();
  p.hyperlink_target.reset();
  p.hyperlink_anchor.reset();
  p.in_hyperlink = true;
  if (!target.url.empty()) {
    const bool has_fragment = target.url.find('#') != std::string::npos;
    p.hyperlink_target = target.anchor.empty() || has_fragment ? target.url : target.url + "#" + target.anchor;
  } else if (!target.anchor.empty()) {
    p.hyperlink_anchor = target.anchor;
  }
}

void BodyWalker::finish_hyperlink() {
  ParagraphState& p = paragraph_;
  const std::string link_markdown = render_runs(p.hyperlink_markdown_runs);
  std::string piece = link_markdown;
  if (!text::trim_whitespace(link_markdown).empty()) {
    if (p.hyperlink_target) {
      piece = "[" + link_markdown + "](" + escape_link_destination(*p.hyperlink_target) + ")";
    } else if (p.hyperlink_anchor) {
      piece = "[" + link_markdown + "](" + marker(LINK_MARK, linked_bookmarks_.size()) + ")";
      linked_bookmarks_.push_back(*p.hyperlink_anchor);
    }
  }
  p.markdown_runs.push_back({std::move(piece), false, false, true});
  p.plain_runs.push_back({runs_plain_text(p.hyperlink_plain_runs), false, false});
  p.in_hyperlink = false;
}

void BodyWalker::on_field_mark(std::string_view type) {
  if (type == "begin") {
    fields_.emplace_back();
    return;
  }
  if (fields_.empty()) return;
  OpenField& field = fields_.back();
  if (type == "separate" && !field.separated) {
    field.separated = true;
    const std::optional<LinkTarget> target = hyperlink_field_target(field.instruction);
    if (target && !paragraph_.in_hyperlink) {
      start_hyperlink(*target);
      field.made_link = true;
    }
  } else if (type == "end") {
    if (field.made_link && paragraph_.in_hyperlink) finish_hyperlink();
    fields_.pop_back();
  }
}

void BodyWalker::open_simple_field(std::span<const xml::Attribute> element) {
  const std::optional<LinkTarget> target =
      hyperlink_field_target(resolved_value(xml::attribute_by_local_name(element, "instr")));
  const bool made_link = target && !paragraph_.in_hyperlink;
  if (made_link) start_hyperlink(*target);
  simple_field_links_.push_back(made_link);
}

void BodyWalker::close_simple_field() {
  if (simple_field_links_.empty()) return;
  const bool made_link = simple_field_links_.back();
  simple_field_links_.pop_back();
  if (made_link && paragraph_.in_hyperlink) finish_hyperlink();
}

// Links to bookmarks lead to the heading holding the bookmark, or to an anchor written where the
// bookmark is; bookmarks no link leads to leave nothing.
std::string BodyWalker::settled_links_and_anchors(const std::string& markdown) const {
  if (linked_bookmarks_.empty() && placed_bookmarks_.empty()) return markdown;
  std::set<std::string_view> linked(linked_bookmarks_.begin(), linked_bookmarks_.end());
  std::string out;
  out.reserve(markdown.size());
  std::size_t pos = 0;
  while (pos < markdown.size()) {
    const std::size_t mark = markdown.find_first_of(std::string_view("\x01\x03", 2), pos);
    if (mark == std::string::npos) break;
    out.append(markdown, pos, mark - pos);
    std::size_t index = 0;
    const char* digits = markdown.data() + mark + 1;
    const auto [end_of_digits, error] = std::from_chars(digits, markdown.data() + markdown.size(), index);
    const std::size_t end = static_cast<std::size_t>(end_of_digits - markdown.data());
    const std::size_t limit = markdown[mark] == LINK_MARK ? linked_bookmarks_.size() : placed_bookmarks_.size();
    if (error != std::errc() || end >= markdown.size() || markdown[end] != END_MARK || index >= limit) {
      pos = mark + 1;
      continue;
    }
    if (markdown[mark] == LINK_MARK) {
      out += "#" + escape_link_destination(link_anchor(linked_bookmarks_[index]));
    } else {
      const std::string& bookmark = placed_bookmarks_[index];
      if (linked.contains(bookmark) && !heading_anchors_.contains(bookmark)) {
        out += "<a id=\"" + html_attribute_text(bookmark) + "\"></a>";
      }
    }
    pos = end + 1;
  }
  out.append(markdown, pos);
  return out;
}

std::string BodyWalker::link_anchor(const std::string& bookmark) const {
  const auto heading = heading_anchors_.find(bookmark);
  if (heading != heading_anchors_.end() && !heading->second.empty()) return heading->second;
  return bookmark;
}

}  // namespace tovrel
