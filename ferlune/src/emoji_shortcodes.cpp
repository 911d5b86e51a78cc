/*
 * Scans text for names between colons and swaps the known ones for emoji, which a binary search
 * finds in a table compiled in from an include.
 */
#include "emoji_shortcodes.hpp"

#include <algorithm>
#include <iterator>

namespace ferlune {
namespace {

struct NamedEmoji {
  std::string_view name;
  std::string_view emoji;
};

constexpr NamedEmoji kNamedEmoji[] = {
#include "emoji_table.inc"
};

bool is_name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '+' || c == '-';
}

}  // namespace

std::optional<std::string_view> emoji_named(std::string_view name) {
  // The search needs the table sorted by `name` in byte order; an entry out of place could be
  // missed.
  const auto found = std::lower_bound(std::begin(kNamedEmoji), std::end(kNamedEmoji), name,
                                      [](const NamedEmoji& entry, std::string_view wanted) { return entry.name < wanted; });
  if (found == std::end(kNamedEmoji) || found->name != name) return std::nullopt;
  return found->emoji;
}

std::string replace_emoji_shortcodes(std::string_view text) {
  std::string out;
  std::size_t last = 0;
  std::size_t at = 0;
  while ((at = text.find(':', at)) != std::string_view::npos) {
    std::size_t end = at + 1;
    while (end < text.size() && is_name_character(text[end])) ++end;
    // `end > at + 1` rejects "::", which holds no name to look up.
    const auto emoji = end < text.size() && text[end] == ':' && end > at + 1
                           ? emoji_named(text.substr(at + 1, end - at - 1))
                           : std::nullopt;
    if (!emoji) {
      ++at;  // the closing colon of a stranger may open a name
      continue;
    }
    out += text.substr(last, at - last);
    out += *emoji;
    last = at = end + 1;
  }
  // `last` moves only when something is replaced, and then past a closing colon, so 0 means the
  // text is unchanged.
  if (last == 0) return std::string(text);
  out += text.substr(last);
  return out;
}

}  // namespace ferlune
