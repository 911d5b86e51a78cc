#include "support/eventually.hpp"

#include <thread>

namespace tessoly::testing {

// Often enough that a test ends soon after its event, seldom enough to leave the machine to
// the watcher.
constexpr std::chrono::milliseconds kPollInterval{10};

bool eventually(const std::function<bool()>& holds, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < deadline) {
    if (holds()) return true;
    std::this_thread::sleep_for(kPollInterval);
  }
  return holds();
}

}  // namespace tessoly::testing
