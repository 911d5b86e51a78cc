#pragma once

#include <utility>
#include <variant>

#include "veltrane/pdf_error.hpp"

namespace veltrane {

// The answer of an operation that can fail: its value or the PdfError that stopped it.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(PdfError error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const PdfError& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, PdfError> state_;
};

}  // namespace veltrane
