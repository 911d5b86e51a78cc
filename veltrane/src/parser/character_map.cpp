/*
 * Turns the text of a font's character map into a lookup table and decodes strings with it.
 * Scanner cuts the text into tokens, the section readers take them in pairs or triples, and
 * Builder stores the results up to a fixed budget. The readers share one scanner, so each goes on
 * exactly where the last one stopped. Malformed input ends a section early instead of raising an
 * error, and what was stored before it is kept.
 */
#include "parser/character_map.hpp"

#include <cctype>
#include <vector>

#include "parser/unicode_text.hpp"
#include "veltrane/to_unicode.hpp"

namespace veltrane {
namespace {

// Bounds ranges only; a single bfchar code may use all four bytes.
constexpr std::uint32_t MAX_RANGE_CODE = 0xFFFF;
constexpr std::size_t MAX_CODE_BYTES = 4;

struct Token {
  enum Kind { Hex, ArrayOpen, ArrayClose, Keyword, Name, End } kind = End;
  std::string bytes;  // decoded hex bytes, or the keyword or name
};

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // Returns End again on every call once the text is used up, so a reader that meets the end
  // inside a section needs no special handling.
  Token next() {
    while (position_ < text_.size()) {
      const char c = text_[position_];
      if (c == '%') {
        while (position_ < text_.size() && text_[position_] != '\n' && text_[position_] != '\r') ++position_;
      } else if (is_space(c)) {
        ++position_;
      } else {
        break;
      }
    }
    // The test is >= because an unterminated hex string or a trailing backslash leaves the
    // position past the end.
    if (position_ >= text_.size()) return {};
    const char c = text_[position_];
    // Must be tested before the single <, or a dictionary's opening would be read as a hex string.
    if (c == '<' && position_ + 1 < text_.size() && text_[position_ + 1] == '<') {
      position_ += 2;
      return {Token::Keyword, "<<"};
    }
    if (c == '<') return hex_string();
    if (c == '[') return ++position_, Token{Token::ArrayOpen, {}};
    if (c == ']') return ++position_, Token{Token::ArrayClose, {}};
    if (c == '(') return literal_string();
    const bool name = c == '/';
    // Stepping over a stray delimiter such as > guarantees progress; without it the loop below
    // would stop at once and the same empty token would come back forever.
    if (name || is_delimiter(c)) ++position_;
    const std::size_t start = position_;
    while (position_ < text_.size() && !is_space(text_[position_]) && !is_delimiter(text_[position_])) ++position_;
    return {name ? Token::Name : Token::Keyword, std::string(text_.substr(start, position_ - start))};
  }

 private:
  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }
  static bool is_delimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' || c == '%';
  }

  Token hex_string() {
    ++position_;
    std::string digits;
    while (position_ < text_.size() && text_[position_] != '>') {
      const char c = text_[position_++];
      if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    }
    ++position_;
    // An odd last digit is padded with zero, so <414> gives the bytes 41 40.
    if (digits.size() % 2) digits += '0';
    std::string bytes;
    for (std::size_t index = 0; index < digits.size(); index += 2) {
      bytes += static_cast<char>(std::stoi(digits.substr(index, 2), nullptr, 16));
    }
    return {Token::Hex, std::move(bytes)};
  }

  // Literal strings appear only in the header (names of the registry); they are skipped.
  Token literal_string() {
    int depth = 0;
    while (position_ < text_.size()) {
      const char c = text_[position_++];
      if (c == '\\') {
        ++position_;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        break;
      }
    }
    return {Token::Keyword, {}};
  }

  std::string_view text_;
  std::size_t position_ = 0;
};

// Big-endian: the bytes 01 02 give 0x0102, which is 258. Leading zeros vanish here, which is why
// the length is part of the key: <41> and <0041> are different codes.
std::uint32_t code_value(std::string_view bytes) {
  std::uint32_t value = 0;
  for (const char byte : bytes) value = (value << 8) | static_cast<unsigned char>(byte);
  return value;
}

class Builder {
 public:
  bool full() const { return stores_ >= MAX_MAP_STORES; }

  void store(std::string_view source, std::string text) {
    if (source.empty() || source.size() > MAX_CODE_BYTES || full()) return;
    ++stores_;
    // A later mapping of the same code replaces the earlier one.
    map_.codes[{static_cast<std::uint8_t>(source.size()), code_value(source)}] = std::move(text);
  }

  void store(std::uint8_t length, std::uint32_t code, std::string text) {
    if (full()) return;
    ++stores_;
    map_.codes[{length, code}] = std::move(text);
  }

  CharacterMap& map() { return map_; }

 private:
  CharacterMap map_;
  std::size_t stores_ = 0;
};

