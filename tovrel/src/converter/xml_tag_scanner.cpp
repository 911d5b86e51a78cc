/*
 * Cuts the text into tokens one call at a time, each with a slice of the source and its offset.
 * next() chooses a scanner by the characters at position_; that scanner either completes the token
 * and moves position_ past it, or calls fail() and leaves position_ on the token that broke. Start
 * tags grow the stack of open elements and matching end tags shrink it, so after a failure it
 * still shows what was open there.
 */
#include "converter/xml_tag_scanner.hpp"

#include <algorithm>

#include "converter/messages.hpp"
#include "converter/unicode_text.hpp"
#include "converter/xml_chars.hpp"

namespace tovrel::xml {

namespace {

constexpr std::string_view DOCTYPE_KEYWORD = "<!DOCTYPE";

}  // namespace

// A start beyond the text is clamped to its length, giving no tokens and no error. With a start
// inside an element the stack still begins empty, so that element's end tag fails.
TagScanner::TagScanner(std::string_view text, std::size_t start)
    : text_(text), position_(std::min(start, text.size())) {}

std::optional<Token> TagScanner::next() {
  if (failed() || position_ >= text_.size()) return std::nullopt;
  if (text_[position_] != '<') {
    const std::size_t start = position_;
    position_ = std::min(text_.find('<', start), text_.size());
    return Token{TokenKind::Text, text_.substr(start, position_ - start), start};
  }
  const std::string_view rest = text_.substr(position_);
  if (rest.starts_with("<!--")) {
    // Content starts after the full opening, so "<!-->" is not a complete comment: its two dashes
    // cannot also belong to the terminator.
    return finish_at("-->", position_ + 4, TokenKind::Comment, messages::XML_UNTERMINATED_COMMENT);
  }
  if (rest.starts_with("<![CDATA[")) {
    return finish_at("]]>", position_ + 9, TokenKind::CData, messages::XML_UNTERMINATED_CDATA);
  }
  if (rest.starts_with("<?")) {
    return finish_at("?>", position_ + 2, TokenKind::ProcessingInstruction,
                     messages::XML_UNTERMINATED_PROCESSING_INSTRUCTION);
  }
  if (rest.starts_with("<!")) return scan_declaration();
  if (rest.starts_with("</")) return scan_end_tag();
  return scan_start_tag();
}

std::optional<Token> TagScanner::fail(std::string_view problem) {
  // A non-empty error_ is what failed() tests, and the added " at " keeps it non-empty whatever
  // the problem text, so later calls to next() return nothing.
  error_ = std::string(problem) + " at " + text::line_and_column(text_, position_);
  return std::nullopt;
}

std::optional<Token> TagScanner::finish_at(std::string_view terminator, std::size_t content_start,
                                           TokenKind kind, std::string_view problem) {
  const std::size_t found = text_.find(terminator, content_start);
  if (found == std::string_view::npos) return fail(problem);
  const Token token{kind, text_.substr(content_start, found - content_start), position_};
  position_ = found + terminator.size();
  return token;
}

std::optional<Token> TagScanner::scan_declaration() {
  const std::size_t end = declaration_end(text_, position_);
  if (end == std::string_view::npos) return fail(messages::XML_UNTERMINATED_DECLARATION);
  // The closing ">" is left out. For "<!DOCTYPE html>" whole has 14 bytes, byte 9 is a blank and
  // the content becomes "html"; "<!DOCTYPEx>" stays a Declaration with content "DOCTYPEx".
  const std::string_view whole = text_.substr(position_, end - position_);
  Token token{TokenKind::Declaration, whole.substr(2), position_};
  if (whole.starts_with(DOCTYPE_KEYWORD) && whole.size() > DOCTYPE_KEYWORD.size() &&
      is_space(whole[DOCTYPE_KEYWORD.size()])) {
    token.kind = TokenKind::DocumentType;
    token.content = whole.substr(skip_spaces(whole, DOCTYPE_KEYWORD.size()));
  }
  position_ = end + 1;
  return token;
}

std::optional<Token> TagScanner::scan_end_tag() {
  // White space is accepted before the name as well as after it, so "</ a >" gives the content
  // "a".
  const std::size_t name_start = skip_spaces(text_, position_ + 2);
  const std::size_t name_end = skip_name(text_, name_start);
  const std::size_t close = skip_spaces(text_, name_end);
  if (name_end == name_start || close >= text_.size() || text_[close] != '>') {
    return fail(messages::XML_MALFORMED_END_TAG);
  }
  const std::string_view name = text_.substr(name_start, name_end - name_start);
  if (open_.empty()) return fail(messages::xml_end_tag_without_open_element(name));
  if (open_.back().name != name) {
    return fail(messages::xml_end_tag_mismatch(name, open_.back().name));
  }
  open_.pop_back();
  const Token token{TokenKind::EndTag, name, position_};
  position_ = close + 1;
  return token;
}

std::optional<Token> TagScanner::scan_start_tag() {
  const std::size_t name_start = position_ + 1;
  std::size_t pos = skip_name(text_, name_start);
  if (pos == name_start) return fail(messages::XML_MALFORMED_START_TAG);
  const std::string_view name = text_.substr(name_start, pos - name_start);
  while (true) {
    const std::size_t after_spaces = skip_spaces(text_, pos);
    if (after_spaces >= text_.size()) return fail(messages::XML_MALFORMED_START_TAG);
    const char c = text_[after_spaces];
    if (c == '>') {
      open_.push_back({name, name_start});
      // White space before ">" stays in the content: <a x="1" > gives the eight bytes from 1 to 8,
      // the last a blank.
      const Token token{TokenKind::StartTag, text_.substr(name_start, after_spaces - name_start),
                        position_};
      position_ = after_spaces + 1;
      return token;
    }
    if (c == '/') {
      if (after_spaces + 1 >= text_.size() || text_[after_spaces + 1] != '>') {
        return fail(messages::XML_MALFORMED_START_TAG);
      }
      const Token token{TokenKind::EmptyElementTag,
                        text_.substr(name_start, after_spaces - name_start), position_};
      position_ = after_spaces + 2;
      return token;
    }
    // Attributes are separated by white space.
    if (after_spaces == pos) return fail(messages::XML_MALFORMED_START_TAG);
    const std::optional<std::size_t> after_attribute = scan_attribute(after_spaces);
    if (!after_attribute) return fail(messages::XML_MALFORMED_START_TAG);
    pos = *after_attribute;
  }
}

// Returns the offset just past the closing quote, from 3 to 8 in <a x="1">, or none when a piece
// is missing. Only the quote character that opened the value closes it, so ">" and the other quote
// may stand inside.
std::optional<std::size_t> TagScanner::scan_attribute(std::size_t name_start) const {
  std::size_t pos = skip_name(text_, name_start);
  if (pos == name_start) return std::nullopt;
  pos = skip_spaces(text_, pos);
  if (pos >= text_.size() || text_[pos] != '=') return std::nullopt;
  pos = skip_spaces(text_, pos + 1);
  if (pos >= text_.size() || (text_[pos] != '"' && text_[pos] != '\'')) return std::nullopt;
  const std::size_t closing = text_.find(text_[pos], pos + 1);
  if (closing == std::string_view::npos) return std::nullopt;
  return closing + 1;
}

}  // namespace tovrel::xml
