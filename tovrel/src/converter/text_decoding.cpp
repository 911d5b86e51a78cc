/*
 * Turns bytes of unknown encoding into UTF-8 text, with a warning whenever the input was not valid
 * UTF-8 already. decode_text tries valid UTF-8 first, then a byte order mark, and last
 * windows-1252, which accepts any byte. The decoders report through Decoded whether they had to
 * insert U+FFFD, and decoding_warning picks the kind of warning from that flag.
 */
#include "tovrel/text_decoding.hpp"

#include <array>

#include "converter/messages.hpp"
#include "converter/unicode_text.hpp"

namespace tovrel {

namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

enum class Encoding { Utf8, Utf16LittleEndian, Utf16BigEndian };

struct ByteOrderMark {
  std::string_view bytes;
  Encoding encoding;
  std::string_view name;
};

// decode_text takes the first entry to be the UTF-8 mark and removes three bytes for it, so that
// entry must stay in front.
constexpr std::array<ByteOrderMark, 3> BYTE_ORDER_MARKS = {{
    {"\xEF\xBB\xBF", Encoding::Utf8, "UTF-8"},
    {"\xFF\xFE", Encoding::Utf16LittleEndian, "UTF-16LE"},
    {"\xFE\xFF", Encoding::Utf16BigEndian, "UTF-16BE"},
}};

struct Decoded {
  std::string text;
  bool replaced = false;
};

std::string_view as_chars(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

const ByteOrderMark* find_byte_order_mark(std::string_view bytes) {
  for (const ByteOrderMark& mark : BYTE_ORDER_MARKS) {
    if (bytes.starts_with(mark.bytes)) return &mark;
  }
  return nullptr;
}

// Each byte has a code point in this decoding, so nothing is ever replaced.
Decoded decode_windows_1252(std::string_view bytes) { return {text::windows_1252_to_utf8(bytes), false}; }

Decoded decode_utf16(std::string_view bytes, bool little_endian) {
  Decoded decoded;
  decoded.text.reserve(bytes.size());
  auto unit_at = [&](std::size_t index) -> char16_t {
    const auto first = static_cast<unsigned char>(bytes[index]);
    const auto second = static_cast<unsigned char>(bytes[index + 1]);
    return little_endian ? static_cast<char16_t>(first | (second << 8))
                         : static_cast<char16_t>((first << 8) | second);
  };
  auto replace = [&] {
    text::append_utf8(decoded.text, REPLACEMENT_CHARACTER);
    decoded.replaced = true;
  };
  // Holds the first half of a surrogate pair until the next unit shows whether the pair is
  // complete.
  std::optional<char16_t> lead_surrogate;
  std::size_t index = 0;
  for (; index + 1 < bytes.size(); index += 2) {
    const char16_t unit = unit_at(index);
    const bool is_lead = unit >= 0xD800 && unit <= 0xDBFF;
    const bool is_trail = unit >= 0xDC00 && unit <= 0xDFFF;
    if (lead_surrogate) {
      if (is_trail) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        const char32_t code_point =
            0x10000 + ((static_cast<char32_t>(*lead_surrogate) - 0xD800) << 10) + (unit - 0xDC00);
        text::append_utf8(decoded.text, code_point);
        lead_surrogate.reset();
        continue;
      }
      // Only the waiting lead is replaced here. The current unit is then handled afresh below, so
      // lead, lead, trail gives one U+FFFD followed by a whole pair.
      replace();
      lead_surrogate.reset();
    }
    if (is_lead) {
      lead_surrogate = unit;
    } else if (is_trail) {
      replace();
    } else {
      text::append_utf8(decoded.text, unit);
    }
  }
  // A dangling lead surrogate and a dangling odd byte together are one malformed sequence.
  if (lead_surrogate || index < bytes.size()) replace();
  return decoded;
}

Decoded decode_with(Encoding encoding, std::string_view bytes) {
  switch (encoding) {
    case Encoding::Utf8: {
      text::LossyUtf8 lossy = text::decode_utf8_lossy(bytes);
      return {std::move(lossy.text), lossy.replaced};
    }
    case Encoding::Utf16LittleEndian: return decode_utf16(bytes, true);
    case Encoding::Utf16BigEndian: return decode_utf16(bytes, false);
  }
  return {};
}

// The decoder with mark sniffing: a mark at the start of the bytes overrides the given encoding.
Decoded decode_sniffing_mark(Encoding encoding, std::string_view bytes) {
  if (const ByteOrderMark* mark = find_byte_order_mark(bytes)) {
    bytes.remove_prefix(mark->bytes.size());
    encoding = mark->encoding;
  }
  return decode_with(encoding, bytes);
}

// Inserted replacement characters mean that text was lost, which is reported as a malformed
// segment. A decoding without loss just names the encoding used.
ConversionWarning decoding_warning(const Decoded& decoded, std::string_view encoding_name) {
  if (decoded.replaced) {
    return {WarningCode::MalformedSegment, messages::replacement_characters_inserted(encoding_name),
            std::nullopt};
  }
  return {WarningCode::UnsupportedFeature, messages::decoded_from(encoding_name), std::nullopt};
}

}  // namespace

DecodedText decode_text(ByteView input) {
  std::string_view bytes = as_chars(input);
  // The order matters: valid UTF-8 must be taken before the fallback, which would accept it too
  // and garble every non-ASCII character. The bytes FE and FF never occur in UTF-8, so input with
  // a UTF-16 mark cannot pass this test.
  if (text::is_valid_utf8(bytes)) {
    if (bytes.starts_with(BYTE_ORDER_MARKS[0].bytes)) bytes.remove_prefix(3);
    return {std::string(bytes), std::nullopt};
  }
  // A UTF-8 mark found here stands before malformed UTF-8, since the valid case has already
  // returned.
  if (const ByteOrderMark* mark = find_byte_order_mark(bytes)) {
    Decoded decoded = decode_sniffing_mark(mark->encoding, bytes.substr(mark->bytes.size()));
    ConversionWarning warning = decoding_warning(decoded, mark->name);
    return {std::move(decoded.text), std::move(warning)};
  }
  Decoded decoded = decode_windows_1252(bytes);
  if (decoded.replaced) return {std::move(decoded.text), decoding_warning(decoded, "windows-1252")};
  return {std::move(decoded.text),
          ConversionWarning{WarningCode::UnsupportedFeature,
                            std::string(messages::DECODED_FROM_WINDOWS_1252_FALLBACK), std::nullopt}};
}

}  // namespace tovrel
