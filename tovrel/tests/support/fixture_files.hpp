#pragma once

// The committed test documents under fixtures/ (see fixtures/README.md).

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "tovrel/tovrel.hpp"

namespace tovrel::testing {

inline std::string read_fixture(std::string_view name) {
  std::ifstream file(std::string(TOVREL_FIXTURE_DIR) + "/" + std::string(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Under strict mode, so that a warning fails the test as well.
inline ConversionResult convert_fixture(std::string_view name, std::string_view extension) {
  const std::string bytes = read_fixture(name);
  EXPECT_FALSE(bytes.empty()) << name;
  ConversionOptions strict;
  strict.strict = true;
  Result<ConversionResult> result = convert_bytes(byte_view(bytes), extension, strict);
  EXPECT_TRUE(result) << name << ": " << (result ? "" : result.error().display_text());
  return result ? std::move(result).value() : ConversionResult{};
}

inline void expect_contains(const std::string& text, std::string_view piece) {
  EXPECT_NE(text.find(piece), std::string::npos) << "missing: " << piece;
}

}  // namespace tovrel::testing
