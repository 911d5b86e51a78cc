#pragma once

// The committed test documents under fixtures/ (see fixtures/README.md).

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// What a converted document must show; a part left empty is not checked.
struct ExpectedConversion {
  std::optional<std::string_view> title;
  std::optional<std::string_view> markdown;  // the whole Markdown
  std::string_view starts_with;              // the Markdown's start
  std::string_view ends_with;                // the Markdown's end
  std::vector<std::string_view> pieces;      // each stands somewhere in the Markdown
  std::vector<std::string_view> absent;      // none stands anywhere in the Markdown
  std::vector<std::string_view> plain_pieces;
  std::vector<std::string_view> plain_absent;
  bool no_warnings = false;
};

inline void expect_converted(const ConversionResult& result, const ExpectedConversion& expected) {
  if (expected.title) {
    EXPECT_EQ(result.title, std::string(*expected.title));
  }
  if (expected.markdown) {
    EXPECT_EQ(result.markdown, *expected.markdown);
  }
  if (!expected.starts_with.empty()) {
    EXPECT_TRUE(result.markdown.starts_with(expected.starts_with))
        << "starts with: " << result.markdown.substr(0, expected.starts_with.size());
  }
  if (!expected.ends_with.empty()) {
    const std::size_t tail = std::min(expected.ends_with.size(), result.markdown.size());
    EXPECT_TRUE(result.markdown.ends_with(expected.ends_with)) << "ends with: " << result.markdown.substr(result.markdown.size() - tail);
  }
  for (std::string_view piece : expected.pieces) expect_contains(result.markdown, piece);
  for (std::string_view piece : expected.absent) EXPECT_EQ(result.markdown.find(piece), std::string::npos) << piece;
  for (std::string_view piece : expected.plain_pieces) expect_contains(result.plain_text, piece);
  for (std::string_view piece : expected.plain_absent) {
    EXPECT_EQ(result.plain_text.find(piece), std::string::npos) << piece;
  }
  if (expected.no_warnings) {
    EXPECT_TRUE(result.warnings.empty());
  }
}

}  // namespace tovrel::testing
