/*
 * Converts PDF bytes to Markdown in three steps: parse, render, then clean and trim. A load or
 * parse error is returned as the result and ends the chain before rendering. The last step can
 * also be called alone on text that is already rendered.
 */
#include "veltrane/pdf_to_markdown.hpp"

#include "parser/unicode_text.hpp"
#include "veltrane/parser.hpp"

namespace veltrane {
namespace {

constexpr std::string_view FRONT_MATTER_OPEN = "---\n";
constexpr std::string_view FRONT_MATTER_CLOSE = "\n---\n";

ParseOptions import_parse_options() {
  return {.pages = PageSelection::all(), .skip_failed_pages = false, .extract_images = true, .mode = 0};
}

// The backend lives only as long as the parse.
Result<PdfDocument> load_and_parse(std::string_view bytes) {
  Result<DocumentBackend> backend = DocumentBackend::load(bytes);
  if (!backend) return backend.error();
  return parse_document(*backend, import_parse_options());
}

}  // namespace

std::string finish_markdown(std::string rendered, const std::optional<CleanupOptions>& cleanup) {
  if (!cleanup) return unicode::trim_white_space(rendered);
  const CleanupPipeline pipeline = new_cleanup_pipeline(*cleanup);
  std::string text;
  // The search starts behind the opening line, so that line's own newline cannot begin the closing
  // mark: "---\n---\n" counts as having no front matter.
  const std::size_t close = rendered.starts_with(FRONT_MATTER_OPEN) ? rendered.find(FRONT_MATTER_CLOSE, FRONT_MATTER_OPEN.size())
                                                                     : std::string::npos;
  if (cleanup->preserve_front_matter && close != std::string::npos) {
    const std::size_t head_end = close + FRONT_MATTER_CLOSE.size();
    // The head bypasses the cleanup rules; the added newline leaves one empty line between it and
    // the body.
    text = rendered.substr(0, head_end) + "\n" + cleanup_markdown(pipeline, std::string_view(rendered).substr(head_end));
  } else {
    text = cleanup_markdown(pipeline, rendered);
  }
  return unicode::trim_white_space(text);
}

Result<std::string> pdf_to_markdown(std::string_view bytes) {
  Result<PdfDocument> document = load_and_parse(bytes);
  if (!document) return document.error();
  const RenderOptions options;
  return finish_markdown(render_markdown(*document, options), options.cleanup);
}

}  // namespace veltrane
