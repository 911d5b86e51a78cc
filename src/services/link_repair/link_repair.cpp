#include "services/link_repair/link_repair.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <functional>
#include <mutex>

#include <re2/re2.h>

#include "core/parallel_runs.hpp"
#include "ferlune/code_regions.hpp"
#include "services/file_system/file_io.hpp"
#include "services/file_system/file_save.hpp"
#include "services/file_system/path_text.hpp"
#include "services/file_system/utf8_text.hpp"
#include "services/file_system/workspace_guard.hpp"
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

// One inline link as written: its text, and its target split into path part and anchor.
struct LinkParts {
  std::string_view whole;  // the link as it stands in the text
  std::string_view text;
  std::string_view path_part;
  std::string_view anchor;  // "#…", or empty
  bool angled;              // the target stood between "<" and ">"
};

LinkParts split_link(std::string_view whole, std::string_view link_text, std::string_view target) {
  // "<…>" holds a path with blanks as it stands; the rewritten link keeps the form.
  const bool angled = target.size() >= 2 && target.front() == '<' && target.back() == '>';
  if (angled) target = target.substr(1, target.size() - 2);
  const std::size_t hash = target.find('#');
  return LinkParts{whole, link_text, target.substr(0, hash),
                   hash == std::string_view::npos ? std::string_view{} : target.substr(hash), angled};
}

// The link with `relative` (a "/"-separated path) as its target, in the form it was written.
std::string rewritten_link(const LinkParts& link, const std::string& relative) {
  const std::string destination = encode_link_destination(relative, link.angled);
  std::string replacement;
  replacement.reserve(link.text.size() + destination.size() + link.anchor.size() + 6);
  replacement.append("[").append(link.text).append("](");
  if (link.angled) replacement.append("<");
  replacement.append(destination).append(link.anchor);
  if (link.angled) replacement.append(">");
  replacement.append(")");
  return replacement;
}

// What a link becomes, or none to keep it as written.
using LinkReplacement = std::function<std::optional<std::string>(const LinkParts&)>;

// Every inline link holds "](": a text without it has none, and needs neither its code found
// nor the pattern run. Most files of a workspace link nowhere.
bool may_hold_inline_link(std::string_view text) { return text.find("](") != std::string_view::npos; }

