#include "parser/fonts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <vector>

#include "parser/font_encodings.hpp"
#include "parser/unicode_text.hpp"

namespace veltrane {
namespace {

// The widths of composite fonts cover codes up to here; ranges past it are not stored.
constexpr std::uint32_t MAX_WIDTH_CODE = 0xFFFF;
constexpr float GLYPH_SPACE_UNITS = 1000;
constexpr float DEFAULT_COMPOSITE_WIDTH = 1000;
// Standard fonts without Widths: half an em, and Courier's fixed 600 units.
constexpr float STANDARD_FONT_WIDTH = 0.5f;
constexpr float COURIER_WIDTH = 0.6f;

std::string name_of(QPDFObjectHandle object) { return object.isName() ? name_bytes(object) : std::string(); }

std::optional<CharacterMap> to_unicode_map(QPDFObjectHandle font) {
  QPDFObjectHandle stream = font.getKey("/ToUnicode");
  if (!stream.isStream()) return std::nullopt;
  CharacterMap map = read_character_map(stream_bytes(stream));
  if (map.empty() && !map.has_codespace) return std::nullopt;
  return map;
}

// The encoding a Type 1 font program carries in its clear-text part: "dup CODE /name put" lines
// after /Encoding, or none when it names StandardEncoding or has no such lines. TeX's fonts
// rely on it: they come without an Encoding entry and without a ToUnicode map.
std::optional<std::array<std::string, 256>> built_in_glyph_names(QPDFObjectHandle font) {
  QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
  if (!descriptor.isDictionary()) return std::nullopt;
  QPDFObjectHandle program = descriptor.getKey("/FontFile");
  if (!program.isStream()) return std::nullopt;
  const std::string bytes = stream_bytes(program);
  const std::size_t clear_end = std::min(bytes.find("eexec"), bytes.size());
  const std::string_view clear(bytes.data(), clear_end);
  const std::size_t encoding = clear.find("/Encoding");
  if (encoding == std::string_view::npos || clear.substr(encoding).starts_with("/Encoding StandardEncoding")) {
    return std::nullopt;
  }
  std::array<std::string, 256> names{};
  bool any = false;
  for (std::size_t at = clear.find("dup ", encoding); at != std::string_view::npos; at = clear.find("dup ", at + 4)) {
    std::size_t index = at + 4;
    unsigned code = 0;
    std::size_t digits = 0;
    while (index < clear.size() && clear[index] >= '0' && clear[index] <= '9' && digits < 4) {
      code = code * 10 + static_cast<unsigned>(clear[index++] - '0');
      ++digits;
    }
    while (index < clear.size() && clear[index] == ' ') ++index;
    if (digits == 0 || code > 255 || index >= clear.size() || clear[index] != '/') continue;
    const std::size_t name_start = index + 1;
    std::size_t name_end = name_start;
    while (name_end < clear.size() && clear[name_end] != ' ' && clear[name_end] != '\n' && clear[name_end] != '\r') ++name_end;
    names[code] = std::string(clear.substr(name_start, name_end - name_start));
    any = true;
  }
  if (!any) return std::nullopt;
  return names;
}

std::optional<std::string> text_of(char16_t character) {
  if (character == 0) return std::nullopt;
  std::string text;
  unicode::append_utf8(text, character);
  return text;
}

void apply_differences(QPDFObjectHandle differences, std::array<std::optional<std::string>, 256>& table) {
  if (!differences.isArray()) return;
  long long code = -1;
  for (QPDFObjectHandle item : differences.aitems()) {
    if (item.isInteger()) {
      code = item.getIntValue();
    } else if (item.isName() && code >= 0) {
      // A name the glyph list does not know ("a97" in pdfTeX's bitmap fonts) says nothing of
      // the glyph: the code keeps what the base encoding gives it.
      if (code <= 255) {
        const std::string name = name_of(item);
        std::optional<std::string>& entry = table[static_cast<std::size_t>(code)];
        if (std::optional<std::string> text = glyph_name_to_text(name)) entry = std::move(text);
        else if (name == ".notdef") entry.reset();
      }
      ++code;
    }
  }
}

// pdfTeX and xdvipdfmx name the glyphs of a bitmap (PK) font by their codes, which says
// nothing of the glyph: the codes in use tell which of TeX's encodings the font is in.
// pdfTeX writes "a27" for code 27, xdvipdfmx "x1B".
bool is_code_name(std::string_view name, long long code) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "x%02llX", code);
  return name == "a" + std::to_string(code) || name == hex;
}

