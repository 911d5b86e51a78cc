// HTML pages: parsed with gumbo (after the nesting beyond its limit is flattened), the title taken
// from the page, the Markdown and plain text written by the walk in html_walker.hpp.

#include <gumbo.h>

#include <array>
#include <memory>
#include <optional>

#include "converter/html_depth_guard.hpp"
#include "converter/html_walker.hpp"
#include "converter/utf8_document.hpp"
#include "converter/unicode_text.hpp"
#include "tovrel/text_formats.hpp"

namespace tovrel {

namespace {

using html::is_element;

constexpr std::array<std::string_view, 2> HTML_EXTENSIONS = {"html", "htm"};

// Joins the text below a node in document order, without adding separators; comments contribute
// nothing. An explicit stack replaces recursion, so deep nesting does not use up the call stack.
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
      // Pushed last to first because the stack pops from its end: children A, B, C go in as C, B,
      // A, and A is read first with all its descendants before B.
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

// Tries the title element, then the first h1. A title holding only whitespace falls through to the
// heading, but if that first h1 is blank too, later ones are not examined and there is no title.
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

// Frees the tree with the default options although convert parses with a changed copy. This works
// because the copy differs only in max_errors, leaving the allocation functions the same; a custom
// allocator there would need matching options here.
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
  // Empty flattened means nothing had to be removed, so the document is parsed as it stands.
  // Gumbo's nodes keep pointers into this text, so its owner is declared before output and
  // outlives the tree.
  const std::string_view text = flattened ? std::string_view(*flattened) : *document;
  GumboOptions options = kGumboDefaultOptions;
  // Parse errors are never read here, so none are recorded.
  options.max_errors = 0;
  const std::unique_ptr<GumboOutput, GumboOutputDeleter> output(
      gumbo_parse_with_options(&options, text.data(), text.size()));
  ConversionResult result;
  // No parse tree gives an empty result without a title, not an error.
  if (!output) return result;
  result.title = page_title(output->root);
  html::HtmlWalker walker;
  walker.walk(output->root);
  // Moves the buffers out of the walker, which must not be used for writing after this.
  result.markdown = std::move(walker.markdown());
  result.plain_text = std::move(walker.plain());
  return result;
}

}  // namespace tovrel
