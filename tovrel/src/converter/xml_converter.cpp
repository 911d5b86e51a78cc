#include <algorithm>
#include <array>

#include "converter/messages.hpp"
#include "converter/utf8_document.hpp"
#include "converter/unicode_text.hpp"
#include "converter/xml_tag_scanner.hpp"
#include "tovrel/markdown_writer.hpp"
#include "tovrel/text_formats.hpp"

namespace tovrel {

namespace {

constexpr std::array<std::string_view, 1> XML_EXTENSIONS = {"xml"};
constexpr std::size_t INDENT_WIDTH = 2;
// Past this depth lines are not indented further: 50,000 nested elements would otherwise ask for
// gigabytes of spaces.
constexpr std::size_t MAX_INDENT_LEVELS = 128;
// Deeper documents are refused, as the HTML converter refuses them: each level past the indent
// limit still costs a line of 256 spaces, so a file of nothing but start tags would write 70
// times its size (1 GB from 14 MB).
constexpr std::size_t MAX_XML_DEPTH = 1024;

std::string_view trim_xml_space(std::string_view text) {
  constexpr std::string_view SPACE = " \t\r\n";
  const std::size_t first = text.find_first_not_of(SPACE);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(SPACE) - first + 1);
}

class Reindenter {
 public:
  explicit Reindenter(std::size_t input_size) { out_.reserve(input_size + input_size / 4); }

  // Markup on a line of its own at the current indentation.
  void line(std::string_view open, std::string_view content, std::string_view close) {
    if (line_break_) {
      out_ += '\n';
      out_.append(INDENT_WIDTH * std::min(depth_, MAX_INDENT_LEVELS), ' ');
    }
    out_ += open;
    out_ += content;
    out_ += close;
    line_break_ = true;
  }

  // Text and CDATA stay where they fall, so an element holding only text keeps one line.
  void inline_item(std::string_view open, std::string_view content, std::string_view close) {
    out_ += open;
    out_ += content;
    out_ += close;
    line_break_ = false;
  }

  void open_element() { ++depth_; }
  void close_element() { depth_ = depth_ > 0 ? depth_ - 1 : 0; }
  std::string& output() { return out_; }

 private:
  std::string out_;
  std::size_t depth_ = 0;
  bool line_break_ = false;
};

ConvertError invalid_xml(std::string_view reader_error) {
  return ConvertError::malformed_document(messages::invalid_xml(reader_error));
}

Result<std::string> reindent(std::string_view text) {
  xml::TagScanner scanner(text);
  Reindenter writer(text.size());
  while (const std::optional<xml::Token> token = scanner.next()) {
    switch (token->kind) {
      case xml::TokenKind::StartTag:
        if (scanner.open_elements().size() > MAX_XML_DEPTH) {
          return invalid_xml(messages::xml_too_deep(MAX_XML_DEPTH) + " at " + text::line_and_column(text, token->offset));
        }
        writer.line("<", token->content, ">");
        writer.open_element();
        break;
      case xml::TokenKind::EndTag:
        writer.close_element();
        writer.line("</", token->content, ">");
        break;
      case xml::TokenKind::EmptyElementTag:
        writer.line("<", token->content, "/>");
        break;
      case xml::TokenKind::Comment:
        writer.line("<!--", token->content, "-->");
        break;
      case xml::TokenKind::ProcessingInstruction:
        writer.line("<?", token->content, "?>");
        break;
      case xml::TokenKind::DocumentType:
        writer.line("<!DOCTYPE ", token->content, ">");
        break;
      case xml::TokenKind::Declaration:
        return invalid_xml(std::string(messages::XML_UNEXPECTED_DECLARATION) + " at " +
                           text::line_and_column(text, token->offset));
      case xml::TokenKind::CData:
        writer.inline_item("<![CDATA[", token->content, "]]>");
        break;
      case xml::TokenKind::Text:
        if (const std::string_view trimmed = trim_xml_space(token->content); !trimmed.empty()) {
          writer.inline_item({}, trimmed, {});
        }
        break;
    }
  }
  if (scanner.failed()) {
    return invalid_xml(scanner.error());
  }
  if (!scanner.open_elements().empty()) {
    const xml::OpenElement& open = scanner.open_elements().back();
    return invalid_xml(messages::xml_element_not_closed(open.name) + " at " +
                       text::line_and_column(text, open.name_offset - 1));
  }
  return std::move(writer.output());
}

}  // namespace

std::span<const std::string_view> XmlConverter::supported_extensions() const {
  return XML_EXTENSIONS;
}

Result<ConversionResult> XmlConverter::convert(ByteView data, const ConversionOptions&) const {
  const Result<std::string_view> document = utf8_document_text(data);
  if (!document) return document.error();
  const std::string_view text = *document;
  if (text::trim_whitespace(text).empty()) {
    return ConvertError::malformed_document(std::string(messages::EMPTY_XML_INPUT));
  }
  Result<std::string> reindented = reindent(text);
  if (!reindented) return reindented.error();
  std::string& output = *reindented;
  // Every piece is a slice of valid input cut at ASCII delimiters, so this holds; it is checked
  // all the same, since a broken document must never leave here.
  if (const std::optional<std::size_t> bad = text::first_invalid_utf8(output)) {
    return ConvertError::malformed_document(
        messages::xml_output_not_utf8(messages::utf8_invalid_at(*bad)));
  }
  ConversionResult result;
  result.markdown = fenced_code_block("xml", output) + "\n";
  result.plain_text = std::move(output) + "\n";
  return result;
}

}  // namespace tovrel