// The codes a Differences array names by number alone, or none when it names any glyph otherwise.
std::optional<std::vector<unsigned char>> code_named_glyphs(QPDFObjectHandle differences) {
  if (!differences.isArray()) return std::nullopt;
  std::vector<unsigned char> codes;
  long long code = -1;
  for (QPDFObjectHandle item : differences.aitems()) {
    if (item.isInteger()) {
      code = item.getIntValue();
    } else if (item.isName() && code >= 0) {
      const std::string name = name_of(item);
      if (code <= 255 && is_code_name(name, code)) codes.push_back(static_cast<unsigned char>(code));
      else if (name != ".notdef") return std::nullopt;
      ++code;
    }
  }
  if (codes.empty()) return std::nullopt;
  return codes;
}

// The TeX encoding that the codes in use point to, or none. A text font uses letters: OT1's
// tell-tales are its ff and fi at 11 and 12, T1's its quotes, dashes and ligatures from 16 to
// 31, never both (OT1's typewriter face has other signs at 13 to 15, so only the two commonest
// ligatures tell OT1). A font using codes above 127 and no letter holds text symbols (TS1, its
// bullet at 136). One using none above 127, none of the letters a, e and o, no figure past 2,
// and codes below 32 or the letters where OMS keeps its braces, bars and backslash, is the
// math symbol font (OMS: its bullet at 15, arrows from 32, prime, infinity and element at the
// figures 0 to 2).
std::optional<TexEncoding> tex_encoding_of(const std::vector<unsigned char>& codes) {
  const auto uses = [&](unsigned char from, unsigned char to) {
    return std::any_of(codes.begin(), codes.end(), [&](unsigned char code) { return code >= from && code <= to; });
  };
  const auto uses_any = [&](std::string_view letters) {
    return std::any_of(codes.begin(), codes.end(), [&](unsigned char code) { return letters.find(static_cast<char>(code)) != std::string_view::npos; });
  };
  const bool letters = uses('A', 'Z') || uses('a', 'z');
  if (uses(128, 255) && !letters) return TexEncoding::TS1;
  const bool ot1 = uses(11, 12);
  const bool t1 = uses(16, 31);
  if (ot1 != t1) return ot1 ? TexEncoding::OT1 : TexEncoding::T1;
  const bool text_letters = uses_any("aeoAEO") || uses('3', '9') || uses(128, 255);
  if (!text_letters && (uses(0, 31) || uses_any("fgjkn"))) return TexEncoding::OMS;
  return std::nullopt;
}

void apply_tex_encoding(const std::vector<unsigned char>& codes, std::array<std::optional<std::string>, 256>& table) {
  const std::optional<TexEncoding> encoding = tex_encoding_of(codes);
  if (!encoding) return;
  for (const unsigned char code : codes) {
    if (std::optional<std::string> text = tex_encoding_text(*encoding, code)) table[code] = std::move(text);
  }
}

float number_of(QPDFObjectHandle object, float fallback) {
  return object.isNumber() ? static_cast<float>(object.getNumericValue()) : fallback;
}

}  // namespace

