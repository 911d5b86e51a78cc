#include "core/json_reader.hpp"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace tessoly {
namespace {

using json = nlohmann::json;

constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Whether some byte of `word` is below `limit` (at most 0x80); exact, never a false alarm.
constexpr bool has_byte_below(std::uint64_t word, std::uint64_t limit) {
  return ((word - kEveryByte * limit) & ~word & kHighBits) != 0;
}

constexpr bool has_byte(std::uint64_t word, char byte) {
  return has_byte_below(word ^ (kEveryByte * static_cast<unsigned char>(byte)), 1);
}

// True when none of the eight bytes at `at` ends a string's plain run: no quote, backslash,
// control character or byte of a multi-byte character.
bool eight_plain_bytes(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return (word & kHighBits) == 0 && !has_byte_below(word, 0x20) && !has_byte(word, '"') && !has_byte(word, '\\');
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Numbers are read the same whatever locale the window set for the process.
locale_t c_locale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// An array or object still open, the innermost last. Its value lives in its parent, which
// grows no more until it is closed, so the pointer stays good.
struct OpenContainer {
  json* value;
  bool is_object;
};

class Reader {
 public:
  Reader(std::string_view text, std::size_t max_depth)
      : at_(text.data()), end_(text.data() + text.size()), max_depth_(max_depth) {}

  Result<json, JsonReadFault> read() {
    if (std::string_view(at_, static_cast<std::size_t>(end_ - at_)).starts_with(kByteOrderMark)) {
      at_ += kByteOrderMark.size();
    }
    json root;
    json* slot = &root;
    for (;;) {
      // A value goes into `slot`; what follows it is read in the loop after.
      skip_white_space();
      if (at_ == end_) return fail(JsonReadFault::malformed);
      const char c = *at_;
      if (c == '{' || c == '[') {
        if (open_.size() >= max_depth_) return fail(JsonReadFault::too_deep);
        const bool is_object = c == '{';
        *slot = is_object ? json::object() : json::array();
        open_.push_back({slot, is_object});
        ++at_;
        skip_white_space();
        if (at_ < end_ && *at_ == (is_object ? '}' : ']')) {
          ++at_;
          open_.pop_back();
        } else {
          if (is_object && !read_key()) return fail(JsonReadFault::malformed);
          slot = next_slot();
          continue;
        }
      } else if (!read_scalar(*slot)) {
        return fail(JsonReadFault::malformed);
      }
      // After a value: the next item of the innermost container, its end, or the text's.
      for (;;) {
        skip_white_space();
        if (open_.empty()) {
          if (at_ != end_) return fail(JsonReadFault::malformed);
          return root;
        }
        if (at_ == end_) return fail(JsonReadFault::malformed);
        const OpenContainer& innermost = open_.back();
        if (*at_ == ',') {
          ++at_;
          if (innermost.is_object && !read_key()) return fail(JsonReadFault::malformed);
          break;
        }
        if (*at_ != (innermost.is_object ? '}' : ']')) return fail(JsonReadFault::malformed);
        ++at_;
        open_.pop_back();
      }
      slot = next_slot();
    }
  }

 private:
  // Where the innermost container's next value goes; a key given again takes its new value.
  json* next_slot() {
    const OpenContainer& innermost = open_.back();
    if (innermost.is_object) return &(*innermost.value->get_ptr<json::object_t*>())[std::move(key_)];
    return &innermost.value->get_ptr<json::array_t*>()->emplace_back();
  }

  void skip_white_space() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }

  // An object's key and the colon after it.
  bool read_key() {
    skip_white_space();
    if (at_ == end_ || *at_ != '"' || !read_string(key_)) return false;
    skip_white_space();
    if (at_ == end_ || *at_ != ':') return false;
    ++at_;
    return true;
  }

  bool read_scalar(json& slot) {
    switch (*at_) {
      case '"': {
        std::string text;
        if (!read_string(text)) return false;
        slot = std::move(text);
        return true;
      }
      case 't':
        slot = true;
        return read_word("true");
      case 'f':
        slot = false;
        return read_word("false");
      case 'n':
        slot = nullptr;
        return read_word("null");
      default:
        return read_number(slot);
    }
  }

  bool read_word(std::string_view word) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() || std::memcmp(at_, word.data(), word.size()) != 0) {
      return false;
    }
    at_ += word.size();
    return true;
  }

  // The string that starts at the quote under `at_`, its escapes decoded; false for a string
  // that is not closed, holds a control character or a bad escape, or is not UTF-8.
  bool read_string(std::string& out) {
    ++at_;
    const char* run = at_;
    if (!skip_plain_run()) return false;
    out.assign(run, at_);
    for (;;) {
      if (at_ == end_) return false;
      if (*at_ == '"') {
        ++at_;
        return true;
      }
      if (*at_ != '\\' || !read_escape(out)) return false;  // else a control character
      run = at_;
      if (!skip_plain_run()) return false;
      out.append(run, at_);
    }
  }

  // Moves past the bytes a string holds as they stand, whole UTF-8 characters included, to a
  // quote, a backslash, a control character or the end; false at a byte that is not UTF-8.
  bool skip_plain_run() {
    for (;;) {
      while (end_ - at_ >= 8 && eight_plain_bytes(at_)) at_ += 8;
      if (at_ == end_) return true;
      const auto c = static_cast<unsigned char>(*at_);
      if (c == '"' || c == '\\' || c < 0x20) return true;
      if (c < 0x80) {
        ++at_;
      } else if (!skip_utf8_character()) {
        return false;
      }
    }
  }

  // One multi-byte character, checked as UTF-8 allows it: no overlong form, no surrogate,
  // nothing past U+10FFFF.
  bool skip_utf8_character() {
    const auto byte = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(at_[i]); };
    const unsigned char lead = byte(0);
    std::ptrdiff_t length = 0;
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) second_low = 0xA0;
      if (lead == 0xED) second_high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) second_low = 0x90;
      if (lead == 0xF4) second_high = 0x8F;
    } else {
      return false;
    }
    if (end_ - at_ < length || byte(1) < second_low || byte(1) > second_high) return false;
    for (std::ptrdiff_t i = 2; i < length; ++i) {
      if ((byte(i) & 0xC0) != 0x80) return false;
    }
    at_ += length;
    return true;
  }

  bool read_escape(std::string& out) {
    if (end_ - at_ < 2) return false;
    const char kind = at_[1];
    at_ += 2;
    switch (kind) {
      case '"':
      case '\\':
      case '/':
        out += kind;
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        return read_unicode_escape(out);
      default:
        return false;
    }
  }

  // After "\u": a character, or a surrogate pair as two escapes; a lone surrogate is refused.
  bool read_unicode_escape(std::string& out) {
    auto code = read_four_hex_digits();
    if (!code || (*code >= 0xDC00 && *code <= 0xDFFF)) return false;
    if (*code >= 0xD800 && *code <= 0xDBFF) {
      if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return false;
      at_ += 2;
      const auto low = read_four_hex_digits();
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
      code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
    }
    append_utf8(out, *code);
    return true;
  }

  std::optional<std::uint32_t> read_four_hex_digits() {
    if (end_ - at_ < 4) return std::nullopt;
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *at_++;
      std::uint32_t digit;
      if (is_digit(c)) {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return std::nullopt;
      }
      code = code * 16 + digit;
    }
    return code;
  }

  // At least one digit; false when there is none.
  bool skip_digits() {
    const char* start = at_;
    while (at_ < end_ && is_digit(*at_)) ++at_;
    return at_ != start;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, as an unsigned or signed integer where one
  // holds it and as a double otherwise.
  bool read_number(json& slot) {
    const char* start = at_;
    const bool negative = *at_ == '-';
    if (negative) ++at_;
    if (at_ == end_ || !is_digit(*at_)) return false;
    if (*at_ == '0') {
      ++at_;
    } else {
      skip_digits();
    }
    bool integral = true;
    if (at_ < end_ && *at_ == '.') {
      integral = false;
      ++at_;
      if (!skip_digits()) return false;
    }
    if (at_ < end_ && (*at_ == 'e' || *at_ == 'E')) {
      integral = false;
      ++at_;
      if (at_ < end_ && (*at_ == '+' || *at_ == '-')) ++at_;
      if (!skip_digits()) return false;
    }
    if (integral && !negative) {
      std::uint64_t value = 0;
      if (std::from_chars(start, at_, value).ec == std::errc{}) {
        slot = value;
        return true;
      }
    } else if (integral) {
      std::int64_t value = 0;
      if (std::from_chars(start, at_, value).ec == std::errc{}) {
        slot = value;
        return true;
      }
    }
    // An integer too long for 64 bits becomes a double too.
    const std::string token(start, at_);
    const double value = strtod_l(token.c_str(), nullptr, c_locale());
    if (!std::isfinite(value)) return false;
    slot = value;
    return true;
  }

  const char* at_;
  const char* end_;
  std::size_t max_depth_;
  std::vector<OpenContainer> open_;
  std::string key_;  // the key of the value about to be read into the innermost object
};

}  // namespace

Result<nlohmann::json, JsonReadFault> read_json(std::string_view text, std::size_t max_depth) {
  return Reader(text, max_depth).read();
}

}  // namespace tessoly