// A destination written as a name (/space) is a glyph name; only hex destinations are read.
void read_bfchar(Scanner& scanner, Builder& builder) {
  // A pair with a name as destination is skipped and reading goes on; any other unexpected token
  // ends the section.
  while (!builder.full()) {
    Token source = scanner.next();
    if (source.kind != Token::Hex) return;
    const Token destination = scanner.next();
    if (destination.kind == Token::Hex) builder.store(source.bytes, unicode::utf16be_to_utf8_lenient(destination.bytes));
    else if (destination.kind != Token::Name) return;
  }
}

// The destination's last UTF-16 unit counts up through the range.
std::string shifted_destination(std::string destination, std::uint32_t offset) {
  // A single byte is taken as a code point: <41> at offset 2 gives "C". An empty destination gives
  // empty text.
  if (destination.size() < 2) {
    std::string text;
    if (!destination.empty()) unicode::append_utf8(text, static_cast<unsigned char>(destination[0]) + offset);
    return text;
  }
  // Only the last two bytes change, so 0066 0069 ("fi") at offset 1 becomes 0066 006A ("fj"). A
  // carry passes from the low byte to the high one but not into the unit before.
  const std::size_t last = destination.size() - 2;
  const std::uint32_t unit = (static_cast<unsigned char>(destination[last]) << 8 | static_cast<unsigned char>(destination[last + 1])) + offset;
  destination[last] = static_cast<char>((unit >> 8) & 0xFF);
  destination[last + 1] = static_cast<char>(unit & 0xFF);
  return unicode::utf16be_to_utf8_lenient(destination);
}

void read_bfrange(Scanner& scanner, Builder& builder) {
  while (!builder.full()) {
    const Token low = scanner.next();
    if (low.kind != Token::Hex) return;
    const Token high = scanner.next();
    if (high.kind != Token::Hex) return;
    const std::uint8_t length = static_cast<std::uint8_t>(low.bytes.size());
    const std::uint32_t first = code_value(low.bytes);
    const std::uint32_t last = code_value(high.bytes);
    const Token destination = scanner.next();
    // The array form gives each code its own text: <01> <02> [<0041> <0061>] maps 1 to "A" and 2
    // to "a". Items beyond the range are still read, so that the scanner gets past the closing
    // bracket.
    if (destination.kind == Token::ArrayOpen) {
      std::uint32_t code = first;
      for (Token item = scanner.next(); item.kind == Token::Hex; item = scanner.next(), ++code) {
        if (code <= last && code <= MAX_RANGE_CODE && length <= MAX_CODE_BYTES) {
          builder.store(length, code, unicode::utf16be_to_utf8_lenient(item.bytes));
        }
      }
      continue;
    }
    if (destination.kind != Token::Hex) return;
    // All three tokens of this range are already consumed, so the next one can be read normally.
    if (length == 0 || length > MAX_CODE_BYTES) continue;
    // A range whose end lies below its start stores nothing.
    for (std::uint64_t code = first; code <= last && code <= MAX_RANGE_CODE && !builder.full(); ++code) {
      builder.store(length, static_cast<std::uint32_t>(code),
                    shifted_destination(destination.bytes, static_cast<std::uint32_t>(code - first)));
    }
  }
}

}  // namespace

// The pointer refers into the map itself, so it must not outlive the map or the entry.
const std::string* CharacterMap::find(std::uint8_t length, std::uint32_t code) const {
  const auto found = codes.find({length, code});
  return found == codes.end() ? nullptr : &found->second;
}

CharacterMap read_character_map(std::string_view text) {
  Scanner scanner(text);
  Builder builder;
  // A section reader consumes the token that stops it, normally endbfchar or endbfrange, so this
  // loop resumes behind the section.
  for (Token token = scanner.next(); token.kind != Token::End && !builder.full(); token = scanner.next()) {
    if (token.kind != Token::Keyword) continue;
    // Only the presence of the section is recorded; its hex tokens are then passed over as
    // non-keywords.
    if (token.bytes == "begincodespacerange") builder.map().has_codespace = true;
    else if (token.bytes == "beginbfchar") read_bfchar(scanner, builder);
    else if (token.bytes == "beginbfrange") read_bfrange(scanner, builder);
  }
  return std::move(builder.map());
}

// The shortest match wins: if both <41> and <4142> are mapped, the bytes 41 42 use the entry for
// <41>, and 42 starts a new code.
std::string decode_with_character_map(const CharacterMap& map, std::string_view bytes) {
  std::string text;
  std::uint32_t code = 0;
  std::uint8_t length = 0;
  for (const char byte : bytes) {
    code = (code << 8) | static_cast<unsigned char>(byte);
    ++length;
    if (const std::string* found = map.find(length, code)) {
      text += *found;
      code = 0;
      // Four bytes without a match give one replacement character together, and decoding restarts
      // at the fifth.
      length = 0;
    } else if (length == MAX_CODE_BYTES) {
      unicode::append_utf8(text, unicode::REPLACEMENT);
      code = 0;
      length = 0;
    }
  }
  // One to three bytes left over at the end also give a single replacement character.
  if (length > 0) unicode::append_utf8(text, unicode::REPLACEMENT);
  return text;
}

}  // namespace veltrane
