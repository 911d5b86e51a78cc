#pragma once
// Work over a long list shared among the cores: the list is cut into runs of consecutive
// items, and each thread takes the next run until none is left.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace tessoly {

// Calls `work(state, begin, end)` once for each run [begin, end) of [0, count), at most
// `run_size` long, on up to every core (the calling thread is one of them); answers when all are
// done. Each thread has a state of its own, made by `make_state()` before its first run and
// handed to `finish(state)` after its last. `work` must be safe to call from several threads at
// once.
template <typename MakeState, typename Work, typename Finish>
void for_each_run_on_cores(std::size_t count, std::size_t run_size, const MakeState& make_state, const Work& work,
                           const Finish& finish) {
  const std::size_t runs = (count + run_size - 1) / run_size;
  std::atomic<std::size_t> next_run{0};
  const auto take_runs = [&] {
    auto state = make_state();
    for (std::size_t run = next_run++; run < runs; run = next_run++) {
      const std::size_t begin = run * run_size;
      work(state, begin, std::min(begin + run_size, count));
    }
    finish(state);
  };
  std::vector<std::thread> helpers;
  const std::size_t threads = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), runs);
  try {
    for (std::size_t i = 1; i < threads; ++i) helpers.emplace_back(take_runs);
  } catch (const std::system_error&) {
    // Fewer helpers; this thread takes the runs they would have.
  }
  take_runs();
  for (std::thread& helper : helpers) helper.join();
}

// The same without a state of each thread's own: `work(begin, end)` for each run.
template <typename Work>
void for_each_run_on_cores(std::size_t count, std::size_t run_size, const Work& work) {
  struct NoState {};
  for_each_run_on_cores(
      count, run_size, [] { return NoState{}; },
      [&](NoState&, std::size_t begin, std::size_t end) { work(begin, end); }, [](NoState&) {});
}

}  // namespace tessoly
