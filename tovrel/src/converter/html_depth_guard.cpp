#include "converter/html_depth_guard.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "converter/unicode_text.hpp"
#include "converter/xml_chars.hpp"

namespace tovrel::html {

namespace {

// Void elements, and those closed implicitly by their siblings or parents.
constexpr auto NOT_NESTING = std::to_array<std::string_view>({
    "area", "base", "br", "col", "embed", "hr", "img", "image", "input", "keygen", "link", "meta",
    "param", "source", "track", "wbr", "basefont", "bgsound", "frame", "li", "dt", "dd", "p", "rt",
    "rp", "rb", "rtc", "optgroup", "option", "colgroup", "caption", "thead", "tbody", "tfoot",
    "tr", "td", "th",
});
constexpr std::array<std::string_view, 8> RAW_TEXT = {"script", "style",   "textarea", "title",
                                                      "xmp",    "iframe",  "noembed",  "noframes"};
// Everything after it is text.
constexpr std::string_view PLAIN_TEXT = "plaintext";
// A start tag of these closes an open element of the same name first, as the parser does.
constexpr std::array<std::string_view, 4> CLOSE_OWN_KIND = {"a", "nobr", "button", "form"};
constexpr std::array<std::string_view, 6> HEADINGS = {"h1", "h2", "h3", "h4", "h5", "h6"};
// Inside these "/>" really closes an element.
constexpr std::array<std::string_view, 2> FOREIGN_ROOTS = {"svg", "math"};

template <std::size_t N>
bool is_one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::size_t name_end(std::string_view html, std::size_t pos) {
  while (pos < html.size() && !is_space(html[pos]) && html[pos] != '/' && html[pos] != '>') ++pos;
  return pos;
}

// Past the ">" closing a tag, quoted attribute values skipped; sets self_closing for "/>".
std::size_t tag_end(std::string_view html, std::size_t pos, bool& self_closing) {
  const std::size_t end = xml::markup_end(html, pos);
  if (end == std::string_view::npos) return html.size();
  self_closing = html[end - 1] == '/';
  return end + 1;
}

// Past the end tag of a raw-text element, matched without regard to ASCII case.
std::size_t raw_text_end(std::string_view html, std::size_t pos, std::string_view name) {
  while ((pos = html.find("</", pos)) != std::string_view::npos) {
    const std::string_view candidate = html.substr(pos + 2, name.size());
    if (text::equals_ignoring_ascii_case(candidate, name)) return pos;
    pos += 2;
  }
  return html.size();
}

}  // namespace

namespace {

// The elements opened beyond the limit, innermost last, with a count per name so that an end tag
// that closes none of them is told in one look-up.
class FlattenedElements {
 public:
  void push(const std::string& name) {
    names_.push_back(name);
    ++counts_[name];
  }
  // Closes the innermost one of the name and those inside it; false when none is open.
  bool close(const std::string& name) {
    if (counts_[name] == 0) return false;
    while (true) {
      const std::string last = std::move(names_.back());
      names_.pop_back();
      --counts_[last];
      if (last == name) return true;
    }
  }
  void clear() {
    names_.clear();
    counts_.clear();
  }

 private:
  std::vector<std::string> names_;
  std::map<std::string, std::size_t, std::less<>> counts_;
};

std::string without_ranges(std::string_view html, const std::vector<std::pair<std::size_t, std::size_t>>& ranges) {
  std::string kept;
  kept.reserve(html.size());
  std::size_t copied = 0;
  for (const auto& [start, end] : ranges) {
    kept.append(html.substr(copied, start - copied));
    copied = end;
  }
  kept.append(html.substr(copied));
  return kept;
}

}  // namespace

std::optional<std::string> flattened_beyond_limit(std::string_view html) {
  std::vector<std::string> open;
  FlattenedElements flattened;
  std::vector<std::pair<std::size_t, std::size_t>> removed;
  std::size_t foreign_depth = 0;
  std::size_t pos = 0;
  while ((pos = html.find('<', pos)) != std::string_view::npos) {
    const std::size_t tag_start = pos;
    const std::string_view rest = html.substr(pos);
    if (rest.starts_with("<!--")) {
      const std::size_t end = html.find("-->", pos + 4);
      pos = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    if (rest.starts_with("<!") || rest.starts_with("<?")) {
      const std::size_t end = html.find('>', pos);
      pos = end == std::string_view::npos ? html.size() : end + 1;
      continue;
    }
    const bool closing = rest.starts_with("</");
    const std::size_t name_start = pos + (closing ? 2 : 1);
    if (name_start >= html.size() || !is_ascii_letter(html[name_start])) {
      pos = name_start;
      continue;
    }
    const std::size_t name_stop = name_end(html, name_start);
    const std::string name = text::ascii_lowercase(html.substr(name_start, name_stop - name_start));
    bool self_closing = false;
    pos = tag_end(html, name_stop, self_closing);
    if (closing) {
      if (flattened.close(name)) {
        removed.emplace_back(tag_start, pos);
        continue;
      }
      // An end tag closes the innermost open element of its name and everything inside it; one
      // that matches nothing open is ignored, as the parser ignores it.
      const auto match = std::find(open.rbegin(), open.rend(), name);
      if (match == open.rend()) continue;
      open.erase(std::prev(match.base()), open.end());
      flattened.clear();
      foreign_depth = static_cast<std::size_t>(std::count_if(
          open.begin(), open.end(), [](const std::string& element) {
            return is_one_of(element, FOREIGN_ROOTS);
          }));
      continue;
    }
    if (name == PLAIN_TEXT) break;
    if (is_one_of(name, RAW_TEXT)) {
      pos = raw_text_end(html, pos, name);
      continue;
    }
    if (is_one_of(name, NOT_NESTING)) continue;
    if (self_closing && foreign_depth > 0) continue;
    if (open.size() >= MAX_HTML_DEPTH) {
      removed.emplace_back(tag_start, pos);
      flattened.push(name);
      continue;
    }
    if (is_one_of(name, CLOSE_OWN_KIND)) {
      const auto same = std::find(open.rbegin(), open.rend(), name);
      if (same != open.rend()) open.erase(std::prev(same.base()), open.end());
    } else if (is_one_of(name, HEADINGS) && !open.empty() && is_one_of(open.back(), HEADINGS)) {
      open.pop_back();
    }
    open.push_back(name);
    if (is_one_of(name, FOREIGN_ROOTS)) ++foreign_depth;
  }
  if (removed.empty()) return std::nullopt;
  return without_ranges(html, removed);
}

}  // namespace tovrel::html
