/*
 * Reduces raw HTML to plain paragraphs in one forward scan, without building a tree. Each step of
 * `html_block_paragraphs` consumes a comment, a tag or a stretch of text. Tags only steer the
 * scan: they end a paragraph, break a line or start a hidden element. Text is decoded and passed
 * to a `TextCollector`, which collapses white space across tag boundaries and gathers the finished
 * paragraphs.
 */
#include "html_block_text.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "html_entities.hpp"

namespace ferlune {
namespace {

// Opening and closing tags of these names both end the current paragraph; an empty one is not
// stored, so adjacent tags add nothing.
constexpr std::array<std::string_view, 22> kBlockTags = {
    "address", "article", "aside", "blockquote", "details", "div", "dl", "dt", "dd", "figure", "footer",
    "h1", "h2", "h3", "h4", "h5", "h6", "li", "p", "pre", "summary", "tr"};
// Their content is never shown.
constexpr std::array<std::string_view, 3> kHiddenTags = {"script", "style", "template"};

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The name of the tag that starts at `html[at]` ("<p class=x>" → "p", "</div>" → "div").
std::string tag_name(std::string_view tag) {
  // Starts past the "<". A tag such as "<!DOCTYPE html>" yields an empty name, which matches no
  // list.
  std::size_t at = 1;
  if (at < tag.size() && tag[at] == '/') ++at;
  const std::size_t begin = at;
  while (at < tag.size() && std::isalnum(static_cast<unsigned char>(tag[at]))) ++at;
  return lower(tag.substr(begin, at - begin));
}

template <std::size_t N>
bool is_one_of(const std::string& name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Holds the paragraph being built and at most one owed space. The space is written only when a
// visible character follows, so none is left at a paragraph's end.
class TextCollector {
 public:
  void text(std::string_view piece) {
    for (char c : piece) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        // White space at the start of a paragraph or right after a line break owes nothing.
        // `space_` outlives the call, so "a " and then "b" from inside a tag still join as "a b".
        space_ = !current_.empty() && current_.back() != '\n';
      } else {
        if (space_) current_ += ' ';
        space_ = false;
        current_ += c;
      }
    }
  }
  void line_break() {
    current_ += '\n';
    space_ = false;
  }
  void end_paragraph() {
    while (!current_.empty() && current_.back() == '\n') current_.pop_back();
    // Trailing line breaks are gone by now, so a paragraph made only of "<br>" is left out.
    if (!current_.empty()) paragraphs_.push_back(std::move(current_));
    // A moved-from string has unspecified content; clearing it makes it ready for the next
    // paragraph.
    current_.clear();
    space_ = false;
  }
  std::vector<std::string> take() {
    // Text after the last block tag has no tag to end it, so it is flushed here.
    end_paragraph();
    return std::move(paragraphs_);
  }

 private:
  std::vector<std::string> paragraphs_;
  std::string current_;
  bool space_ = false;
};

// The text between tags with its references decoded.
std::string decoded(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t amp = text.find('&', at);
    const std::size_t semicolon = amp == std::string_view::npos ? amp : text.find(';', amp);
    if (semicolon == std::string_view::npos) {
      out += text.substr(at);
      break;
    }
    out += text.substr(at, amp - at);
    append_decoded_entity(out, text.substr(amp, semicolon - amp + 1));
    at = semicolon + 1;
  }
  return out;
}

}  // namespace

std::vector<std::string> html_block_paragraphs(std::string_view html) {
  TextCollector collector;
  std::size_t at = 0;
  std::string hidden;  // the hidden element being skipped
  while (at < html.size()) {
    // Tested before the tag branch, because a ">" inside a comment would end it too early there.
    // An unclosed comment takes the rest of the input.
    if (html.substr(at).starts_with("<!--")) {
      const std::size_t end = html.find("-->", at + 4);
      at = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    if (html[at] == '<') {
      const std::size_t end = html.find('>', at);
      if (end == std::string_view::npos) break;
      const std::string_view tag = html.substr(at, end - at + 1);
      const std::string name = tag_name(tag);
      const bool closing = tag.size() > 1 && tag[1] == '/';
      at = end + 1;
      if (!hidden.empty()) {
        // Only the closing tag of the same name ends the hidden element; other tags inside it have
        // no effect.
        if (closing && name == hidden) hidden.clear();
        continue;
      }
      if (!closing && is_one_of(name, kHiddenTags)) hidden = name;
      else if (name == "br") collector.line_break();
      else if (is_one_of(name, kBlockTags)) collector.end_paragraph();
      continue;
    }
    const std::size_t next = std::min(html.find('<', at), html.size());
    // References are decoded after tags are recognized, so "&lt;b&gt;" comes out as the text "<b>"
    // and is not taken for a tag.
    if (hidden.empty()) collector.text(decoded(html.substr(at, next - at)));
    at = next;
  }
  return collector.take();
}

}  // namespace ferlune
