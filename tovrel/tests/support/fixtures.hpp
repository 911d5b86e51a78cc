#pragma once

// The committed documents under fixtures/ (see fixtures/README.md).

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace tovrel::testing {

// The file's bytes; empty when it cannot be read.
inline std::string read_fixture(std::string_view name) {
  std::ifstream file(std::string(TOVREL_FIXTURE_DIR) + "/" + std::string(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace tovrel::testing
