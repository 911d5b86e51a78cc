/*
 * Turns RFC 3339 text into UTC milliseconds and reads the system clock in the same unit. The
 * parser walks the text once from left to right: `digits` and `expect` share one position, move it
 * only on success, and the first mismatch ends the parse with nothing. Date and clock ranges are
 * checked after the whole text has matched.
 */
#include "services/gist_cache/gist_time.hpp"

#include <chrono>
#include <cstdint>
#include <optional>

namespace tessoly {
namespace {

// Reads exactly `count` digits at `position`, moving past them.
std::optional<int> digits(std::string_view text, std::size_t& position, std::size_t count) {
  if (position + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t index = 0; index < count; ++index) {
    const char c = text[position + index];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  position += count;
  return value;
}

// Takes one character out of the set `allowed`, so "Tt " accepts any of three separators.
bool expect(std::string_view text, std::size_t& position, std::string_view allowed) {
  if (position >= text.size() || allowed.find(text[position]) == std::string_view::npos) return false;
  ++position;
  return true;
}

std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text) {
  using namespace std::chrono;
  std::size_t at = 0;
  const auto year = digits(text, at, 4);
  if (!year || !expect(text, at, "-")) return std::nullopt;
  const auto month = digits(text, at, 2);
  if (!month || !expect(text, at, "-")) return std::nullopt;
  const auto day = digits(text, at, 2);
  if (!day || !expect(text, at, "Tt ")) return std::nullopt;
  const auto hour = digits(text, at, 2);
  if (!hour || !expect(text, at, ":")) return std::nullopt;
  const auto minute = digits(text, at, 2);
  if (!minute || !expect(text, at, ":")) return std::nullopt;
  const auto second = digits(text, at, 2);
  if (!second) return std::nullopt;

  std::int64_t nanoseconds = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    std::size_t count = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // Digits past the nanosecond are read and dropped.
      if (count < 9) nanoseconds = nanoseconds * 10 + (text[at] - '0');
      ++count;
      ++at;
    }
    if (count == 0) return std::nullopt;
    // Scales the fraction to nanoseconds: ".5" reads 5 with a count of 1, and eight more tens make
    // 500'000'000, which is 500 ms.
    for (std::size_t pad = count; pad < 9; ++pad) nanoseconds *= 10;
  }

  int offset_minutes = 0;
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const int sign = text[at] == '-' ? -1 : 1;
    ++at;
    const auto offset_hours = digits(text, at, 2);
    if (!offset_hours || !expect(text, at, ":")) return std::nullopt;
    const auto offset_mins = digits(text, at, 2);
    if (!offset_mins || *offset_hours > 23 || *offset_mins > 59) return std::nullopt;
    offset_minutes = sign * (*offset_hours * 60 + *offset_mins);
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;

  const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                            std::chrono::day(static_cast<unsigned>(*day))};
  // `ok()` knows month lengths and leap years, so 2023-02-29 is refused; so is a leap second
  // written as 60.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  const auto local = sys_days(date) + hours(*hour) + minutes(*minute) + seconds(*second);
  // The offset is how far local time runs ahead of UTC, hence the subtraction: 13:34:15+02:00 less
  // 120 minutes is 11:34:15Z.
  const auto utc_seconds = (local - minutes(offset_minutes)).time_since_epoch().count();
  return utc_seconds * 1000 + nanoseconds / 1'000'000;
}

}  // namespace

double now_ms() {
  using namespace std::chrono;
  return static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// The epoch itself is 0 as well, so a caller cannot tell it from a failed parse.
double rfc3339_to_ms(std::string_view text) { return static_cast<double>(parse_rfc3339_ms(text).value_or(0)); }

}  // namespace tessoly
