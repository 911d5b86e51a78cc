#pragma once
// Where the gist commands run: a pool of worker threads. All network requests are made there.

#include <functional>
#include <memory>

namespace tessoly {

class TaskRuntime {
 public:
  virtual ~TaskRuntime() = default;
  virtual void spawn(std::function<void()> task) = 0;
};

// A Boost.Asio thread pool.
std::unique_ptr<TaskRuntime> make_thread_pool_runtime(unsigned threads);

}  // namespace tessoly
