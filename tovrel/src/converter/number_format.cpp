// Number format codes ("0.00", "#,##0", "0%", "0.00E+00") applied to a cell's number.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovrel/office.hpp"

namespace tovrel {

namespace {

// Large enough for the fixed form of any double (the smallest subnormal needs about 330 digits).
constexpr std::size_t NUMBER_BUFFER_BYTES = 512;
// Below this every integer is a double of its own, so rounding there is exact.
constexpr double EXACT_INTEGER_LIMIT = 9'007'199'254'740'992.0;

std::string to_chars_text(double value, int precision) {
  char buffer[NUMBER_BUFFER_BYTES];
  const std::to_chars_result written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
  return std::string(buffer, written.ptr);
}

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
  bool has_digits = false;     // no digit placeholder: a section of text alone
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
  pattern.has_digits = seen_digit;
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
  bool picked_later_section = false;
  if (value < 0 && sections.size() >= 2 && !sections[1].empty()) {
    section = sections[1];
    own_sign = picked_later_section = true;
  } else if (value == 0 && sections.size() >= 3 && !sections[2].empty()) {
    section = sections[2];
    picked_later_section = true;
  }
  const std::optional<NumberPattern> pattern = read_pattern(section);
  if (!pattern) return std::nullopt;
  // A section of text alone ("-" for zero) shows that text; a first section without digits is no
  // number format.
  if (!pattern->has_digits) {
    if (!picked_later_section) return std::nullopt;
    return pattern->prefix;
  }
  double magnitude = std::fabs(value);
  if (pattern->percent) magnitude *= 100;
  const std::string digits =
      pattern->exponent_digits ? scientific_digits(magnitude, *pattern) : fixed_digits(magnitude, *pattern);
  const bool shows_minus = value < 0 && !own_sign && digits.find_first_not_of("0.,E+-") != std::string::npos;
  return (shows_minus ? "-" : "") + pattern->prefix + digits + pattern->suffix;
}

}  // namespace tovrel
