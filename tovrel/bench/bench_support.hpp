#pragma once

// What the benchmark programs share: timed conversions, and running a program (themselves
// included) as a child process, so that the memory spent generating an input is not counted in a
// conversion's peak.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/child_process.hpp"
#include "tovrel/tovrel.hpp"

namespace tovrel::bench {

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline std::string read_file(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct TimedConversions {
  std::vector<double> seconds;  // ascending
  std::size_t markdown_bytes = 0;
  bool succeeded = false;

  double best() const { return seconds.front(); }
  double median() const { return seconds[seconds.size() / 2]; }
};

// Converts the data runs times with the import's options; a failure is printed and ends the runs.
inline TimedConversions time_conversions(const std::string& data, std::string_view extension, int runs) {
  TimedConversions timed;
  for (int attempt = 0; attempt < runs; ++attempt) {
    const auto run_start = std::chrono::steady_clock::now();
    const Result<ConversionResult> result = convert_bytes(byte_view(data), extension, ConversionOptions{});
    timed.seconds.push_back(seconds_since(run_start));
    if (!result) {
      std::fprintf(stderr, "conversion failed: %s\n", result.error().display_text().c_str());
      return timed;
    }
    timed.markdown_bytes = result->markdown.size();
  }
  std::sort(timed.seconds.begin(), timed.seconds.end());
  timed.succeeded = true;
  return timed;
}

}  // namespace tovrel::bench
