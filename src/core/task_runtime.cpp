/*
 * Runs tasks on a fixed number of pool workers, and work that may wait long on a thread made for
 * it. Destruction requests the stop first and then joins both kinds, so a task that ignores the
 * stop token holds it up.
 */
#include "core/task_runtime.hpp"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace tessoly {
namespace {

class ThreadPoolRuntime final : public TaskRuntime {
 public:
  explicit ThreadPoolRuntime(unsigned threads) : pool_(threads) {}
  ~ThreadPoolRuntime() override {
    // Anything still waiting ends now instead of holding the process.
    request_stop();
    std::vector<OwnThread> own;
    {
      std::lock_guard lock(mutex_);
      own.swap(threads_);
    }
    for (auto& entry : own) entry.thread.join();
    // Tasks still queued are run, not dropped, before this returns; they find the stop already
    // requested.
    pool_.join();
  }

  void spawn(std::function<void()> task) override { boost::asio::post(pool_, std::move(task)); }

  void spawn_thread(std::function<void()> task) override {
    // Shared by the thread and its list entry, so it outlives whichever goes first.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::vector<OwnThread> ended;
    {
      std::lock_guard lock(mutex_);
      // Running entries go first: of running, ended, running, only the last place leaves the list.
      // Its flag was set after its task, so the join below is brief.
      const auto ended_from = std::partition(threads_.begin(), threads_.end(),
                                             [](const OwnThread& entry) { return !*entry.finished; });
      std::move(ended_from, threads_.end(), std::back_inserter(ended));
      threads_.erase(ended_from, threads_.end());
      threads_.push_back({std::thread([task = std::move(task), finished] {
                            task();
                            *finished = true;
                          }),
                          finished});
    }
    for (auto& entry : ended) entry.thread.join();
  }

 private:
  struct OwnThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };

  boost::asio::thread_pool pool_;
  std::mutex mutex_;
  std::vector<OwnThread> threads_;  // joined once they have ended, at the next spawn or at the end
};

}  // namespace

std::unique_ptr<TaskRuntime> make_thread_pool_runtime(unsigned threads) {
  return std::make_unique<ThreadPoolRuntime>(threads);
}

}  // namespace tessoly
