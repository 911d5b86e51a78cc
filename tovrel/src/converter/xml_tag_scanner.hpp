#pragma once

// Tag-level reading of XML text: start, empty-element and end tags, comments, CDATA sections,
// processing instructions, declarations (a bracketed internal subset included) and the text
// between them, each as the slice of the source it came from. Every end tag must close the
// innermost open element. Nothing is resolved, expanded or fetched.
//
// The event reader uses it to find where a damaged part stops and what was open there; the XML
// converter re-indents a document from its tokens, since it writes each tag's own source text.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovrel::xml {

enum class TokenKind {
  StartTag,               // <name attributes>
  EmptyElementTag,        // <name attributes/>
  EndTag,                 // </name>
  Comment,                // <!--...-->
  CData,                  // <![CDATA[...]]>
  ProcessingInstruction,  // <?...?>, the XML declaration included
  DocumentType,           // <!DOCTYPE ...>
  Declaration,            // any other <!...>
  Text,
};

struct Token {
  TokenKind kind;
  // Between the delimiters as written: a tag's name with its attributes, a comment's text, the
  // document type after "<!DOCTYPE" and its white space; for text the text itself; for an end
  // tag its name without surrounding white space.
  std::string_view content;
  std::size_t offset;  // of the token's first byte
};

struct OpenElement {
  std::string_view name;
  std::size_t name_offset;
};

class TagScanner {
 public:
  // Scanning begins at start; offsets count from the beginning of text, which must outlive the
  // scanner.
  explicit TagScanner(std::string_view text, std::size_t start = 0);

  // The next token; none at the end of the text or at the first token that does not complete.
  std::optional<Token> next();

  bool failed() const { return !error_.empty(); }
  // Why scanning stopped early, with the line and column of the failing token.
  const std::string& error() const { return error_; }
  // The failing token's offset, or the length of the text after the last token.
  std::size_t position() const { return position_; }
  // Elements started and not yet ended, outermost first.
  std::span<const OpenElement> open_elements() const { return open_; }

 private:
  std::optional<Token> fail(std::string_view problem);
  std::optional<Token> finish_at(std::string_view terminator, std::size_t content_start,
                                 TokenKind kind, std::string_view problem);
  std::optional<Token> scan_declaration();
  std::optional<Token> scan_end_tag();
  std::optional<Token> scan_start_tag();
  std::optional<std::size_t> scan_attribute(std::size_t name_start) const;

  std::string_view text_;
  std::size_t position_;
  std::string error_;
  std::vector<OpenElement> open_;
};

}  // namespace tovrel::xml
