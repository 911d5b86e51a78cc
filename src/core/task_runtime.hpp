#pragma once
// Where the gist commands run: a pool of worker threads. All network requests are made there.
// One stop source for the whole application: stopped when the window closes, it ends every
// wait and aborts every transfer, so the process can exit at once.

#include <functional>
#include <memory>
#include <stop_token>

namespace tessoly {

class TaskRuntime {
 public:
  virtual ~TaskRuntime() = default;
  virtual void spawn(std::function<void()> task) = 0;
  // Work that may wait long (a sign-in waits for the user) runs on a thread of its own
  // rather than holding a pool worker. By default it runs as a task.
  virtual void spawn_thread(std::function<void()> task) { spawn(std::move(task)); }

  std::stop_token stop_token() const { return stop_.get_token(); }
  void request_stop() { stop_.request_stop(); }

 private:
  std::stop_source stop_;
};

// A Boost.Asio thread pool; its own threads are joined when it goes.
std::unique_ptr<TaskRuntime> make_thread_pool_runtime(unsigned threads);

}  // namespace tessoly
