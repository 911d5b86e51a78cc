#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>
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
// Below this every integer is a double of its own, so rounding there is exact.
constexpr double EXACT_INTEGER_LIMIT = 9'007'199'254'740'992.0;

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

std::string to_chars_text(double value, int precision) {
  char buffer[NUMBER_BUFFER_BYTES];
  const std::to_chars_result written =
      precision < 0 ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                    : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
  return std::string(buffer, written.ptr);
}

std::string shortest_non_integral(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return to_chars_text(value, -1);
}

std::int64_t clamped_milliseconds(double days) {
  if (std::isnan(days)) return 0;
  const double milliseconds = std::round(days * static_cast<double>(MILLISECONDS_PER_DAY));
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  constexpr double limit = 9'223'372'036'854'775'808.0;
  if (milliseconds >= limit) return std::numeric_limits<std::int64_t>::max();
  if (milliseconds < -limit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(milliseconds);
}

std::int64_t floor_divide(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

}  // namespace

std::string cell_error_text(const CellError& error) {
  for (const ErrorText& entry : ERROR_TEXTS) {
    if (entry.kind == error.kind) return std::string(entry.text);
  }
  return error.text;
}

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

std::string cell_reference(std::string_view sheet, std::uint32_t column_index, std::uint64_t row_number) {
  return std::string(sheet) + "!" + column_letters(column_index) + std::to_string(row_number);
}

std::string format_number(double value) {
  if (std::isfinite(value) && value == std::trunc(value)) return to_chars_text(value, 0);
  if (!std::isfinite(value)) return shortest_non_integral(value);
  char rounded[NUMBER_BUFFER_BYTES];
  std::snprintf(rounded, sizeof rounded, "%.*g", SIGNIFICANT_DIGITS, value);
  const double kept = std::strtod(rounded, nullptr);
  if (kept == std::trunc(kept)) return to_chars_text(kept, 0);
  return shortest_non_integral(kept);
}

namespace {

// One section of a number format code, read: what comes before and after the digits, how many
// digits it asks for, and how the number is scaled and grouped.
struct NumberPattern {
  std::string prefix;
  std::string suffix;
  int integer_digits = 0;  // "0"s before the point: the least number of integer digits
  int least_decimals = 0;  // "0"s after the point
  int most_decimals = 0;   // every digit placeholder after the point
  bool grouped = false;    // "#,##0"
  bool percent = false;
  std::optional<int> exponent_digits;
  bool exponent_sign = false;  // "E+" shows "+" for positive exponents
};

// Sections of a code are parted by ";" outside quotes and escapes.
std::vector<std::string_view> format_sections(std::string_view code) {
  std::vector<std::string_view> sections;
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < code.size(); ++pos) {
    if (code[pos] == '"') {
      const std::size_t close = code.find('"', pos + 1);
      pos = close == std::string_view::npos ? code.size() : close;
    } else if (code[pos] == '\\') {
      ++pos;
    } else if (code[pos] == ';') {
      sections.push_back(code.substr(start, pos - start));
      start = pos + 1;
    }
  }
  sections.push_back(code.substr(start));
  return sections;
}

bool is_digit_placeholder(char c) { return c == '0' || c == '#' || c == '?'; }

// Reads one section; none for what this does not show (General, fractions, text, conditions).
std::optional<NumberPattern> read_pattern(std::string_view section) {
  NumberPattern pattern;
  bool seen_digit = false;
  bool after_point = false;
  const auto literal = [&](std::string_view text) { (seen_digit ? pattern.suffix : pattern.prefix) += text; };
  for (std::size_t pos = 0; pos < section.size(); ++pos) {
    const char c = section[pos];
    if (c == '"') {
      const std::size_t close = section.find('"', pos + 1);
      if (close == std::string_view::npos) return std::nullopt;
      literal(section.substr(pos + 1, close - pos - 1));
      pos = close;
    } else if (c == '\\' && pos + 1 < section.size()) {
      literal(section.substr(++pos, 1));
    } else if (c == '_' || c == '*') {
      ++pos;  // padding to a character's width, or a fill: no text of their own
    } else if (c == '[') {
      const std::size_t close = section.find(']', pos);
      if (close == std::string_view::npos) return std::nullopt;
      const std::string_view bracket = section.substr(pos + 1, close - pos - 1);
      if (bracket.starts_with('$')) {
        literal(bracket.substr(1, bracket.find('-') == std::string_view::npos ? std::string_view::npos
                                                                                 : bracket.find('-') - 1));
      } else if (!bracket.empty() && (bracket[0] == '<' || bracket[0] == '>' || bracket[0] == '=')) {
        return std::nullopt;  // a condition picks the section, which this does not follow
      }
      pos = close;
    } else if (is_digit_placeholder(c)) {
      if (pattern.exponent_digits) {
        ++*pattern.exponent_digits;
        continue;
      }
      if (!pattern.suffix.empty()) return std::nullopt;  // digits after text: a fraction or the like
      seen_digit = true;
      if (after_point) {
        ++pattern.most_decimals;
        if (c == '0') ++pattern.least_decimals;
      } else if (c == '0') {
        ++pattern.integer_digits;
      }
    } else if (c == '.' && !after_point && !pattern.exponent_digits) {
      seen_digit = true;
      after_point = true;
    } else if (c == ',') {
      if (seen_digit && !after_point && pos + 1 < section.size() && is_digit_placeholder(section[pos + 1])) {
        pattern.grouped = true;
      }
    } else if (c == '%') {
      pattern.percent = true;
      literal("%");
    } else if ((c == 'E' || c == 'e') && seen_digit && pos + 1 < section.size() &&
               (section[pos + 1] == '+' || section[pos + 1] == '-')) {
      pattern.exponent_sign = section[++pos] == '+';
      pattern.exponent_digits = 0;
    } else if (c == '/' || c == '@' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      return std::nullopt;  // fractions, text, "General" and the date and time letters
    } else {
      literal(std::string_view(&section[pos], 1));
    }
  }
  if (!seen_digit) return std::nullopt;
  return pattern;
}

std::string grouped_digits(std::string digits) {
  for (std::size_t pos = digits.size(); pos > 3; pos -= 3) digits.insert(pos - 3, 1, ',');
  return digits;
}

// Spreadsheets round halves away from zero, on the decimal digits shown.
double rounded_half_away(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  if (value * scale >= EXACT_INTEGER_LIMIT) return value;
  return std::round(value * scale) / scale;
}

// The digits of a non-negative number with the pattern's decimals and integer digits.
std::string fixed_digits(double value, const NumberPattern& pattern) {
  std::string text = to_chars_text(rounded_half_away(value, pattern.most_decimals), pattern.most_decimals);
  const std::size_t point = text.find('.');
  std::string integer = text.substr(0, point);
  std::string decimals = point == std::string::npos ? std::string() : text.substr(point + 1);
  while (static_cast<int>(decimals.size()) > pattern.least_decimals && decimals.back() == '0') decimals.pop_back();
  if (integer == "0" && pattern.integer_digits == 0) integer.clear();
  while (static_cast<int>(integer.size()) < pattern.integer_digits) integer.insert(0, 1, '0');
  if (pattern.grouped) integer = grouped_digits(std::move(integer));
  return decimals.empty() ? integer : integer + "." + decimals;
}

std::string scientific_digits(double value, const NumberPattern& pattern) {
  int exponent = value == 0 ? 0 : static_cast<int>(std::floor(std::log10(value)));
  double mantissa = value == 0 ? 0 : value / std::pow(10.0, exponent);
  // Rounding the mantissa can carry it to 10.
  if (to_chars_text(mantissa, pattern.most_decimals).starts_with("10")) {
    mantissa /= 10;
    ++exponent;
  }
  NumberPattern mantissa_pattern = pattern;
  mantissa_pattern.integer_digits = std::max(1, pattern.integer_digits);
  std::string exponent_text = std::to_string(std::abs(exponent));
  while (static_cast<int>(exponent_text.size()) < *pattern.exponent_digits) exponent_text.insert(0, 1, '0');
  const std::string sign = exponent < 0 ? "-" : (pattern.exponent_sign ? "+" : "");
  return fixed_digits(mantissa, mantissa_pattern) + "E" + sign + exponent_text;
}

}  // namespace

