#pragma once

// What the benchmark programs share: timed conversions, and running a program (themselves
// included) as a child process, so that the memory spent generating an input is not counted in a
// conversion's peak.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tovrel/tovrel.hpp"

extern char** environ;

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

struct ChildRun {
  int status = -1;
  double seconds = 0;

  bool succeeded() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// Runs the program found on PATH (or by its path) and waits for it; quiet sends its output away.
inline ChildRun run_child(std::vector<std::string> arguments, bool quiet) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  ChildRun child;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    waitpid(pid, &child.status, 0);
  }
  child.seconds = seconds_since(start);
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

}  // namespace tovrel::bench