FontDecoder FontDecoder::from_font(QPDFObjectHandle font) {
  FontDecoder decoder;
  if (!font.isDictionary() || name_of(font.getKey("/Type")) != "Font") return decoder;
  QPDFObjectHandle encoding = font.getKey("/Encoding");
  const bool composite = name_of(font.getKey("/Subtype")) == "Type0";
  if (composite) {
    const std::string encoding_name = name_of(encoding);
    if (encoding_name == "UniGB-UCS2-H" || encoding_name == "UniGB-UTF16-H") {
      decoder.kind_ = Kind::Utf16;
    } else if (encoding_name.empty() || encoding_name == "Identity-H" || encoding_name == "Identity-V") {
      if (auto map = to_unicode_map(font)) {
        decoder.kind_ = Kind::CharacterMap;
        decoder.map_ = std::move(*map);
      } else if (encoding_name.empty()) {
        decoder.kind_ = Kind::Simple;
        for (int code = 0; code < 256; ++code) decoder.simple_[code] = text_of(standard_encoding_table()[code]);
      }
    }
    return decoder;
  }
  decoder.kind_ = Kind::Simple;
  const CodeTable* base = standard_encoding(name_of(encoding));
  if (encoding.isDictionary()) base = standard_encoding(name_of(encoding.getKey("/BaseEncoding")));
  const auto built_in = base == nullptr ? built_in_glyph_names(font) : std::nullopt;
  if (base == nullptr) base = &standard_encoding_table();
  for (int code = 0; code < 256; ++code) decoder.simple_[code] = text_of((*base)[code]);
  if (built_in) {
    for (int code = 0; code < 256; ++code) {
      if (!(*built_in)[code].empty()) decoder.simple_[code] = glyph_name_to_text((*built_in)[code]);
    }
  }
  if (encoding.isDictionary()) {
    apply_differences(encoding.getKey("/Differences"), decoder.simple_);
    if (name_of(font.getKey("/Subtype")) == "Type3") {
      if (const auto codes = code_named_glyphs(encoding.getKey("/Differences"))) apply_tex_encoding(*codes, decoder.simple_);
    }
  }
  if (const auto map = to_unicode_map(font)) {
    for (int code = 0; code < 256; ++code) {
      const auto byte = static_cast<std::uint32_t>(code);
      if (const std::string* text = map->find(1, byte)) decoder.simple_[code] = *text;
      else if (const std::string* wide = map->find(2, byte)) decoder.simple_[code] = *wide;
    }
  }
  return decoder;
}

std::optional<std::string> FontDecoder::decode(std::string_view bytes) const {
  switch (kind_) {
    case Kind::Nothing: return std::nullopt;
    case Kind::Utf16: return unicode::utf16be_to_utf8_lenient(bytes);
    case Kind::CharacterMap: return decode_with_character_map(map_, bytes);
    case Kind::Simple: break;
  }
  std::string text;
  for (const char byte : bytes) {
    if (const auto& mapped = simple_[static_cast<unsigned char>(byte)]) text += *mapped;
  }
  return text;
}

std::string decode_raw_bytes(std::string_view bytes) {
  if (bytes.empty()) return {};
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
    return unicode::utf16be_to_utf8(bytes.substr(2)).value_or(std::string());
  }
  if (unicode::is_valid_utf8(bytes)) return std::string(bytes);
  return unicode::latin1_to_utf8(bytes);
}

