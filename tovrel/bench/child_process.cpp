/*
 * Starts a program with posix_spawnp, waits for it, and hands back its status, peak memory and
 * elapsed time in a ChildRun. One that could not be started keeps status -1, which the success
 * check rejects because it does not decode as a normal exit.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace tovrel::bench {

bool ChildRun::succeeded() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

ChildRun run_child(std::vector<std::string> arguments, bool quiet) {
  std::vector<char*> argv;
  // argv borrows each string's buffer, so arguments must outlive the spawn.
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
    rusage usage{};
    wait4(pid, &child.status, 0, &usage);
    child.peak_kib = usage.ru_maxrss;
  }
  child.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

}  // namespace tovrel::bench
