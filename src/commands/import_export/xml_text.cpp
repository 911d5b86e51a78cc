/*
 * Makes arbitrary bytes fit for XML 1.0 text by copying what is well-formed and permitted and
 * putting U+FFFD in place of the rest. One forward pass handles ASCII directly and asks
 * sequence_length about other lead bytes. Markup characters such as & and < pass through
 * unchanged, so escaping is a separate step.
 */
#include "commands/import_export/xml_text.hpp"

namespace tessoly {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at `at`, or 0 when the bytes there are not one.
std::size_t sequence_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // Reading past the end gives 0, which no range below accepts, so a truncated sequence fails
  // without a length check.
  const auto byte = [&](std::size_t offset) {
    return at + offset < text.size() ? static_cast<unsigned char>(text[at + offset]) : 0;
  };
  if (lead < 0x80) return 1;
  // C0 and C1 are left out because they could only encode ASCII in two bytes. The second-byte
  // limits after E0 and F0 likewise bar overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) return is_continuation(byte(1)) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned char second = byte(1);
    const bool second_ok = lead == 0xE0   ? (second >= 0xA0 && second <= 0xBF)
                           : lead == 0xED ? (second >= 0x80 && second <= 0x9F)  // no surrogates
                                          : is_continuation(second);
    return second_ok && is_continuation(byte(2)) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char second = byte(1);
    const bool second_ok = lead == 0xF0   ? (second >= 0x90 && second <= 0xBF)
                           : lead == 0xF4 ? (second >= 0x80 && second <= 0x8F)  // up to U+10FFFF
                                          : is_continuation(second);
    return second_ok && is_continuation(byte(2)) && is_continuation(byte(3)) ? 4 : 0;
  }
  return 0;
}

bool allowed_ascii(unsigned char byte) { return byte >= 0x20 || byte == '\t' || byte == '\n' || byte == '\r'; }

bool is_noncharacter_fffe_ffff(std::string_view sequence) {
  return sequence == "\xEF\xBF\xBE" || sequence == "\xEF\xBF\xBF";
}

}  // namespace

std::string xml_safe_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      if (allowed_ascii(lead)) out += static_cast<char>(lead);
      else out += kReplacement;
      ++at;
      continue;
    }
    const std::size_t length = sequence_length(text, at);
    if (length == 0) {
      out += kReplacement;
      // Skips one byte only, so valid text after a broken lead survives: E2 41 becomes U+FFFD
      // followed by A.
      ++at;
      continue;
    }
    const std::string_view sequence = text.substr(at, length);
    // C1 controls (U+0080 to U+009F) are legal XML 1.0 characters, so only the two
    // noncharacters are replaced among the multi-byte ones.
    if (is_noncharacter_fffe_ffff(sequence)) out += kReplacement;
    else out += sequence;
    at += length;
  }
  return out;
}

}  // namespace tessoly