namespace {

// Names of the fixed-pitch families that PDF producers embed (TeX's typewriter fonts among them).
constexpr std::string_view MONOSPACE_NAME_PARTS[] = {
    "courier", "mono", "typewriter", "cmtt", "sftt", "lmtt", "txtt", "pcrr", "consol", "inconsolata",
    "menlo", "fixed", "code", "lettergothic", "andale", "nimbusmon", "beramono", "ectt", "tctt", "rmtt"};
// A font with this many drawn glyphs all of one width is a fixed-pitch font whatever its name.
constexpr std::size_t MIN_GLYPHS_FOR_PITCH = 20;
constexpr float PITCH_TOLERANCE = 0.001f;

bool is_monospace_name(std::string_view base_font) {
  std::string lowered(base_font);
  for (char& c : lowered) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return std::any_of(std::begin(MONOSPACE_NAME_PARTS), std::end(MONOSPACE_NAME_PARTS),
                     [&](std::string_view part) { return lowered.find(part) != std::string::npos; });
}

bool has_one_width(const FontMetrics& metrics) {
  std::size_t drawn = 0;
  float first = 0;
  for (const auto& [code, width] : metrics.widths) {
    if (width <= 0) continue;
    if (drawn++ == 0) first = width;
    else if (std::abs(width - first) > PITCH_TOLERANCE) return false;
  }
  return drawn >= MIN_GLYPHS_FOR_PITCH;
}

FontMetrics simple_metrics(QPDFObjectHandle font, const std::string& subtype);

FontMetrics composite_metrics(QPDFObjectHandle font) {
  FontMetrics metrics;
  metrics.code_bytes = 2;
  metrics.default_width = DEFAULT_COMPOSITE_WIDTH / GLYPH_SPACE_UNITS;
  QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
  if (!descendants.isArray() || descendants.getArrayNItems() < 1) return metrics;
  QPDFObjectHandle descendant = descendants.getArrayItem(0);
  if (!descendant.isDictionary()) return metrics;
  metrics.default_width = number_of(descendant.getKey("/DW"), DEFAULT_COMPOSITE_WIDTH) / GLYPH_SPACE_UNITS;
  QPDFObjectHandle widths = descendant.getKey("/W");
  if (!widths.isArray()) return metrics;
  const int count = widths.getArrayNItems();
  for (int index = 0; index + 1 < count;) {
    QPDFObjectHandle first = widths.getArrayItem(index);
    QPDFObjectHandle next = widths.getArrayItem(index + 1);
    if (!first.isInteger()) break;
    const long long start = first.getIntValue();
    if (next.isArray()) {
      long long code = start;
      for (QPDFObjectHandle width : next.aitems()) {
        if (code >= 0 && code <= MAX_WIDTH_CODE) {
          metrics.widths[static_cast<std::uint32_t>(code)] = number_of(width, 0) / GLYPH_SPACE_UNITS;
        }
        ++code;
      }
      index += 2;
    } else if (index + 2 < count) {
      const long long end = number_of(next, -1);
      const float width = number_of(widths.getArrayItem(index + 2), 0) / GLYPH_SPACE_UNITS;
      for (long long code = std::max(0LL, start); code <= end && code <= MAX_WIDTH_CODE; ++code) {
        metrics.widths[static_cast<std::uint32_t>(code)] = width;
      }
      index += 3;
    } else {
      break;
    }
  }
  return metrics;
}

}  // namespace

FontMetrics read_font_metrics(QPDFObjectHandle font) {
  FontMetrics metrics;
  if (!font.isDictionary()) return metrics;
  const std::string subtype = name_of(font.getKey("/Subtype"));
  if (subtype == "Type0") {
    metrics = composite_metrics(font);
    metrics.monospace = is_monospace_name(name_of(font.getKey("/BaseFont")));
    return metrics;
  }
  metrics = simple_metrics(font, subtype);
  metrics.monospace = is_monospace_name(name_of(font.getKey("/BaseFont"))) || has_one_width(metrics);
  return metrics;
}

namespace {

FontMetrics simple_metrics(QPDFObjectHandle font, const std::string& subtype) {
  FontMetrics metrics;
  // Type3 glyph widths are in glyph space, mapped by the font's own matrix.
  float scale = 1 / GLYPH_SPACE_UNITS;
  if (subtype == "Type3") {
    QPDFObjectHandle matrix = font.getKey("/FontMatrix");
    if (matrix.isArray() && matrix.getArrayNItems() >= 1) scale = number_of(matrix.getArrayItem(0), scale);
  }
  QPDFObjectHandle widths = font.getKey("/Widths");
  if (!widths.isArray()) {
    metrics.default_width = name_of(font.getKey("/BaseFont")).find("Courier") != std::string::npos ? COURIER_WIDTH : STANDARD_FONT_WIDTH;
    return metrics;
  }
  QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
  metrics.default_width = descriptor.isDictionary() ? number_of(descriptor.getKey("/MissingWidth"), 0) * scale : 0;
  long long code = font.getKey("/FirstChar").isInteger() ? font.getKey("/FirstChar").getIntValue() : 0;
  for (QPDFObjectHandle width : widths.aitems()) {
    if (code >= 0 && code <= 255) metrics.widths[static_cast<std::uint32_t>(code)] = number_of(width, 0) * scale;
    ++code;
  }
  return metrics;
}

}  // namespace

}  // namespace veltrane
