// Force-included into the PDF library's sources in the fuzz build only. clang (14 to 19) with
// GCC 12's standard library cannot compile qpdf 11's JSON.hh as C++20: a class nested in JSON
// keeps a std::vector<JSON> and has a defaulted virtual destructor, and clang instantiates the
// vector's destructor (constexpr since C++20) there, while JSON is still incomplete. Declaring
// that one destructor as an explicit specialization before the header keeps clang from
// instantiating it early; the definition after the header is the library's own body. GCC builds
// never see this file.
#pragma once

#include <vector>

class JSON;

template <>
constexpr std::vector<JSON>::~vector() noexcept;

#include <qpdf/JSON.hh>

template <>
constexpr std::vector<JSON>::~vector() noexcept {
  std::_Destroy(this->_M_impl._M_start, this->_M_impl._M_finish, _M_get_Tp_allocator());
}
