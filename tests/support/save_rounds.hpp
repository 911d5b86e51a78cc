#pragma once
// The contents the kill-during-save writer saves, one per round: distinct, 1 to 5 MB, and
// recognisable from their first line so that a check can rebuild the whole of what was due.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace tessoly::testing {

inline constexpr std::size_t kSmallestRound = 1u << 20;
inline constexpr std::size_t kRoundSizeSpread = 4u << 20;

inline std::uint64_t mix_round(std::uint64_t value) {
  value += 0x9e3779b97f4a7c15ULL;
  value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
  value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
  return value ^ (value >> 31);
}

// "round N\n" and then letters drawn from N, so two rounds differ all along.
inline std::string round_content(std::uint64_t round) {
  std::string content = fmt::format("round {}\n", round);
  const std::size_t size = kSmallestRound + mix_round(round) % kRoundSizeSpread;
  content.reserve(size);
  std::uint64_t state = round;
  while (content.size() < size) {
    state = mix_round(state);
    for (int shift = 0; shift < 64 && content.size() < size; shift += 8) {
      content.push_back(static_cast<char>('a' + ((state >> shift) & 0xff) % 26));
    }
  }
  return content;
}

// The round a content names in its first line.
inline std::optional<std::uint64_t> round_of(std::string_view content) {
  std::uint64_t round = 0;
  if (std::sscanf(std::string(content.substr(0, 32)).c_str(), "round %lu\n", &round) != 1) return std::nullopt;
  return round;
}

}  // namespace tessoly::testing
