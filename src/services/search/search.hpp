#pragma once
// Search in files: the lines of the listed workspace files that hold a text, in any case.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessoly {

struct SearchMatch {
  std::string file_path;  // as it was listed
  std::size_t line = 0;   // from 1
  std::string text;       // the line, trimmed and cut to kMaxHitTextBytes
  bool operator==(const SearchMatch&) const = default;
};

// A one-letter query would match nearly every line.
inline constexpr std::size_t kMinQueryBytes = 2;
// Each file is read whole into memory; larger files are not searched.
inline constexpr std::uint64_t kMaxSearchedFileBytes = 5'242'880;
inline constexpr std::size_t kMaxHitTextBytes = 200;
// Enough to browse; a commoner query ends the search early.
inline constexpr std::size_t kMaxSearchHits = 500;

nlohmann::ordered_json to_json(const std::vector<SearchMatch>& matches);

// The lines of `files` that contain `query` when both are lower-cased (full Unicode). Files
// outside `folder`, too large, unreadable or not UTF-8 are skipped; no folder, or a query
// shorter than kMinQueryBytes, finds nothing. The search ends once `max_hits` are found.
std::vector<SearchMatch> search_files(const std::optional<std::string>& folder, const std::vector<std::string>& files,
                                      std::string_view query, std::size_t max_hits = kMaxSearchHits);

}  // namespace tessoly
