/*
 * Checks the RFC 3339 reader against a table of texts, and the clock reading against the system
 * clock itself.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "services/gist_cache/gist_time.hpp"

namespace tessoly {
namespace {

TEST(Rfc3339ToMs, ReadsOffsetsAndFractionsAndGivesZeroForAnythingElse) {
  struct Case {
    std::string text;
    double expected;
  };
  // Five rows write one instant in different ways: 13:34:15 at +02:00 and 06:04:15 at -05:30 are
  // both 11:34:15 UTC. The ten-digit fraction must be cut to 999 ms, not rounded up to the next
  // second, and the row before 1970 must come out negative.
  const std::vector<Case> cases = {
      {"1970-01-01T00:00:00Z", 0.0},
      {"2011-06-20T11:34:15Z", 1308569655000.0},
      {"2011-06-20t11:34:15z", 1308569655000.0},
      {"2011-06-20 11:34:15Z", 1308569655000.0},
      {"2011-06-20T13:34:15+02:00", 1308569655000.0},
      {"2011-06-20T06:04:15-05:30", 1308569655000.0},
      {"2011-06-20T11:34:15.5Z", 1308569655500.0},
      {"2011-06-20T11:34:15.123456789Z", 1308569655123.0},
      {"2011-06-20T11:34:15.9999999999Z", 1308569655999.0},
      {"2024-02-29T00:00:00Z", 1709164800000.0},
      {"1969-12-31T23:59:59Z", -1000.0},
      {"", 0.0},
      {"garbage", 0.0},
      {"2011-06-20", 0.0},
      {"2011-06-20T11:34:15", 0.0},
      {"2011-06-20T11:34:15.Z", 0.0},
      {"2011-06-20T11:34:15+0200", 0.0},
      {"2011-06-20T11:34:15Z ", 0.0},
      {"2023-02-29T00:00:00Z", 0.0},
      {"2011-13-01T00:00:00Z", 0.0},
      {"2011-06-20T24:00:00Z", 0.0},
      {"2011-06-20T11:60:00Z", 0.0},
      {"2011-06-20T11:34:15+24:00", 0.0},
  };
  for (const auto& test : cases) EXPECT_EQ(rfc3339_to_ms(test.text), test.expected) << "'" << test.text << "'";
}

TEST(NowMs, IsTheSystemClockInWholeMilliseconds) {
  const double before = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::system_clock::now().time_since_epoch())
                                                .count());
  const double now = now_ms();
  EXPECT_EQ(now, std::floor(now));
  EXPECT_GE(now, before);
  // The minute leaves room for a slow machine. A result in seconds would already fail the lower
  // bound above.
  EXPECT_LT(now - before, 60'000.0);
}

}  // namespace
}  // namespace tessoly