std::optional<std::string> format_number_as(double value, std::string_view format_code) {
  if (!std::isfinite(value) || format_code.empty()) return std::nullopt;
  const std::vector<std::string_view> sections = format_sections(format_code);
  // The second section is for negative numbers (shown without their sign), the third for zero.
  std::string_view section = sections[0];
  bool own_sign = false;
  if (value < 0 && sections.size() >= 2 && !sections[1].empty()) {
    section = sections[1];
    own_sign = true;
  } else if (value == 0 && sections.size() >= 3 && !sections[2].empty()) {
    section = sections[2];
  }
  const std::optional<NumberPattern> pattern = read_pattern(section);
  if (!pattern) return std::nullopt;
  double magnitude = std::fabs(value);
  if (pattern->percent) magnitude *= 100;
  const std::string digits =
      pattern->exponent_digits ? scientific_digits(magnitude, *pattern) : fixed_digits(magnitude, *pattern);
  const bool shows_minus = value < 0 && !own_sign && digits.find_first_not_of("0.,E+-") != std::string::npos;
  return (shows_minus ? "-" : "") + pattern->prefix + digits + pattern->suffix;
}

std::string format_date_time(double serial, bool date1904) {
  double day_serial = date1904 ? serial + DAYS_FROM_1900_TO_1904 : serial;
  if (day_serial < FIRST_SERIAL_AFTER_FALSE_LEAP_DAY) day_serial += 1;
  const std::int64_t milliseconds = clamped_milliseconds(day_serial);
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

  const std::int64_t seconds_of_day = time_of_day / MILLISECONDS_PER_SECOND;
  const int hour = static_cast<int>(seconds_of_day / 3600);
  const int minute = static_cast<int>(seconds_of_day / 60 % 60);
  const int second = static_cast<int>(seconds_of_day % 60);
  char buffer[64];
  const int year_number = static_cast<int>(date.year());
  const unsigned month_number = static_cast<unsigned>(date.month());
  const unsigned day_number = static_cast<unsigned>(date.day());
  if (hour == 0 && minute == 0 && second == 0) {
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", year_number, month_number, day_number);
  } else {
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02d:%02d:%02d", year_number, month_number,
                  day_number, hour, minute, second);
  }
  return buffer;
}

std::string format_cell(const CellValue& value, std::string_view format_code, std::string_view reference,
                        std::vector<ConversionWarning>& warnings) {
  if (const double* number = std::get_if<double>(&value)) {
    if (std::optional<std::string> shown = format_number_as(*number, format_code)) return *shown;
  } else if (const std::int64_t* integer = std::get_if<std::int64_t>(&value)) {
    if (std::optional<std::string> shown = format_number_as(static_cast<double>(*integer), format_code)) return *shown;
  }
  return format_cell(value, reference, warnings);
}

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
      std::string text = cell_error_text(error);
      warnings.push_back({WarningCode::MalformedSegment, messages::cell_contains_error(text),
                          std::string(reference)});
      return text;
    }
  };
  return std::visit(Formatter{reference, warnings}, value);
}

}  // namespace tovrel
