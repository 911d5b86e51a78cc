#pragma once

// Runs a benchmark step as a process of its own, so that its time and peak memory are its own.

#include <string>
#include <vector>

namespace tovrel::bench {

struct ChildRun {
  int status = -1;  // as waitpid reports it
  double seconds = 0;
  long peak_kib = 0;

  bool succeeded() const;
};

// Looks the program up on PATH; with quiet, its output goes to /dev/null.
ChildRun run_child(std::vector<std::string> arguments, bool quiet);

}  // namespace tovrel::bench
