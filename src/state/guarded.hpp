#pragma once
// One value behind its own mutex. Callers copy the value out or replace it whole and the lock
// is released at once, so no code path ever holds two of these locks.

#include <mutex>
#include <utility>

namespace tessoly {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  void set(T value) {
    [[maybe_unused]] T old;
    {
      std::lock_guard lock(mutex_);
      old = std::exchange(value_, std::move(value));
    }
    // The old value is destroyed after the lock is released: a dropped watcher joins its
    // thread in its destructor and must not do so under the lock.
  }

  T exchange(T value) {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::move(value));
  }

  // Runs `work` on the value under the lock. Keep `work` short; it must not take another
  // field's lock.
  template <class F>
  decltype(auto) with(F&& work) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(work)(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace tessoly
