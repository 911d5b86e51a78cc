// The inline runs of a block as the parser hands them over: text with the formatting open around
// it, breaks, and the inline HTML tags the preview shows as formatting. The runs wait until their
// paragraph ends, when the alert marker is read and they are written out (markdown_walk_notes).

#include "markdown_walk.hpp"

#include <algorithm>
#include <cctype>

#include "xml_text.hpp"

namespace ferlune::markdown_walk {

Run plain_run(std::string text) {
  Run run;
  run.text = std::move(text);
  return run;
}

Run code_run(std::string text) {
  Run run;
  run.text = xml_safe_text(text);
  run.code_font = true;
  return run;
}

namespace {

Run text_run(const DocxWriter& writer, std::string text) {
  Run run;
  run.text = xml_safe_text(text);
  run.bold = writer.strong > 0 || (writer.table && writer.table->in_head);
  run.italic = writer.emphasis > 0;
  run.strike = writer.strike > 0;
  run.code_font = writer.html_code > 0;
  run.baseline = writer.superscript > 0 ? Run::Baseline::Superscript
                 : writer.subscript > 0 ? Run::Baseline::Subscript
                                        : Run::Baseline::Normal;
  run.link = writer.link;
  return run;
}

bool same_format(const Run& a, const Run& b) {
  return a.kind == Run::Kind::Text && a.bold == b.bold && a.italic == b.italic && a.strike == b.strike &&
         a.code_font == b.code_font && a.baseline == b.baseline && a.link == b.link && a.fill == b.fill;
}

}  // namespace

void add_text(DocxWriter& writer, std::string text) {
  // Neighbouring pieces of one text (the parser splits it at entities) join into one run.
  Run run = text_run(writer, std::move(text));
  if (writer.text_run_open && !writer.pending_runs.empty() && same_format(writer.pending_runs.back(), run)) {
    writer.pending_runs.back().text += run.text;
    return;
  }
  writer.pending_runs.push_back(std::move(run));
  writer.text_run_open = true;
}

void add_run(DocxWriter& writer, Run run) {
  writer.pending_runs.push_back(std::move(run));
  writer.text_run_open = false;
}

void add_break(DocxWriter& writer) {
  Run run;
  run.kind = Run::Kind::Break;
  run.link = writer.link;
  add_run(writer, std::move(run));
}

void add_soft_break(DocxWriter& writer) {
  Run run = plain_run(" ");
  run.link = writer.link;
  add_run(writer, std::move(run));
}

namespace {

struct InlineTag {
  std::string name;  // lower case
  bool closing = false;
};

std::optional<InlineTag> inline_tag(std::string_view html) {
  if (html.size() < 3 || html.front() != '<' || html.back() != '>') return std::nullopt;
  InlineTag tag;
  std::size_t at = 1;
  if (html[at] == '/') {
    tag.closing = true;
    ++at;
  }
  while (at < html.size() && std::isalnum(static_cast<unsigned char>(html[at]))) {
    tag.name += static_cast<char>(std::tolower(static_cast<unsigned char>(html[at])));
    ++at;
  }
  if (tag.name.empty()) return std::nullopt;
  return tag;
}

}  // namespace

// The formatting tags the preview shows; any other tag is dropped and its text kept.
void apply_inline_tag(DocxWriter& writer, std::string_view html) {
  const auto tag = inline_tag(html);
  if (!tag) return;
  if (tag->name == "br") {
    add_break(writer);
    return;
  }
  int* counter = nullptr;
  if (tag->name == "b" || tag->name == "strong") counter = &writer.strong;
  else if (tag->name == "i" || tag->name == "em") counter = &writer.emphasis;
  else if (tag->name == "s" || tag->name == "del" || tag->name == "strike") counter = &writer.strike;
  else if (tag->name == "sup") counter = &writer.superscript;
  else if (tag->name == "sub") counter = &writer.subscript;
  else if (tag->name == "code" || tag->name == "kbd" || tag->name == "samp" || tag->name == "tt") counter = &writer.html_code;
  if (!counter) return;
  writer.text_run_open = false;
  *counter = tag->closing ? std::max(0, *counter - 1) : *counter + 1;
}

void flush_paragraph(DocxWriter& writer) {
  if (writer.pending_runs.empty()) return;
  std::vector<Run> runs = std::move(writer.pending_runs);
  writer.pending_runs.clear();
  writer.text_run_open = false;
  if (!writer.table && innermost_is(writer, Container::Kind::Quote) && !writer.containers.back().alert_checked) {
    read_alert_marker(writer, runs);
  }
  write_runs(writer, std::move(runs));
}

}  // namespace ferlune::markdown_walk
