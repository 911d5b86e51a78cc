#pragma once
// A value or an error: how every fallible operation of the back end answers.

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tessoly {

template <class E>
struct Failure {
  E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
  return {std::forward<E>(error)};
}

template <class T>
struct is_failure : std::false_type {};
template <class E>
struct is_failure<Failure<E>> : std::true_type {};

template <class T, class E>
class Result;
template <class T>
struct is_result : std::false_type {};
template <class T, class E>
struct is_result<Result<T, E>> : std::true_type {};

template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(T value) : storage_(std::in_place_index<0>, std::move(value)) {}
  // Anything the value can be made from (a string for a JSON value, say).
  template <class U, class = std::enable_if_t<!std::is_same_v<std::decay_t<U>, T> &&
                                              !is_failure<std::decay_t<U>>::value &&
                                              !is_result<std::decay_t<U>>::value &&
                                              std::is_constructible_v<T, U>>>
  Result(U&& value) : storage_(std::in_place_index<0>, T(std::forward<U>(value))) {}
  template <class F, class = std::enable_if_t<std::is_constructible_v<E, F>>>
  Result(Failure<F> failure) : storage_(std::in_place_index<1>, E(std::move(failure.error))) {}

  bool ok() const { return storage_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(storage_); }
  const T& value() const& { return std::get<0>(storage_); }
  T&& value() && { return std::get<0>(std::move(storage_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  E& error() & { return std::get<1>(storage_); }
  const E& error() const& { return std::get<1>(storage_); }
  E&& error() && { return std::get<1>(std::move(storage_)); }

 private:
  std::variant<T, E> storage_;
};

// The failure a failed `result` holds, to answer it as a result of another type.
template <class T, class E>
Failure<E> fail_with(Result<T, E>&& result) {
  return fail(std::move(result).error());
}

// Success without a value.
struct Done {};
inline constexpr Done done{};

template <class E>
using Status = Result<Done, E>;

}  // namespace tessoly