// `text` with each inline link outside code replaced as `replace` answers; none when it kept
// every link.
std::optional<std::string> rewrite_links(std::string_view text, const LinkReplacement& replace) {
  if (!may_hold_inline_link(text)) return std::nullopt;
  const auto code = ferlune::find_code_regions(text);
  const RE2& pattern = link_pattern();
  std::string out;
  bool changed = false;
  std::size_t copied = 0;
  std::size_t at = 0;
  re2::StringPiece groups[3];
  while (at < text.size() && pattern.Match(text, at, text.size(), RE2::UNANCHORED, groups, 3)) {
    const std::size_t begin = static_cast<std::size_t>(groups[0].data() - text.data());
    if (const ferlune::CodeRegion* region = ferlune::region_at(code, begin)) {
      // A link-shaped text in code is an example; look again after the code.
      at = region->end;
      continue;
    }
    at = begin + groups[0].size();
    auto replacement = replace(split_link(std::string_view(groups[0].data(), groups[0].size()),
                                          std::string_view(groups[1].data(), groups[1].size()),
                                          std::string_view(groups[2].data(), groups[2].size())));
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

// Rewrites the links that lead to a file now at another path.
class LinkRewriter {
 public:
  LinkRewriter(WorkspaceGuard& guard, std::string old_file, const std::string& new_path)
      : guard_(guard), old_file_(std::move(old_file)), new_path_(new_path) {}

  // The rewritten text, or none when no link in it leads to the old file.
  std::optional<std::string> rewrite(std::string_view text, const std::string& base_folder) {
    return rewrite_links(text, [&](const LinkParts& link) { return replacement_for(link, base_folder); });
  }

 private:
  std::optional<std::string> replacement_for(const LinkParts& link, const std::string& base_folder) {
    if (link.path_part.empty() || is_web_link(link.path_part)) return std::nullopt;
    if (!leads_to_old_file(link.path_part, base_folder)) return std::nullopt;
    auto relative = relative_path(base_folder, new_path_);
    if (!relative) return std::nullopt;
    return rewritten_link(link, *relative);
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

// "mailto:", "data:", "ftp:" and the like: a scheme is letters, digits, "+", "-" and "."
// after a first letter, ended by ":" before any "/".
bool has_uri_scheme(std::string_view path_part) {
  const std::size_t colon = path_part.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const auto scheme = path_part.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return false;
  return std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

// The path a relative link of a file in `folder` leads to, its ".." folded away by name.
std::string lexical_target(const std::string& folder, std::string_view path_part) {
  const std::string decoded =
      path_part.find('%') == std::string_view::npos ? std::string(path_part) : decode_percent_escapes(path_part);
  return std::filesystem::path(join_path(folder, decoded)).lexically_normal().generic_string();
}

// The moved file's own relative links were written from its old folder: each is rewritten
// from the new one so that it leads where it led (a link to the file itself, to its new name).
bool moved_to_another_folder(const std::string& old_path, const std::string& new_path) {
  const auto old_folder = parent_text(old_path);
  const auto new_folder = parent_text(new_path);
  return old_folder && new_folder && !same_components(*old_folder, *new_folder);
}

std::optional<std::string> rewrite_own_links(std::string_view text, const std::string& old_path,
                                             const std::string& new_path) {
  if (!moved_to_another_folder(old_path, new_path)) return std::nullopt;
  const auto old_folder = parent_text(old_path);
  const auto new_folder = parent_text(new_path);
  return rewrite_links(text, [&](const LinkParts& link) -> std::optional<std::string> {
    const auto path = link.path_part;
    if (path.empty() || is_absolute_path(path) || has_uri_scheme(path)) return std::nullopt;
    std::string target = lexical_target(*old_folder, path);
    if (same_components(target, old_path)) target = new_path;
    auto relative = relative_path(*new_folder, target);
    if (!relative) return std::nullopt;
    std::string rewritten = rewritten_link(link, *relative);
    // A link to the file itself, or one whose form only looks different, is not a change.
    if (rewritten == link.whole) return std::nullopt;
    return rewritten;
  });
}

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

namespace {

// The rewritten text saved as every write of the back end is saved, as the application's own.
FileSave rewritten_file(const std::string& file, std::string target, std::string text, RecentlyWritten* own_writes) {
  FileSave save{std::move(target), std::move(text), {}};
  save.options.own_writes = own_writes;
  save.options.watched_path = file;
  return save;
}

// Runs of files small enough that the cores share a workspace whose linking files cluster in
// one folder.
constexpr std::size_t kFilesPerRun = 32;

// The save of one file with its links to the old file rewritten; none when it has none. The
// file is read into `buffer`, reused from file to file; whether it is UTF-8 needs checking only
// when it may hold a link.
std::optional<FileSave> repair_file(WorkspaceGuard& guard, LinkRewriter& rewriter, const std::string& file,
                                    bool skip_moved_file, const std::string& new_path, RecentlyWritten* own_writes,
                                    std::string& buffer) {
  if (!is_absolute_path(file)) return std::nullopt;
  // The moved file's links are all rewritten from its new folder, apart.
  if (skip_moved_file && same_components(file, new_path)) return std::nullopt;
  auto base_folder = parent_text(file);
  if (!base_folder) return std::nullopt;
  auto opened = open_in_workspace(guard, file);
  if (!opened || !opened->read_into(buffer)) return std::nullopt;
  if (!may_hold_inline_link(buffer) || !is_valid_utf8(buffer)) return std::nullopt;
  auto new_text = rewriter.rewrite(buffer, *base_folder);
  if (!new_text) return std::nullopt;
  return rewritten_file(file, guard.resolve(file).value_or(file), std::move(*new_text), own_writes);
}

std::uint64_t saved_count(std::span<const FileSave> saves, ReplacedContents* replaced) {
  const std::vector<AppStatus> outcomes = save_files(saves, replaced);
  return static_cast<std::uint64_t>(std::count_if(outcomes.begin(), outcomes.end(), [](const AppStatus& outcome) { return outcome.ok(); }));
}

// What a thread's rewritten files may hold in memory while they wait to be saved together.
constexpr std::size_t kWaitingRewrittenBytes = 8 * 1024 * 1024;

// One thread's share of a repair: its guard learns folders as it goes, and its rewritten files
// wait until a batch is full, so that their waits for the disk overlap.
class RepairWorker {
 public:
  RepairWorker(const std::string& folder, const std::string& old_path, const std::string& new_path, bool moved,
               RecentlyWritten* own_writes, bool hold_replaced)
      : guard_(folder),
        rewriter_(guard_, guard_.resolve(old_path).value_or(old_path), new_path),
        new_path_(new_path),
        moved_(moved),
        own_writes_(own_writes),
        hold_replaced_(hold_replaced) {}
  RepairWorker(const RepairWorker&) = delete;
  RepairWorker& operator=(const RepairWorker&) = delete;

  void repair(const std::string& file) {
    auto save = repair_file(guard_, rewriter_, file, moved_, new_path_, own_writes_, buffer_);
    if (!save) return;
    waiting_bytes_ += save->content.size();
    waiting_.push_back(std::move(*save));
    if (waiting_.size() >= kSavesPerBatch || waiting_bytes_ >= kWaitingRewrittenBytes) save_waiting();
  }

  // Saves the files still waiting; answers how many this worker rewrote in all.
  std::uint64_t finish() {
    save_waiting();
    return rewritten_;
  }

  // The old contents of the files this worker replaced, when the repair holds them.
  ReplacedContents& replaced() { return replaced_; }

 private:
  void save_waiting() {
    rewritten_ += saved_count(waiting_, hold_replaced_ ? &replaced_ : nullptr);
    waiting_.clear();
    waiting_bytes_ = 0;
  }

  WorkspaceGuard guard_;
  LinkRewriter rewriter_;
  const std::string& new_path_;
  bool moved_;
  RecentlyWritten* own_writes_;
  bool hold_replaced_;
  std::string buffer_;
  std::vector<FileSave> waiting_;
  ReplacedContents replaced_;
  std::size_t waiting_bytes_ = 0;
  std::uint64_t rewritten_ = 0;
};

}  // namespace

std::uint64_t repair_links(const std::string& folder, const std::string& old_path, const std::string& new_path,
                           const std::vector<std::string>& files, RecentlyWritten* own_writes,
                           ReplacedContents* replaced) {
  const bool moved = moved_to_another_folder(old_path, new_path);
  // Every file is read and most are left as they are: the cores read while others wait for
  // the disk.
  std::atomic<std::uint64_t> rewritten{0};
  std::mutex replaced_lock;
  for_each_run_on_cores(
      files.size(), kFilesPerRun, [&] { return RepairWorker(folder, old_path, new_path, moved, own_writes, replaced != nullptr); },
      [&](RepairWorker& worker, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) worker.repair(files[i]);
      },
      [&](RepairWorker& worker) {
        rewritten += worker.finish();
        if (!replaced) return;
        const std::lock_guard hold(replaced_lock);
        replaced->take(std::move(worker.replaced()));
      });
  WorkspaceGuard guard(folder);
  if (moved && guard.contains(new_path)) {
    if (auto text = read_utf8_file(new_path)) {
      if (auto own = rewrite_own_links(*text, old_path, new_path)) {
        const FileSave save = rewritten_file(new_path, guard.resolve(new_path).value_or(new_path), std::move(*own), own_writes);
        rewritten += saved_count({&save, 1}, replaced);
      }
    }
  }
  return rewritten;
}

}  // namespace tessoly
