#pragma once
// Emoji short names (":rocket:") as the preview shows them.

#include <optional>
#include <string>
#include <string_view>

namespace ferlune {

// The emoji named `name` (without colons), when the preview knows the name.
std::optional<std::string_view> emoji_named(std::string_view name);

// `text` with every ":name:" the preview turns into an emoji replaced by it. Names are lower-case
// letters, digits, "_", "+" and "-"; a pair of colons around anything else stays as written.
std::string replace_emoji_shortcodes(std::string_view text);

}  // namespace ferlune
