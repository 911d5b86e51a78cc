// Prints, for each file given, the median time of converting it in this process with the import's
// options, as "seconds<TAB>path" (or "failed<TAB>path"): the time the editor, which converts in
// its own process, spends on it, without a program's start.
//
//   tovrel_conversion_times FILE...

#include <cstdio>
#include <string>
#include <string_view>

#include "bench/bench_support.hpp"

namespace {

constexpr int RUNS = 5;

std::string_view extension_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

}  // namespace

int main(int argc, char** argv) {
  for (int index = 1; index < argc; ++index) {
    const std::string data = tovrel::bench::read_file(argv[index]);
    const tovrel::bench::TimedConversions timed =
        tovrel::bench::time_conversions(data, extension_of(argv[index]), RUNS);
    if (timed.succeeded) {
      std::printf("%.6f\t%s\n", timed.median(), argv[index]);
    } else {
      std::printf("failed\t%s\n", argv[index]);
    }
  }
  return 0;
}
