/*
 * Turns a cell's typed value into the text shown for it. A number is first offered to
 * format_number_as together with the cell's format code; when that gives nothing, and for the
 * other kinds of value, a visitor picks the plain form. Date serials go through a count of
 * milliseconds to a calendar date, and fall back to the bare number when no date can be made. Only
 * error cells touch the caller's warning list; nothing is kept between calls.
 */
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "converter/messages.hpp"
#include "tovrel/office.hpp"

namespace tovrel {

namespace {

constexpr std::int64_t MILLISECONDS_PER_DAY = 86'400'000;
constexpr std::int64_t MILLISECONDS_PER_SECOND = 1'000;
// Serial 0 of the 1904 system is serial 1462 of the 1900 system.
constexpr double DAYS_FROM_1900_TO_1904 = 1462;
// The 1900 system counts a 29 February 1900 that never was: serials below it start a day later.
constexpr double FIRST_SERIAL_AFTER_FALSE_LEAP_DAY = 60;
// Large enough for the fixed form of any double (the smallest subnormal needs about 330 digits).
constexpr std::size_t NUMBER_BUFFER_BYTES = 512;
// Spreadsheet programs keep and show 15 significant digits: the 16th and 17th of a stored double
// are noise of its binary form (35.599999999999994 is the 35.6 that was typed).
constexpr int SIGNIFICANT_DIGITS = 15;

struct ErrorText {
  CellErrorKind kind;
  std::string_view text;
};

constexpr ErrorText ERROR_TEXTS[] = {
    {CellErrorKind::DivisionByZero, "#DIV/0!"}, {CellErrorKind::NotAvailable, "#N/A"},
    {CellErrorKind::Name, "#NAME?"},            {CellErrorKind::Null, "#NULL!"},
    {CellErrorKind::Number, "#NUM!"},           {CellErrorKind::Reference, "#REF!"},
    {CellErrorKind::Value, "#VALUE!"},          {CellErrorKind::Data, "#DATA!"},
};

// A negative precision asks for the shortest digits that read back as the same double, any other
// for exactly that many decimals. The fixed form has no exponent. to_chars writes no terminating
// zero, so the length comes from written.ptr.
std::string to_chars_text(double value, int precision) {
  char buffer[NUMBER_BUFFER_BYTES];
  const std::to_chars_result written =
      precision < 0 ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                    : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
  return std::string(buffer, written.ptr);
}

// Also the fallback of format_date_time for a serial that gives no date, so it has to cope with
// infinities and whole numbers too.
std::string shortest_non_integral(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return to_chars_text(value, -1);
}

// Converting a double outside the range of int64 is undefined behaviour, so the value is saturated
// before the cast; NaN counts as 0. The lower test is strict because -2^63 itself still fits.
std::int64_t clamped_milliseconds(double days) {
  if (std::isnan(days)) return 0;
  const double milliseconds = std::round(days * static_cast<double>(MILLISECONDS_PER_DAY));
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  constexpr double limit = 9'223'372'036'854'775'808.0;
  if (milliseconds >= limit) return std::numeric_limits<std::int64_t>::max();
  if (milliseconds < -limit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(milliseconds);
}

// Rounds towards negative infinity for a positive divisor, where plain division rounds towards
// zero. One millisecond before the epoch, -1 / 86400000 gives 0 with a remainder, so the result is
// day -1 and the time of day stays positive at 86399999.
std::int64_t floor_divide(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

}  // namespace

// A kind with no row in ERROR_TEXTS is shown with the text the error itself carries.
std::string cell_error_text(const CellError& error) {
  for (const ErrorText& entry : ERROR_TEXTS) {
    if (entry.kind == error.kind) return std::string(entry.text);
  }
  return error.text;
}

// Takes a zero-based index: 0 gives A, 25 gives Z. For 26, remaining starts at 27, drops to 26 and
// yields A, then 26 / 26 leaves 1, which yields the second A: AA. The sum is made in 64 bits
// because the largest 32-bit index plus one would wrap to 0 and give no letters.
std::string column_letters(std::uint32_t column_index) {
  std::string letters;
  std::uint64_t remaining = std::uint64_t{column_index} + 1;  // bijective base 26
  while (remaining > 0) {
    --remaining;
    letters.insert(letters.begin(), static_cast<char>('A' + remaining % 26));
    remaining /= 26;
  }
  return letters;
}

// The column counts from zero but the row is written as given: column 1 and row 3 of Data give
// Data!B3.
std::string cell_reference(std::string_view sheet, std::uint32_t column_index, std::uint64_t row_number) {
  return std::string(sheet) + "!" + column_letters(column_index) + std::to_string(row_number);
}

// Whole numbers skip the rounding and keep all their digits, so 12345678901234568 is not cut to 15
// of them.
std::string format_number(double value) {
  if (std::isfinite(value) && value == std::trunc(value)) return to_chars_text(value, 0);
  if (!std::isfinite(value)) return shortest_non_integral(value);
  char rounded[NUMBER_BUFFER_BYTES];
  // The rounded text may have an exponent, such as 1e-07, so it is read back as a double and
  // printed again in fixed form. Rounding can also make the value whole: 2.9999999999999996
  // becomes 3.
  std::snprintf(rounded, sizeof rounded, "%.*g", SIGNIFICANT_DIGITS, value);
  const double kept = std::strtod(rounded, nullptr);
  if (kept == std::trunc(kept)) return to_chars_text(kept, 0);
  return shortest_non_integral(kept);
}

// Serial 45000.25 gives 2023-03-15 06:00:00. Serial 1 is moved to 2, which counted from 1899-12-30
// is 1900-01-01; serial 61 needs no move and is 1900-03-01. The 1904 offset is added first, so the
// test for the move sees a serial of the 1900 system.
std::string format_date_time(double serial, bool date1904) {
  double day_serial = date1904 ? serial + DAYS_FROM_1900_TO_1904 : serial;
  if (day_serial < FIRST_SERIAL_AFTER_FALSE_LEAP_DAY) day_serial += 1;
  const std::int64_t milliseconds = clamped_milliseconds(day_serial);
  // Must come before the split into days: rounding this minimum down to a whole day and
  // multiplying back would overflow int64.
  if (milliseconds == std::numeric_limits<std::int64_t>::min()) return shortest_non_integral(serial);

  using namespace std::chrono;
  const std::int64_t day_count = floor_divide(milliseconds, MILLISECONDS_PER_DAY);
  const std::int64_t time_of_day = milliseconds - day_count * MILLISECONDS_PER_DAY;
  const sys_days epoch = sys_days(year{1899} / December / 30);
  // Beyond the calendar's years the moment is not representable; the bound is checked on the day
  // count before it is added, so the addition cannot overflow.
  constexpr std::int64_t max_days = 12'000'000;
  if (day_count > max_days || day_count < -max_days) return shortest_non_integral(serial);
  const year_month_day date(epoch + days(day_count));
  if (!date.ok()) return shortest_non_integral(serial);

  // Parts of a second are cut off, not rounded; the serial was already rounded to the millisecond,
  // which absorbs the small errors of its binary fraction.
  const std::int64_t seconds_of_day = time_of_day / MILLISECONDS_PER_SECOND;
  const int hour = static_cast<int>(seconds_of_day / 3600);
  const int minute = static_cast<int>(seconds_of_day / 60 % 60);
  const int second = static_cast<int>(seconds_of_day % 60);
  char buffer[64];
  const int year_number = static_cast<int>(date.year());
  const unsigned month_number = static_cast<unsigned>(date.month());
  const unsigned day_number = static_cast<unsigned>(date.day());
  // A moment less than a second after midnight also prints as a date alone.
  if (hour == 0 && minute == 0 && second == 0) {
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", year_number, month_number, day_number);
  } else {
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02d:%02d:%02d", year_number, month_number,
                  day_number, hour, minute, second);
  }
  return buffer;
}

// The format code matters only for the two number types; dates, texts, flags and errors go
// straight to the overload below. An integer is formatted as a double, exact up to 2^53, but the
// fallback prints the original integer.
std::string format_cell(const CellValue& value, std::string_view format_code, std::string_view reference,
                        std::vector<ConversionWarning>& warnings) {
  if (const double* number = std::get_if<double>(&value)) {
    if (std::optional<std::string> shown = format_number_as(*number, format_code)) return *shown;
  } else if (const std::int64_t* integer = std::get_if<std::int64_t>(&value)) {
    if (std::optional<std::string> shown = format_number_as(static_cast<double>(*integer), format_code)) return *shown;
  }
  return format_cell(value, reference, warnings);
}

// std::visit needs a call operator for every alternative of CellValue. An empty cell gives an
// empty string.
std::string format_cell(const CellValue& value, std::string_view reference,
                        std::vector<ConversionWarning>& warnings) {
  struct Formatter {
    std::string_view reference;
    std::vector<ConversionWarning>& warnings;

    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(std::int64_t number) const { return std::to_string(number); }
    std::string operator()(double number) const { return format_number(number); }
    std::string operator()(const std::string& text) const { return text; }
    std::string operator()(bool flag) const { return flag ? "TRUE" : "FALSE"; }
    std::string operator()(const CellDateTime& date) const {
      return format_date_time(date.serial, date.date1904);
    }
    std::string operator()(const CellIsoDateTime& date) const { return date.text; }
    std::string operator()(const CellIsoDuration& duration) const { return duration.text; }
    std::string operator()(const CellError& error) const {
      // The same text goes into the warning and into the cell, so a reader can match the two.
      std::string text = cell_error_text(error);
      warnings.push_back({WarningCode::MalformedSegment, messages::cell_contains_error(text),
                          std::string(reference)});
      return text;
    }
  };
  return std::visit(Formatter{reference, warnings}, value);
}

}  // namespace tovrel
