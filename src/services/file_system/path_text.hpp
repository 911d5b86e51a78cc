#pragma once
// Paths as the page sends them: "/"-separated texts. These helpers split and join them by
// components, the way the workspace commands compare and build paths: repeated "/" and a "."
// after the first component make no difference, and ".." is a name like any other.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessoly {

// "/" for the root of an absolute path, then every name (".." included), without the
// empty and "." components that repeated or trailing separators leave.
std::vector<std::string_view> path_components(std::string_view path);

// Equal by components: "/a//b/./c" and "/a/b/c" are the same path.
bool same_components(std::string_view a, std::string_view b);

// Whether `path` lies at or below `base`, component by component.
bool starts_with_components(std::string_view path, std::string_view base);

// The last component when it is a name; none for "/", "", or a path ending in "..".
std::optional<std::string> final_name(std::string_view path);

// Everything before the last component; none for "/" and "", "" for a bare relative name.
std::optional<std::string> parent_text(std::string_view path);

// `name` below `base`; an absolute `name` replaces `base`. No separator is added when `base`
// already ends in one.
std::string join_path(std::string_view base, std::string_view name);

inline bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

// A NUL ends the text at every system call, so a path holding one names another file than
// the one checked ("secret.txt\0.md" opens "secret.txt").
inline bool contains_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The path with symbolic links and "." / ".." resolved; none when the path does not exist.
std::optional<std::string> canonical_path(const std::string& path);

}  // namespace tessoly
