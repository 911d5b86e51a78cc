#include "services/link_repair/link_repair.hpp"

#include <re2/re2.h>

#include "services/file_system/file_io.hpp"
#include "services/file_system/path_text.hpp"
#include "services/file_system/workspace_guard.hpp"
#include "services/link_repair/code_regions.hpp"
#include "services/link_repair/link_destination.hpp"

namespace tessoly {
namespace {

// "[text](target)": the text holds no "]", the target no ")"; both may span lines.
const RE2& link_pattern() {
  static const RE2 pattern = [] {
    RE2::Options options;
    // Bytes, not characters: the pattern's delimiters are ASCII, so UTF-8 text matches alike.
    options.set_encoding(RE2::Options::EncodingLatin1);
    return RE2(R"(\[([^\]]*)\]\(([^)]+)\))", options);
  }();
  return pattern;
}

bool is_web_link(std::string_view path_part) {
  return path_part.starts_with("http://") || path_part.starts_with("https://");
}

class LinkRewriter {
 public:
  LinkRewriter(WorkspaceGuard& guard, std::string old_file, const std::string& new_path)
      : guard_(guard), old_file_(std::move(old_file)), new_path_(new_path) {}

  // The rewritten text, or none when no link in it leads to the old file.
  std::optional<std::string> rewrite(std::string_view text, const std::string& base_folder) {
    const auto code = find_code_regions(text);
    const RE2& pattern = link_pattern();
    std::string out;
    bool changed = false;
    std::size_t copied = 0;
    std::size_t at = 0;
    re2::StringPiece groups[3];
    while (at < text.size() &&
           pattern.Match(text, at, text.size(), RE2::UNANCHORED, groups, 3)) {
      const std::size_t begin = static_cast<std::size_t>(groups[0].data() - text.data());
      if (const CodeRegion* region = region_at(code, begin)) {
        // A link-shaped text in code is an example; look again after the code.
        at = region->end;
        continue;
      }
      at = begin + groups[0].size();
      auto replacement = replacement_for(std::string_view(groups[1].data(), groups[1].size()),
                                         std::string_view(groups[2].data(), groups[2].size()), base_folder);
      if (!replacement) continue;
      out.append(text.substr(copied, begin - copied));
      out.append(*replacement);
      copied = at;
      changed = true;
    }
    if (!changed) return std::nullopt;
    out.append(text.substr(copied));
    return out;
  }

 private:
  std::optional<std::string> replacement_for(std::string_view link_text, std::string_view target,
                                             const std::string& base_folder) {
    // "<…>" holds a path with blanks as it stands; the rewritten link keeps the form.
    const bool angled = target.size() >= 2 && target.front() == '<' && target.back() == '>';
    if (angled) target = target.substr(1, target.size() - 2);
    const std::size_t hash = target.find('#');
    const std::string_view path_part = target.substr(0, hash);
    const std::string_view anchor = hash == std::string_view::npos ? std::string_view{} : target.substr(hash);
    if (path_part.empty() || is_web_link(path_part)) return std::nullopt;
    if (!leads_to_old_file(path_part, base_folder)) return std::nullopt;

    auto relative = relative_path(base_folder, new_path_);
    if (!relative) return std::nullopt;
    const std::string destination = encode_link_destination(*relative, angled);
    std::string replacement;
    replacement.reserve(link_text.size() + destination.size() + anchor.size() + 6);
    replacement.append("[").append(link_text).append("](");
    if (angled) replacement.append("<");
    replacement.append(destination).append(anchor);
    if (angled) replacement.append(">");
    replacement.append(")");
    return replacement;
  }

  // Writers percent-encode what a destination cannot hold ("target%20dir/a.md"), so the
  // path part leads to the old file as written or decoded.
  bool leads_to_old_file(std::string_view path_part, const std::string& base_folder) {
    if (resolves_to_old_file(path_part, base_folder)) return true;
    return path_part.find('%') != std::string_view::npos &&
           resolves_to_old_file(decode_percent_escapes(path_part), base_folder);
  }

  bool resolves_to_old_file(std::string_view path_part, const std::string& base_folder) {
    const std::string joined = join_path(base_folder, path_part);
    // Resolved like the guard does, so "./a.md" and "../a.md" name the file they lead to
    // even after it has gone.
    const std::string resolved = guard_.resolve(joined).value_or(joined);
    return same_components(resolved, old_file_);
  }

  WorkspaceGuard& guard_;
  std::string old_file_;
  const std::string& new_path_;
};

}  // namespace

std::optional<std::string> relative_path(std::string_view base, std::string_view target) {
  const auto to = path_components(target);
  const auto from = path_components(base);
  std::vector<std::string_view> result;
  std::size_t t = 0;
  std::size_t b = 0;
  for (;;) {
    const bool target_left = t < to.size();
    const bool base_left = b < from.size();
    if (!target_left && !base_left) break;
    if (!base_left) {
      result.insert(result.end(), to.begin() + static_cast<std::ptrdiff_t>(t), to.end());
      break;
    }
    if (!target_left) {
      result.push_back("..");
      ++b;
      continue;
    }
    if (result.empty() && to[t] == from[b]) {
      ++t;
      ++b;
      continue;
    }
    if (from[b] == ".") {
      result.push_back(to[t]);
      ++t;
      ++b;
      continue;
    }
    if (from[b] == "..") return std::nullopt;
    for (; b < from.size(); ++b) result.push_back("..");
    result.insert(result.end(), to.begin() + static_cast<std::ptrdiff_t>(t), to.end());
    break;
  }
  std::string joined;
  for (std::string_view component : result) {
    if (!joined.empty()) joined.push_back('/');
    joined.append(component);
  }
  return joined;
}

std::optional<std::string> rewrite_links_in_text(const std::string& folder, const std::string& old_path,
                                                 const std::string& new_path, const std::string& file,
                                                 std::string_view text) {
  WorkspaceGuard guard(folder);
  LinkRewriter rewriter(guard, guard.resolve(old_path).value_or(old_path), new_path);
  auto base_folder = parent_text(file);
  if (!base_folder) return std::nullopt;
  return rewriter.rewrite(text, *base_folder);
}

std::uint64_t repair_links(const std::string& folder, const std::string& old_path, const std::string& new_path,
                           const std::vector<std::string>& files) {
  WorkspaceGuard guard(folder);
  LinkRewriter rewriter(guard, guard.resolve(old_path).value_or(old_path), new_path);
  std::uint64_t rewritten = 0;
  for (const std::string& file : files) {
    if (!is_absolute_path(file) || !guard.contains(file)) continue;
    auto base_folder = parent_text(file);
    if (!base_folder) continue;
    auto text = read_utf8_file(file);
    if (!text) continue;
    auto new_text = rewriter.rewrite(*text, *base_folder);
    if (!new_text) continue;
    const std::string target = guard.resolve(file).value_or(file);
    if (write_file_atomically(target, *new_text)) ++rewritten;
  }
  return rewritten;
}

}  // namespace tessoly
