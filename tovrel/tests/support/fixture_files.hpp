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

// Strict mode, so that a warning fails the test as well.
inline ConversionOptions strict_options() {
  ConversionOptions strict;
  strict.strict = true;
  return strict;
}

// The fixture `name` converted as the kind its extension names; a missing fixture or a failed
// conversion fails the test.
inline ConversionResult convert_fixture(std::string_view name, const ConversionOptions& options = strict_options()) {
  const std::string bytes = read_fixture(name);
  EXPECT_FALSE(bytes.empty()) << name;
  Result<ConversionResult> result = convert_bytes(byte_view(bytes), name.substr(name.rfind('.') + 1), options);
  EXPECT_TRUE(result) << name << ": " << (result ? "" : result.error().display_text() + " / " + result.error().cause());
  return result ? std::move(result).value() : ConversionResult{};
}

inline void expect_contains(const std::string& text, std::string_view piece) {
  EXPECT_NE(text.find(piece), std::string::npos) << "missing: " << piece;
}

}  // namespace tovrel::testing
