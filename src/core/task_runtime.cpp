#include "core/task_runtime.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace tessoly {
namespace {

class ThreadPoolRuntime final : public TaskRuntime {
 public:
  explicit ThreadPoolRuntime(unsigned threads) : pool_(threads) {}
  ~ThreadPoolRuntime() override { pool_.join(); }
  void spawn(std::function<void()> task) override { boost::asio::post(pool_, std::move(task)); }

 private:
  boost::asio::thread_pool pool_;
};

}  // namespace

std::unique_ptr<TaskRuntime> make_thread_pool_runtime(unsigned threads) {
  return std::make_unique<ThreadPoolRuntime>(threads);
}

}  // namespace tessoly
