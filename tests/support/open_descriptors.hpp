#pragma once
// The descriptors the test process holds, to show what a piece of code keeps open and lets go.

#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace tessoly::testing {

// How many descriptors the process holds on files that have been deleted or replaced since.
inline std::size_t descriptors_of_removed_files() {
  constexpr std::string_view kRemovedMark = " (deleted)";
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code failed;
    const std::string target = std::filesystem::read_symlink(entry.path(), failed).string();
    if (!failed && target.ends_with(kRemovedMark)) ++count;
  }
  return count;
}

}  // namespace tessoly::testing
