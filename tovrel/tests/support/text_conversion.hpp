#pragma once

// Converting small texts through the front door, for the tests of the text converters.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tovrel/tovrel.hpp"

namespace tovrel::testing {

inline Result<ConversionResult> convert(std::string_view data, std::string_view extension) {
  return convert_bytes(byte_view(data), extension, ConversionOptions{});
}

// The result of a conversion expected to succeed.
inline ConversionResult converted(std::string_view data, std::string_view extension) {
  Result<ConversionResult> result = convert(data, extension);
  EXPECT_TRUE(result) << data << ": " << (result ? "" : result.error().display_text());
  return result ? std::move(result).value() : ConversionResult{};
}

inline void expect_failure(std::string_view data, std::string_view extension,
                           std::string_view prefix) {
  const Result<ConversionResult> result = convert(data, extension);
  ASSERT_FALSE(result) << data;
  EXPECT_TRUE(result.error().display_text().starts_with(prefix))
      << data << ": " << result.error().display_text();
}

}  // namespace tovrel::testing
