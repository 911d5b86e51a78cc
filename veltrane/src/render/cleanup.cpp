#include "veltrane/cleanup.hpp"

#include <optional>

#include <re2/re2.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "parser/unicode_text.hpp"

namespace veltrane {
namespace {

using namespace std::string_literals;

// RE2's \s and \d know ASCII only: Unicode White_Space and decimal digits spelled out.
#define WS_CHARACTERS "\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"
#define WS "[" WS_CHARACTERS "]"
#define DIGIT "\\p{Nd}"
#define DASH "[-\\x{2013}\\x{2014}]"
#define CJK "[\\p{Hangul}\\p{Han}\\p{Hiragana}\\p{Katakana}]"

const std::vector<std::pair<std::string, std::string>> LIGATURES = {
    {"\uFB00", "ff"}, {"\uFB01", "fi"}, {"\uFB02", "fl"}, {"\uFB03", "ffi"},
    {"\uFB04", "ffl"}, {"\uFB05", "st"}, {"\uFB06", "st"},
};

const std::vector<std::string> BULLET_GLYPHS = {
    "\u25CF", "\u25CB", "\u25A0", "\u25A1", "\u25C6", "\u25C7", "\u25AA", "\u25AB", "\u25BA", "\u25BB",
};
const std::string BULLET = "\u2022";

// The markers hold U+0000, which no rewrite string can spell (\0 is the whole match there).
const std::string CJK_PARAGRAPH = "\0CJKPARA\0"s;
const std::string PARAGRAPH = "\0PARA\0"s;
const std::string SENTENCE = "\0SENT\0"s;
const std::string HEADING_MARK = "\0H"s;
const std::string LIST_MARK = "\0L"s;
const std::string TABLE_MARK = "\0T"s;

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t position = 0;
  for (std::size_t found = text.find(from); found != std::string::npos; found = text.find(from, position)) {
    out.append(text, position, found - position);
    out += to;
    position = found + from.size();
  }
  if (position == 0) return;
  out.append(text, position);
  text = std::move(out);
}

bool is_private_use(char32_t c) {
  return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD);
}

std::string nfc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  const icu::UnicodeString normal = normalizer->normalize(source, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  normal.toUTF8String(out);
  return out;
}

std::string without_private_use(std::string_view text) {
  std::string out;
  for (const char32_t c : unicode::code_points(text)) {
    if (!is_private_use(c)) unicode::append_utf8(out, c);
  }
  return out;
}

}  // namespace

struct CleanupPipeline::Patterns {
  RE2 page_number{"(?m)^" WS "*" DASH "?" WS "*" DIGIT "+" WS "*" DASH "?" WS "*$"};
  // Only where a line break, or the space that joined two lines, follows the hyphen and a
  // lower-case letter comes next: compounds such as well-known keep their hyphen.
  RE2 hyphen_break{"([a-zA-Z])-(?:[ \\t]*\\n[ \\t]*|[ \\t]+)([a-z])"};
  // Within a paragraph only: a line ending in a dash before a blank line ("-i-" above a
  // heading) keeps its paragraph break.
  RE2 bullet_alone{"([\\x{2022}\\-\\x{25A0}\\x{25A1}\\x{25AA}\\x{25B8}\\x{25BA}\\x{25C6}\\x{25C7}\\x{27A4}\\x{2713}\\x{2717}])"
                   "[ \\t]*\\n[ \\t]*([^" WS_CHARACTERS "])"};
  // A number marker joins only from a line of its own: "released in 2019." keeps its break.
  RE2 number_alone{"(?m)^([ \\t]*" DIGIT "{1,3}[.)])[ \\t]*\\n" WS "*"};
  RE2 parenthesised_number_alone{"(?m)^([ \\t]*\\(" DIGIT "{1,3}\\))[ \\t]*\\n" WS "*"};
  RE2 hangul_marker{"([\\x{AC00}-\\x{D7A3}][.)]" WS "*)\\n" WS "*"};
  RE2 circled_digit{"([\\x{2776}-\\x{277F}])" WS "*\\n" WS "*"};
  RE2 paragraph_break{"\\n{2,}"};
  RE2 cjk_break{"(" CJK ")([^.\\x{3002}!?\\x{FF01}\\x{FF1F}\\n]?)\\n(" CJK ")"};
  RE2 heading_line{"(?m)^(#{1,6}" WS ")"};
  RE2 list_line{"(?m)^([-*]" WS "|[0-9]+\\." WS ")"};
  RE2 table_line{"(?m)^(\\|)"};
  RE2 sentence_end{"([.\\x{3002}!?\\x{FF01}\\x{FF1F}])" WS "*\\n"};
  RE2 space_run{"[ ]{3,}"};
  std::optional<RE2> newline_run;
};

#undef WS
#undef WS_CHARACTERS
#undef DIGIT
#undef DASH
#undef CJK

