// Code spans, links and images: the inline constructs whose Markdown is settled only at their
// end, when the text written since their start is rewritten as a code span or a link. Apart from
// the blocks because they only ever rewrite the end of the output.

#include "converter/html_walker.hpp"
#include "converter/unicode_text.hpp"

namespace tovrel::html {

namespace {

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

}  // namespace

Opened HtmlWalker::start_code() {
  if (pre_depth_ > 0 || code_depth_ > 0) return Opened::Nothing;
  begin_markdown_line();
  restart_code();
  ++code_depth_;
  return Opened::Code;
}

void HtmlWalker::restart_code() {
  code_start_ = out().markdown.size();
  code_output_ = out().id;
}

// The code's text, written unescaped since it began, becomes one code span.
void HtmlWalker::end_code() {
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

Opened HtmlWalker::start_link(const GumboElement& element) {
  if (pre_depth_ > 0) return Opened::Nothing;
  // A code span cannot hold a link: the code is parted around it, and goes on inside it.
  const bool in_code = code_depth_ > 0;
  if (in_code) end_code();
  previous_code_.reset();  // the link's bracket parts it from the code before
  begin_markdown_line();
  pending_link_ = PendingLink{std::string(attribute(element, "href")), out().markdown.size(), out().id};
  if (in_code) restart_code();
  return in_code ? Opened::LinkInCode : Opened::Link;
}

void HtmlWalker::end_link() {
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

void HtmlWalker::write_image(const GumboElement& element) {
  const std::string_view alt = attribute(element, "alt");
  if (pre_depth_ > 0) return write_pre_text(alt);
  write_markdown("![");
  out().markdown += escape_link_text(alt);
  out().markdown += "](";
  out().markdown += escape_link_destination(attribute(element, "src"));
  out().markdown += ")";
  if (!alt.empty()) write_plain(alt);
}

}  // namespace tovrel::html
