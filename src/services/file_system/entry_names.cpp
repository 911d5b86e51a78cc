/*
 * Judges a name typed for an entry and reports at most one fault. The tests run one after another
 * and the first match decides, so their order is part of the result. They look at raw bytes and
 * keep no state.
 */
#include "services/file_system/entry_names.hpp"

namespace tessoly {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";
constexpr std::string_view kBlanksAndDots = " \t\r\n\f\v.";
constexpr unsigned char kDelete = 0x7F;
// U+0080 to U+009F, the C1 control codes, are 0xC2 0x80 to 0xC2 0x9F in UTF-8.
constexpr unsigned char kC1Lead = 0xC2;
constexpr unsigned char kC1First = 0x80;
constexpr unsigned char kC1Last = 0x9F;

bool is_c0_or_delete(unsigned char byte) { return (byte > 0 && byte < 0x20) || byte == kDelete; }

bool holds_control_character(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (is_c0_or_delete(byte)) return true;
    // Only the pair counts: 0xC2 0x85 is refused, while 0xC2 0xA0 passes, and so does 0x80 after
    // another lead byte, as in 0xE2 0x80 0xA6.
    if (byte == kC1Lead && i + 1 < name.size()) {
      const auto next = static_cast<unsigned char>(name[i + 1]);
      if (next >= kC1First && next <= kC1Last) return true;
    }
  }
  return false;
}

}  // namespace

std::optional<NameFault> name_fault(std::string_view name) {
  if (name.find_first_not_of(kBlanks) == std::string_view::npos) return NameFault::Empty;
  // Blanks alone would match here too, so Empty has to be tested first.
  if (name.find_first_not_of(kBlanksAndDots) == std::string_view::npos) {
    return NameFault::OnlyDotsAndBlanks;
  }
  if (name.starts_with('.')) return NameFault::StartsWithDot;
  if (holds_control_character(name)) return NameFault::ControlCharacter;
  return std::nullopt;
}

}  // namespace tessoly