CleanupPipeline::CleanupPipeline(const CleanupOptions& options)
    : options_(options), ligatures_(LIGATURES), patterns_(std::make_unique<Patterns>()) {
  if (options.max_newlines > 0) {
    patterns_->newline_run.emplace("\\n{" + std::to_string(options.max_newlines + 1) + ",}");
  }
}

CleanupPipeline::~CleanupPipeline() = default;

namespace {

// The length of the backtick fence that opens or closes a code block on this line, or 0.
std::size_t fence_length(std::string_view line) {
  std::size_t length = 0;
  while (length < line.size() && line[length] == '`') ++length;
  return length >= 3 ? length : 0;
}

struct Segment {
  std::string_view text;
  bool code = false;
};

// The text cut into fenced code blocks (fence lines included) and the prose between them. A
// fence left open runs to the end.
std::vector<Segment> code_segments(std::string_view text) {
  std::vector<Segment> segments;
  std::size_t prose_start = 0, code_start = 0, open_fence = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    const std::size_t fence = fence_length(line);
    if (open_fence == 0 && fence > 0) {
      segments.push_back({text.substr(prose_start, at - prose_start), false});
      code_start = at;
      open_fence = fence;
    } else if (open_fence > 0 && fence >= open_fence && line.find_first_not_of('`') == std::string_view::npos) {
      segments.push_back({text.substr(code_start, end - code_start), true});
      prose_start = end;
      open_fence = 0;
    }
    at = end + 1;
  }
  if (open_fence > 0) segments.push_back({text.substr(code_start), true});
  else segments.push_back({text.substr(prose_start), false});
  return segments;
}

}  // namespace

// A listing is written as it stands: the rules that mend prose would reflow its lines, squeeze
// its indentation and take its number-only lines for page numbers.
std::string CleanupPipeline::clean(std::string_view input) const {
  std::string text;
  for (const Segment& segment : code_segments(input)) {
    const std::string part = segment.code ? std::string(segment.text) : clean_prose(segment.text);
    if (part.empty()) continue;
    if (!text.empty()) text += "\n\n";
    text += part;
  }
  return text;
}

std::string CleanupPipeline::clean_prose(std::string_view input) const {
  const Patterns& p = *patterns_;
  std::string text(input);
  if (options_.normalize_unicode) text = nfc(text);
  if (options_.replace_ligatures) {
    for (const auto& [ligature, letters] : ligatures_) replace_all(text, ligature, letters);
  }
  if (options_.normalize_bullets) {
    for (const std::string& glyph : BULLET_GLYPHS) replace_all(text, glyph, BULLET);
  }
  if (options_.strip_private_use) text = without_private_use(text);
  if (options_.strip_replacement_chars) replace_all(text, "\uFFFD", "");
  if (options_.remove_page_numbers) RE2::GlobalReplace(&text, p.page_number, "");
  if (options_.dehyphenate) RE2::GlobalReplace(&text, p.hyphen_break, "\\1\\2");
  if (options_.join_list_markers) {
    RE2::GlobalReplace(&text, p.bullet_alone, "\\1 \\2");
    RE2::GlobalReplace(&text, p.number_alone, "\\1 ");
    RE2::GlobalReplace(&text, p.parenthesised_number_alone, "\\1 ");
    RE2::GlobalReplace(&text, p.hangul_marker, "\\1");
    RE2::GlobalReplace(&text, p.circled_digit, "\\1 ");
  }
  if (options_.join_cjk_lines) {
    RE2::GlobalReplace(&text, p.paragraph_break, CJK_PARAGRAPH);
    RE2::GlobalReplace(&text, p.cjk_break, "\\1\\2\\3");
    replace_all(text, CJK_PARAGRAPH, "\n\n");
  }
  if (options_.reflow_paragraphs) {
    RE2::GlobalReplace(&text, p.heading_line, HEADING_MARK + "\\1");
    RE2::GlobalReplace(&text, p.list_line, LIST_MARK + "\\1");
    RE2::GlobalReplace(&text, p.table_line, TABLE_MARK + "\\1");
    RE2::GlobalReplace(&text, p.paragraph_break, PARAGRAPH);
    RE2::GlobalReplace(&text, p.sentence_end, "\\1" + SENTENCE);
    replace_all(text, "\n", " ");
    replace_all(text, SENTENCE, "\n");
    replace_all(text, PARAGRAPH, "\n\n");
    replace_all(text, HEADING_MARK, "\n");
    replace_all(text, LIST_MARK, "\n");
    replace_all(text, TABLE_MARK, "\n");
  }
  if (options_.squeeze_spaces) RE2::GlobalReplace(&text, p.space_run, "  ");
  if (p.newline_run) RE2::GlobalReplace(&text, *p.newline_run, std::string(options_.max_newlines, '\n'));
  return unicode::trim_white_space(text);
}

CleanupPipeline new_cleanup_pipeline(const CleanupOptions& options) { return CleanupPipeline(options); }

std::string cleanup_markdown(const CleanupPipeline& pipeline, std::string_view text) { return pipeline.clean(text); }

}  // namespace veltrane
