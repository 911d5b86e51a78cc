#include "services/search/search.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>

#include "core/parallel_runs.hpp"
#include "services/file_system/file_io.hpp"
#include "services/file_system/utf8_text.hpp"
#include "services/file_system/workspace_guard.hpp"

namespace tessoly {
namespace {

// Below this many files one thread searches them all; above, every core shares the work.
constexpr std::size_t kParallelSearchFrom = 64;
constexpr std::size_t kFilesPerRun = 32;

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes the character that starts at `at` (valid UTF-8 assumed) and its length.
char32_t decode_at(std::string_view text, std::size_t at, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t value = lead & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length && at + i < text.size(); ++i) {
    value = (value << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  }
  return value;
}

// The White_Space property of Unicode.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length;
    if (!is_white_space(decode_at(text, begin, length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    std::size_t length;
    if (!is_white_space(decode_at(text, start, length))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

// The longest prefix of at most `limit` bytes that ends on a character boundary.
std::string_view cut_at_boundary(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t cut = limit;
  while (cut > 0 && is_continuation(static_cast<unsigned char>(text[cut]))) --cut;
  return text.substr(0, cut);
}

// A line's end without its line feed, and without one carriage return just before it.
std::size_t content_end(std::string_view text, std::size_t line_begin, std::size_t line_feed) {
  if (line_feed < text.size() && line_feed > line_begin && text[line_feed - 1] == '\r') return line_feed - 1;
  return line_feed;
}

std::size_t next_line_feed(std::string_view text, std::size_t from) {
  const void* found = std::memchr(text.data() + from, '\n', text.size() - from);
  return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : text.size();
}

constexpr std::array<unsigned char, 256> make_ascii_fold() {
  std::array<unsigned char, 256> fold{};
  for (std::size_t b = 0; b < 256; ++b) fold[b] = static_cast<unsigned char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
  return fold;
}
constexpr auto kAsciiFold = make_ascii_fold();

// How common a byte is in prose, roughly (0 the commonest): letters by their frequency in
// English, the blank and line feed commoner still, other bytes in between.
int commonness(unsigned char byte) {
  constexpr std::string_view kByFrequency = " \netaoinsrhldcumfpgwybvkxjqz";
  const std::size_t rank = kByFrequency.find(static_cast<char>(kAsciiFold[byte]));
  return rank == std::string_view::npos ? 20 : static_cast<int>(rank);
}

// The needle as the vector loop tests it: its bytes, and the offsets and values of its two
// rarest, each with the bit that folds a capital ASCII letter when it is one (0x20).
struct FoldedNeedle {
  std::string_view bytes;
  std::size_t rarest, second;
  unsigned char rarest_value, second_value, rarest_fold, second_fold;
};

bool matches_at(const FoldedNeedle& needle, const unsigned char* text) {
  for (std::size_t i = 0; i < needle.bytes.size(); ++i) {
    if (kAsciiFold[text[i]] != static_cast<unsigned char>(needle.bytes[i])) return false;
  }
  return true;
}

// Where processors have them, 32-byte vectors take the loop in half the steps; elsewhere the
// compiler splits each into two of 16 bytes. The loader picks the copy once.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define TESSOLY_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define TESSOLY_WIDE_VECTORS
#endif

// The first occurrence of the needle in text[from, size) as ASCII letters fold, or npos.
TESSOLY_WIDE_VECTORS
std::size_t find_folded(const FoldedNeedle& needle, const unsigned char* data, std::size_t size, std::size_t from) {
  constexpr std::size_t kLanes = 32;
  using Bytes = unsigned char __attribute__((vector_size(kLanes)));
  const std::size_t m = needle.bytes.size();
  if (m > size) return std::string_view::npos;
  const std::size_t end = size - m + 1;  // one past the last possible start
  std::size_t at = from;
  const Bytes rarest = Bytes{} + needle.rarest_value, second = Bytes{} + needle.second_value;
  const Bytes rarest_fold = Bytes{} + needle.rarest_fold, second_fold = Bytes{} + needle.second_fold;
  for (; at + kLanes <= end; at += kLanes) {
    Bytes one, two;
    std::memcpy(&one, data + at + needle.rarest, kLanes);
    std::memcpy(&two, data + at + needle.second, kLanes);
    const auto hits = ((one | rarest_fold) == rarest) & ((two | second_fold) == second);  // lanes 0xFF or 0
    // Read as four words in the vector's own registers: most steps find no candidate at all.
    using Words = std::uint64_t __attribute__((vector_size(kLanes)));
    const Words words = reinterpret_cast<Words>(hits);
    if ((words[0] | words[1] | words[2] | words[3]) == 0) continue;
    for (std::size_t word = 0; word < kLanes / 8; ++word) {
      for (std::uint64_t lanes = words[word]; lanes != 0;) {
        const int lane = __builtin_ctzll(lanes) / 8;
        const std::size_t candidate = at + word * 8 + static_cast<std::size_t>(lane);
        if (matches_at(needle, data + candidate)) return candidate;
        lanes &= ~(std::uint64_t{0xFF} << (lane * 8));
      }
    }
  }
  for (; at < end; ++at) {
    if (matches_at(needle, data + at)) return at;
  }
  return std::string_view::npos;
}

// Finds a lower-cased needle in a text whose ASCII letters are folded as they are read (on a
// lower-cased text the folding changes nothing). A vector of positions is tested at once for
// the needle's two rarest bytes, so few candidates are compared in full.
class FoldedSearcher {
 public:
  explicit FoldedSearcher(std::string needle) : needle_(std::move(needle)) {
    std::size_t rarest = 0, second = 0;
    for (std::size_t i = 1; i < needle_.size(); ++i) {
      const int rarity = commonness(byte(i));
      if (rarity > commonness(byte(rarest))) {
        second = rarest;
        rarest = i;
      } else if (second == rarest || rarity > commonness(byte(second))) {
        second = i;
      }
    }
    key_ = {needle_, rarest, second, byte(rarest), byte(second), fold_mask(byte(rarest)), fold_mask(byte(second))};
  }
  FoldedSearcher(const FoldedSearcher&) = delete;
  FoldedSearcher& operator=(const FoldedSearcher&) = delete;

  std::size_t size() const { return needle_.size(); }

  // The first occurrence at or after `from`, or npos.
  std::size_t find(std::string_view text, std::size_t from) const {
    return find_folded(key_, reinterpret_cast<const unsigned char*>(text.data()), text.size(), from);
  }

 private:
  static unsigned char fold_mask(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ? 0x20 : 0x00; }
  unsigned char byte(std::size_t i) const { return static_cast<unsigned char>(needle_[i]); }

  std::string needle_;
  FoldedNeedle key_;  // of needle_
};

// The run of ASCII bytes in `needle` whose rarest byte is rarest (the longer of two alike), so
// that few lines hold it; empty when the needle has none.
std::string_view rarest_ascii_run(std::string_view needle) {
  const auto score = [](std::string_view run) {
    int rarest = -1;
    for (char c : run) rarest = std::max(rarest, commonness(static_cast<unsigned char>(c)));
    return std::pair(rarest, run.size());
  };
  std::string_view best;
  for (std::size_t at = 0; at < needle.size();) {
    std::size_t end = at;
    while (end < needle.size() && static_cast<unsigned char>(needle[end]) < 0x80) ++end;
    const std::string_view run = needle.substr(at, end - at);
    if (!run.empty() && (best.empty() || score(run) > score(best))) best = run;
    at = end + 1;
  }
  return best;
}

// The number of line feeds in text[begin, end), eight bytes at a time.
std::size_t count_line_feeds(const char* begin, const char* end) {
  constexpr std::uint64_t kLineFeeds = 0x0A0A0A0A0A0A0A0AULL;
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  std::size_t count = 0;
  for (; begin + 8 <= end; begin += 8) {
    std::uint64_t word;
    std::memcpy(&word, begin, 8);
    word ^= kLineFeeds;  // a line feed becomes a zero byte
    // The high bit of every byte that is zero, and of no other; the multiplication adds
    // them up in the top byte.
    const std::uint64_t zero_bytes = ~(((word & kLow7) + kLow7) | word | kLow7);
    count += static_cast<std::size_t>(((zero_bytes >> 7) * 0x0101010101010101ULL) >> 56);
  }
  for (; begin < end; ++begin) count += *begin == '\n';
  return count;
}

// Where the search stands in one text: the start and number of the current line.
struct LineCursor {
  std::string_view text;
  std::size_t begin = 0;
  std::size_t number = 1;

  // Moves to the line that holds `at`; answers how many lines it passed.
  std::size_t move_to(std::size_t at) {
    const char* from = text.data() + begin;
    const std::size_t passed = count_line_feeds(from, text.data() + at);
    if (passed > 0) {
      const void* last = memrchr(from, '\n', at - begin);
      begin = static_cast<std::size_t>(static_cast<const char*>(last) - text.data()) + 1;
      number += passed;
    }
    return passed;
  }

  void skip_lines(std::size_t count) {
    for (; count > 0; --count) begin = next_line_feed(text, begin) + 1;
  }

  std::size_t line_end() const { return content_end(text, begin, next_line_feed(text, begin)); }
};

// Lower-casing turns each ASCII letter into its small letter and every other character into
// bytes that are not ASCII, save two: the Kelvin sign becomes "k", and "İ" an "i" followed by a
// combining dot. So in a text that holds neither (or a needle without "k" and "i"), a line whose
// lowered form holds the needle holds each ASCII run of the needle in the original, in some
// case. An ASCII needle is then found by folding ASCII letters alone; another is looked for
// only in the lines that hold its rarest ASCII run, each lowered on its own (lowering looks no
// further than the line's own characters). Any other text is lowered whole.
class FileSearch {
 public:
  FileSearch(const std::string& needle, std::size_t max_hits)
      : needle_(needle),
        ascii_(is_ascii(needle)),
        run_(rarest_ascii_run(needle)),
        run_searcher_(std::string(run_.empty() ? needle_ : run_)),
        whole_searcher_(needle),
        max_hits_(max_hits) {}

  // Text that is not UTF-8 gives no hits; whether it is needs checking only once something
  // was found, which most files of a rare word's search are spared.
  void search(const std::string& path, std::string_view original, std::vector<SearchMatch>& hits) const {
    const std::size_t before = hits.size();
    search_text(path, original, hits);
    if (hits.size() > before && !is_valid_utf8(original)) {
      hits.erase(hits.begin() + static_cast<std::ptrdiff_t>(before), hits.end());
    }
  }

 private:
  void search_text(const std::string& path, std::string_view original, std::vector<SearchMatch>& hits) const {
    if (lowering_turns_into_run(original)) {
      // Lower-casing keeps every line feed, so the lowered text has the same lines as the
      // original: hits are found in the lowered text and their lines taken from the original.
      const std::string lowered = lower_case(original);
      search_in(path, lowered, original, hits);
    } else if (ascii_) {
      search_in(path, original, original, hits);
    } else {
      search_lines_with_run(path, original, hits);
    }
  }

  // Whether a character that is not ASCII may lower-case into the needle's ASCII run.
  bool lowering_turns_into_run(std::string_view original) const {
    if (run_.empty()) return true;
    return (run_.find('k') != std::string_view::npos && original.find(kKelvinSign) != std::string_view::npos) ||
           (run_.find('i') != std::string_view::npos && original.find(kCapitalIWithDot) != std::string_view::npos);
  }

  void search_in(const std::string& path, std::string_view haystack, std::string_view original,
                 std::vector<SearchMatch>& hits) const {
    const bool same_text = haystack.data() == original.data();
    LineCursor found_line{haystack};
    LineCursor text_line{original};
    for (std::size_t from = 0; from < haystack.size() && hits.size() < max_hits_;) {
      const std::size_t at = whole_searcher_.find(haystack, from);
      if (at == std::string_view::npos) return;
      const std::size_t passed = found_line.move_to(at);
      if (!same_text) text_line.skip_lines(passed);
      const std::size_t found_end = found_line.line_end();
      if (at + whole_searcher_.size() <= found_end) {
        const std::size_t begin = same_text ? found_line.begin : text_line.begin;
        const std::size_t end = same_text ? found_end : text_line.line_end();
        add_hit(path, found_line.number, original.substr(begin, end - begin), hits);
      }
      // One hit per line; a later occurrence in the same line ends later still.
      from = next_line_feed(haystack, found_line.begin) + 1;
    }
  }

  void search_lines_with_run(const std::string& path, std::string_view original, std::vector<SearchMatch>& hits) const {
    LineCursor line{original};
    for (std::size_t from = 0; from < original.size() && hits.size() < max_hits_;) {
      const std::size_t at = run_searcher_.find(original, from);
      if (at == std::string_view::npos) return;
      line.move_to(at);
      const std::string_view content = original.substr(line.begin, line.line_end() - line.begin);
      if (lower_case(content).find(needle_) != std::string::npos) add_hit(path, line.number, content, hits);
      from = next_line_feed(original, line.begin) + 1;
    }
  }

  static void add_hit(const std::string& path, std::size_t line, std::string_view content, std::vector<SearchMatch>& hits) {
    hits.push_back({path, line, std::string(cut_at_boundary(trim_white_space(content), kMaxHitTextBytes))});
  }

  static constexpr std::string_view kKelvinSign = "\u212A";
  static constexpr std::string_view kCapitalIWithDot = "\u0130";

  const std::string& needle_;
  bool ascii_;
  std::string_view run_;  // of needle_
  FoldedSearcher run_searcher_;
  FoldedSearcher whole_searcher_;
  std::size_t max_hits_;
};

// Reads a file inside the workspace into `buffer`, reused from file to file; false when the
// file is skipped.
bool read_searchable(WorkspaceGuard& guard, const std::string& path, std::string& buffer) {
  auto file = open_in_workspace(guard, path);
  if (!file || file->size() > kMaxSearchedFileBytes) return false;
  return file->read_into(buffer).ok();
}

// One thread's part of a search: its guard learns the folders as it goes, and its buffer is
// reused from file to file.
struct SearchWorker {
  explicit SearchWorker(const std::string& folder) : guard(folder) {}
  WorkspaceGuard guard;
  std::string content;
};

// Searches files[begin, end) in order, adding to `hits` until it holds `max_hits`.
void search_range(SearchWorker& worker, const FileSearch& search, const std::vector<std::string>& files,
                  std::size_t begin, std::size_t end, std::size_t max_hits, std::vector<SearchMatch>& hits) {
  for (std::size_t i = begin; i < end && hits.size() < max_hits; ++i) {
    if (read_searchable(worker.guard, files[i], worker.content)) search.search(files[i], worker.content, hits);
  }
}

// A long list is searched in runs of files on every core; the answer is the same as one
// thread's, files in order. Runs are taken in order, and none is started once the runs
// before it hold enough hits.
class ParallelSearch {
 public:
  ParallelSearch(const std::string& folder, const FileSearch& search, const std::vector<std::string>& files,
                 std::size_t max_hits)
      : folder_(folder), search_(search), files_(files), max_hits_(max_hits),
        runs_((files.size() + kFilesPerRun - 1) / kFilesPerRun) {}

  std::vector<SearchMatch> run() {
    for_each_run_on_cores(
        files_.size(), kFilesPerRun, [this] { return SearchWorker(folder_); },
        [this](SearchWorker& worker, std::size_t begin, std::size_t end) { search_run(worker, begin, end); },
        [](SearchWorker&) {});
    std::vector<SearchMatch> hits;
    for (auto& run : runs_) {
      if (!run) break;
      for (SearchMatch& hit : *run) {
        if (hits.size() == max_hits_) return hits;
        hits.push_back(std::move(hit));
      }
    }
    return hits;
  }

 private:
  void search_run(SearchWorker& worker, std::size_t begin, std::size_t end) {
    if (enough_.load()) return;
    std::vector<SearchMatch> hits;
    search_range(worker, search_, files_, begin, end, max_hits_, hits);
    std::lock_guard lock(mutex_);
    runs_[begin / kFilesPerRun] = std::move(hits);
    // The leading runs that are done, and whether they hold enough.
    while (done_runs_ < runs_.size() && runs_[done_runs_]) leading_hits_ += runs_[done_runs_++]->size();
    if (leading_hits_ >= max_hits_) enough_ = true;
  }

  const std::string& folder_;
  const FileSearch& search_;
  const std::vector<std::string>& files_;
  const std::size_t max_hits_;
  std::atomic<bool> enough_{false};
  std::mutex mutex_;
  std::vector<std::optional<std::vector<SearchMatch>>> runs_;  // under mutex_
  std::size_t done_runs_ = 0;                                   // under mutex_
  std::size_t leading_hits_ = 0;                                // under mutex_
};

}  // namespace

nlohmann::ordered_json to_json(const std::vector<SearchMatch>& matches) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const SearchMatch& match : matches) {
    list.push_back({{"filePath", match.file_path}, {"line", match.line}, {"text", match.text}});
  }
  return list;
}

std::vector<SearchMatch> search_files(const std::optional<std::string>& folder, const std::vector<std::string>& files,
                                      std::string_view query, std::size_t max_hits) {
  if (query.size() < kMinQueryBytes || !folder) return {};
  std::string needle = lower_case(query);
  // A line never holds a line feed.
  if (needle.find('\n') != std::string::npos) return {};
  const FileSearch search(needle, max_hits);
  if (files.size() < kParallelSearchFrom) {
    SearchWorker worker(*folder);
    std::vector<SearchMatch> hits;
    search_range(worker, search, files, 0, files.size(), max_hits, hits);
    return hits;
  }
  return ParallelSearch(*folder, search, files, max_hits).run();
}

}  // namespace tessoly
