// The blocks written whole once they end: alerts (a quote whose first line names one of five
// kinds), code blocks, thematic breaks and raw HTML blocks as their text.

#include "markdown_walk.hpp"

#include "docx_styles.hpp"
#include "html_block_text.hpp"
#include "xml_text.hpp"

namespace ferlune::markdown_walk {

namespace {

constexpr int kCodeSizeHalfPoints = 20;
constexpr int kRuleLength = 50;
constexpr const char* kRuleCharacter = "\u2500";
constexpr const char* kRuleColor = "999999";

}  // namespace

// A quote whose first block is no paragraph is no alert.
void settle_alert(DocxWriter& writer) {
  if (innermost_is(writer, Container::Kind::Quote)) writer.containers.back().alert_checked = true;
}

namespace {

bool is_blank_text(std::string_view text) { return text.find_first_not_of(" \t") == std::string_view::npos; }

void write_alert_title(DocxWriter& writer, const AlertLook& look) {
  Paragraph title = new_paragraph(writer);
  title.style = kAlertTitleStyle;
  Run run = plain_run(std::string(look.title));
  run.bold = true;
  run.color = look.color;
  title.runs.push_back(std::move(run));
  add_block_paragraph(writer, std::move(title));
}

}  // namespace

// The first paragraph of a quote that opens with "[!NOTE]" (or another of the five) makes the
// quote that alert: the marker gives way to the alert's title.
void read_alert_marker(DocxWriter& writer, std::vector<Run>& runs) {
  Container& quote = writer.containers.back();
  quote.alert_checked = true;
  if (runs.empty() || runs.front().kind != Run::Kind::Text || runs.front().code_font) return;
  for (std::size_t alert = 0; alert < kAlerts.size(); ++alert) {
    if (!runs.front().text.starts_with(kAlerts[alert].marker)) continue;
    quote.alert = alert;
    write_alert_title(writer, kAlerts[alert]);
    std::string& first = runs.front().text;
    first.erase(0, kAlerts[alert].marker.size());
    if (!is_blank_text(first)) {
      first.erase(0, first.find_first_not_of(" \t"));
      return;
    }
    runs.erase(runs.begin());
    const bool line_end = !runs.empty() && (runs.front().kind == Run::Kind::Break ||
                                            (runs.front().kind == Run::Kind::Text && runs.front().text == " "));
    if (line_end) runs.erase(runs.begin());
    return;
  }
}

// One paragraph per block, its lines apart by breaks, so that blocks one after another stay apart.
void write_code_block(DocxWriter& writer) {
  writer.in_code_block = false;
  const std::string text = restore_markers(writer.code_text, prepared(writer));
  writer.code_text.clear();
  std::vector<Run> runs;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t feed = text.find('\n', begin);
    if (feed == std::string::npos) feed = text.size();  // the piece after the last line feed
    std::size_t end = feed;
    if (end > begin && text[end - 1] == '\r') --end;
    if (!runs.empty()) runs.push_back(Run{.kind = Run::Kind::Break});
    Run line = code_run(text.substr(begin, end - begin));
    line.size_half_points = kCodeSizeHalfPoints;
    runs.push_back(std::move(line));
    begin = feed + 1;
  }
  if (runs.empty()) return;
  Paragraph paragraph = new_paragraph(writer);
  paragraph.style = kCodeBlockStyle;
  paragraph.border_color.clear();
  paragraph.fill.clear();
  for (Run& run : runs) paragraph.runs.push_back(std::move(run));
  add_block_paragraph(writer, std::move(paragraph));
}

void write_rule(DocxWriter& writer) {
  Run run;
  for (int i = 0; i < kRuleLength; ++i) run.text += kRuleCharacter;
  run.color = kRuleColor;
  Paragraph paragraph = new_paragraph(writer);
  paragraph.runs.push_back(std::move(run));
  add_block_paragraph(writer, std::move(paragraph));
}

void write_html_block(DocxWriter& writer) {
  writer.in_html_block = false;
  const std::string html = restore_markers(writer.html_text, prepared(writer));
  writer.html_text.clear();
  for (const std::string& text : html_block_paragraphs(html)) {
    std::vector<Run> runs;
    std::size_t begin = 0;
    while (true) {
      const std::size_t feed = text.find('\n', begin);
      runs.push_back(plain_run(xml_safe_text(std::string_view(text).substr(begin, feed - begin))));
      if (feed == std::string::npos) break;
      runs.push_back(Run{.kind = Run::Kind::Break});
      begin = feed + 1;
    }
    emit_line(writer, runs);
  }
}

}  // namespace ferlune::markdown_walk
