/*
 * Turns the text of a ToUnicode character map into a table from character codes to UTF-8, and
 * decodes byte strings with that table. parse_to_unicode reads the code length first, because it
 * sets the highest code MapBuilder accepts, then feeds the builder the bfchar lines and after them
 * the bfrange lines. Both passes share one builder and therefore one store limit, and a range
 * replaces a bfchar entry for the same code. Lines that do not parse are skipped without an error.
 * decode_with_to_unicode relies on the code length kept in the entry to cut its input into codes.
 */
#include "veltrane/to_unicode.hpp"

#include <vector>

#include "parser/unicode_text.hpp"

namespace veltrane {
namespace {

constexpr std::uint32_t MAX_ONE_BYTE_CODE = 0xFF;
constexpr std::uint32_t MAX_TWO_BYTE_CODE = 0xFFFF;

std::string_view trim(std::string_view text) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An unsigned hexadecimal number with an optional leading "+"; none past the given width.
std::optional<std::uint64_t> parse_hex(std::string_view text, unsigned max_bits) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    const int digit = hex_digit(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
    // Checking after each digit keeps the value below 2^max_bits before the next multiplication,
    // so a long string cannot overflow the 64 bits. Leading zeros do no harm: "000041" passes with
    // 8 bits as 0x41.
    if (value >> max_bits) return std::nullopt;
  }
  return value;
}

std::optional<std::uint32_t> parse_code(std::string_view text) {
  const auto value = parse_hex(text, 32);
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// Splits at every character of the separators, trims the pieces and drops empty ones.
std::vector<std::string_view> split_pieces(std::string_view line, std::string_view separators) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // The bound includes line.size() because a separator at the very end puts start there, a
  // position substr still accepts. "<0041> <0061>" splits into five pieces, of which only "0041"
  // and "0061" are kept.
  while (start <= line.size()) {
    const std::size_t end = line.find_first_of(separators, start);
    const std::string_view piece = trim(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (!piece.empty()) pieces.push_back(piece);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return pieces;
}

// Calls the handler with each trimmed line of each begin...end section, in text order.
template <typename Handler>
void for_each_section_line(std::string_view text, std::string_view begin, std::string_view end, Handler handler) {
  std::size_t search = 0;
  while (true) {
    const std::size_t open = text.find(begin, search);
    if (open == std::string_view::npos) return;
    const std::size_t body_start = open + begin.size();
    const std::size_t close = text.find(end, body_start);
    // A section without its end marker is ignored, along with everything after it.
    if (close == std::string_view::npos) return;
    std::string_view body = text.substr(body_start, close - body_start);
    while (!body.empty()) {
      const std::size_t newline = body.find('\n');
      std::string_view line = body.substr(0, newline);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // A false result ends the whole walk, later sections included, which is how a full builder
      // stops the parse. Blank lines reach the handler too.
      if (!handler(trim(line))) return;
      if (newline == std::string_view::npos) break;
      body.remove_prefix(newline + 1);
    }
    search = close;
  }
}

// Takes the length in bytes from the first <...> of the code space range, at two hex digits per
// byte: "<0000>" gives 2 and "<00>" gives 1.
std::uint8_t read_code_length(std::string_view text) {
  constexpr std::uint8_t DEFAULT_CODE_LENGTH = 2;
  const std::size_t begin = text.find("begincodespacerange");
  if (begin == std::string_view::npos) return DEFAULT_CODE_LENGTH;
  const std::size_t end = text.find("endcodespacerange", begin);
  if (end == std::string_view::npos) return DEFAULT_CODE_LENGTH;
  const std::size_t open = text.find('<', begin);
  if (open == std::string_view::npos || open >= end) return DEFAULT_CODE_LENGTH;
  const std::size_t close = text.find('>', open);
  if (close == std::string_view::npos || close >= end) return DEFAULT_CODE_LENGTH;
  const std::size_t digits = close - open - 1;
  // The floor of two digits makes an empty "<>" count as one byte, so decoding never gets a length
  // of 0 from it.
  return static_cast<std::uint8_t>(std::max<std::size_t>(2, digits) / 2);
}

// Stores codes up to the highest one decoding can look up, at most MAX_MAP_STORES times.
class MapBuilder {
 public:
  // A length other than 2 gets the one-byte limit, since decode_with_to_unicode then reads single
  // bytes.
  explicit MapBuilder(std::uint8_t code_length)
      : max_code_(code_length == 2 ? MAX_TWO_BYTE_CODE : MAX_ONE_BYTE_CODE) {}

  bool full() const { return stores_ >= MAX_MAP_STORES; }
  std::uint32_t max_code() const { return max_code_; }

  void store(std::uint32_t code, std::string text) {
    if (code > max_code_ || full()) return;
    // Counts stores rather than distinct codes, so replacing an earlier entry also uses up the
    // limit.
    ++stores_;
    map_[code] = std::move(text);
  }

  CodeMap take() { return std::move(map_); }

 private:
  std::uint32_t max_code_;
  std::size_t stores_ = 0;
  CodeMap map_;
};

void read_range_line(std::string_view line, MapBuilder& builder) {
  if (line.find('[') == std::string_view::npos) {
    const std::vector<std::string_view> pieces = split_pieces(line, "<>");
    if (pieces.size() < 3) return;
    const auto low = parse_code(pieces[0]);
    const auto high = parse_code(pieces[1]);
    const auto destination = parse_code(pieces[2]);
    if (!low || !high || !destination || *low > *high) return;
    for (std::uint64_t code = *low; code <= *high && code <= builder.max_code() && !builder.full(); ++code) {
      // The sum is made in 64 bits, because a destination near 0xFFFFFFFF would wrap to a small
      // character in 32. For <0041> <0043> <0061>, codes 0x41 to 0x43 become "a" to "c".
      const std::uint64_t character = *destination + (code - *low);
      if (character > 0x10FFFF) break;
      // A surrogate is skipped but still takes up its code, so characters from U+E000 on keep
      // their place in the range.
      if (!unicode::is_scalar_value(static_cast<std::uint32_t>(character))) continue;
      std::string text;
      unicode::append_utf8(text, static_cast<char32_t>(character));
      builder.store(static_cast<std::uint32_t>(code), std::move(text));
    }
    return;
  }
  const std::vector<std::string_view> pieces = split_pieces(line, "<>[]");
  if (pieces.size() < 3) return;
  const auto low = parse_code(pieces[0]);
  const auto high = parse_code(pieces[1]);
  if (!low || !high || *low > *high) return;
  for (std::size_t index = 2; index < pieces.size(); ++index) {
    // The code follows from the position in the list, so an element that fails to convert leaves a
    // gap and does not shift the later ones. With a low of 0x10, the third element belongs to
    // 0x12.
    const std::uint64_t code = *low + (index - 2);
    if (code > *high || code > builder.max_code() || builder.full()) break;
    if (auto text = hex_to_text(pieces[index])) builder.store(static_cast<std::uint32_t>(code), std::move(*text));
  }
}

}  // namespace

// Two digits are read as one code point, so "E9" gives U+00E9. Longer input is read as UTF-16BE in
// groups of four digits, so "D83DDE00" is a surrogate pair for U+1F600; up to three digits left
// over at the end are ignored. A bad digit or an unpaired surrogate gives no text at all.
std::optional<std::string> hex_to_text(std::string_view hex) {
  if (hex.size() == 2) {
    const auto value = parse_hex(hex, 8);
    if (!value) return std::nullopt;
    std::string text;
    unicode::append_utf8(text, static_cast<char32_t>(*value));
    return text;
  }
  std::string units;
  for (std::size_t start = 0; start + 4 <= hex.size(); start += 4) {
    const auto unit = parse_hex(hex.substr(start, 4), 16);
    if (!unit) return std::nullopt;
    units += static_cast<char>(*unit >> 8);
    units += static_cast<char>(*unit & 0xFF);
  }
  return unicode::utf16be_to_utf8(units);
}

ToUnicodeEntry parse_to_unicode(std::string_view text) {
  ToUnicodeEntry entry;
  entry.code_length = read_code_length(text);
  MapBuilder builder(entry.code_length);
  for_each_section_line(text, "beginbfchar", "endbfchar", [&](std::string_view line) {
    const std::vector<std::string_view> pieces = split_pieces(line, "<>");
    if (pieces.size() >= 2) {
      const auto code = parse_code(pieces[0]);
      auto destination = hex_to_text(pieces[1]);
      if (code && destination) builder.store(*code, std::move(*destination));
    }
    return !builder.full();
  });
  for_each_section_line(text, "beginbfrange", "endbfrange", [&](std::string_view line) {
    read_range_line(line, builder);
    return !builder.full();
  });
  entry.map = builder.take();
  return entry;
}

std::string decode_with_to_unicode(const ToUnicodeEntry& entry, std::string_view bytes) {
  std::string text;
  if (!entry.map) return text;
  for (std::size_t position = 0; position < bytes.size();) {
    std::uint32_t code = static_cast<unsigned char>(bytes[position]);
    std::size_t step = 1;
    // A single byte left at the end of two-byte input is looked up as a one-byte code.
    if (entry.code_length == 2 && position + 1 < bytes.size()) {
      code = (code << 8) | static_cast<unsigned char>(bytes[position + 1]);
      step = 2;
    }
    // A code without an entry adds no text, but its bytes are still consumed, which keeps the
    // following codes aligned.
    if (const auto found = entry.map->find(code); found != entry.map->end()) text += found->second;
    position += step;
  }
  return text;
}

}  // namespace veltrane
