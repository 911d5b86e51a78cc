/*
 * Splits a path into components and builds the comparisons, the final name and the parent on that
 * one split, so they agree about repeated slashes and dots. The components are views into the
 * caller's text, which must outlive them. Only canonical_path asks the file system; the rest is
 * work on text.
 */
#include "services/file_system/path_text.hpp"

#include <climits>
#include <cstdlib>
#include <memory>

namespace tessoly {

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> components;
  std::size_t at = 0;
  if (is_absolute_path(path)) {
    components.push_back(path.substr(0, 1));
    at = 1;
  } else if (path == "." || path.starts_with("./")) {
    // A leading "." is the only one that counts, as in "./notes".
    components.push_back(path.substr(0, 1));
    at = 1;
  }
  while (at < path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    std::string_view piece = path.substr(at, end - at);
    if (!piece.empty() && piece != ".") components.push_back(piece);
    // After the last piece `end` is the size, so this steps past it and ends the loop.
    at = end + 1;
  }
  return components;
}

bool same_components(std::string_view a, std::string_view b) { return path_components(a) == path_components(b); }

// Whole components are compared, so "/a/bc" does not start with "/a/b" though its text does. An
// empty base has no components and matches every path.
bool starts_with_components(std::string_view path, std::string_view base) {
  auto whole = path_components(path);
  auto prefix = path_components(base);
  if (prefix.size() > whole.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (whole[i] != prefix[i]) return false;
  }
  return true;
}

std::optional<std::string> final_name(std::string_view path) {
  auto components = path_components(path);
  if (components.empty()) return std::nullopt;
  std::string_view last = components.back();
  if (last == "/" || last == "." || last == "..") return std::nullopt;
  return std::string(last);
}

std::optional<std::string> parent_text(std::string_view path) {
  auto components = path_components(path);
  if (components.empty() || (components.size() == 1 && components.front() == "/")) return std::nullopt;
  components.pop_back();
  std::string parent;
  for (std::string_view component : components) {
    // The root brings its own slash: "/a/b" gives "/a", and "/a" gives "/".
    if (component == "/") {
      parent.assign(1, '/');
      continue;
    }
    if (!parent.empty() && parent.back() != '/') parent.push_back('/');
    parent.append(component);
  }
  return parent;
}

std::string join_path(std::string_view base, std::string_view name) {
  if (is_absolute_path(name) || base.empty()) return std::string(name);
  std::string joined(base);
  if (joined.back() != '/') joined.push_back('/');
  joined.append(name);
  return joined;
}

std::optional<std::string> canonical_path(const std::string& path) {
  if (path.empty()) return std::nullopt;
  // Given a null buffer, realpath allocates the result with malloc, so it has to go back through
  // free.
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

}  // namespace tessoly
