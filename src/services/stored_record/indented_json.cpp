#include "services/stored_record/indented_json.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace tessoly::stored_record {
namespace {

constexpr int kIndentWidth = 2;

// Plain decimal notation is used while the decimal point stays within these bounds of the
// digits (the same bounds as nlohmann's writer, so answers and files look alike); beyond
// them the number is written with an exponent.
constexpr int kLowestPlainExponent = -3;
constexpr int kHighestPlainExponent = 15;

// Longest text of std::to_chars for a double in scientific form, with room to spare.
constexpr std::size_t kNumberBufferSize = 64;

// Lays out the shortest digits d1d2...dk of a value 0.d1d2...dk x 10^point.
std::string lay_out(const std::string& digits, int point) {
  const int count = static_cast<int>(digits.size());
  if (count <= point && point <= kHighestPlainExponent) {
    return digits + std::string(point - count, '0') + ".0";
  }
  if (0 < point && point <= kHighestPlainExponent) {
    return digits.substr(0, point) + "." + digits.substr(point);
  }
  if (kLowestPlainExponent <= point && point <= 0) {
    return "0." + std::string(-point, '0') + digits;
  }
  std::string text = digits.substr(0, 1);
  if (count > 1) text += "." + digits.substr(1);
  const int exponent = point - 1;
  text += exponent < 0 ? "e-" : "e+";
  const int magnitude = std::abs(exponent);
  if (magnitude < 10) text += "0";
  return text + std::to_string(magnitude);
}

std::string quoted(const std::string& text) {
  return nlohmann::ordered_json(text).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
}

void write_value(const nlohmann::ordered_json& value, int level, std::string& out);

void write_members(const nlohmann::ordered_json& value, int level, std::string& out) {
  const bool is_object = value.is_object();
  out += is_object ? "{\n" : "[\n";
  const std::string indent(static_cast<std::size_t>((level + 1) * kIndentWidth), ' ');
  bool first = true;
  for (auto member = value.begin(); member != value.end(); ++member) {
    if (!first) out += ",\n";
    first = false;
    out += indent;
    if (is_object) out += quoted(member.key()) + ": ";
    write_value(*member, level + 1, out);
  }
  out += "\n" + std::string(static_cast<std::size_t>(level * kIndentWidth), ' ');
  out += is_object ? "}" : "]";
}

void write_value(const nlohmann::ordered_json& value, int level, std::string& out) {
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::object:
    case nlohmann::ordered_json::value_t::array:
      if (value.empty()) {
        out += value.is_object() ? "{}" : "[]";
      } else {
        write_members(value, level, out);
      }
      return;
    case nlohmann::ordered_json::value_t::string: out += quoted(value.get_ref<const std::string&>()); return;
    case nlohmann::ordered_json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case nlohmann::ordered_json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); return;
    case nlohmann::ordered_json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return;
    case nlohmann::ordered_json::value_t::number_float: out += format_json_number(value.get<double>()); return;
    default: out += "null"; return;
  }
}

constexpr std::size_t kEscapeSlackDivisor = 16;

// About the length of the indented text: every string and key, plus room for each member's
// line, indentation and punctuation, escapes not counted.
std::size_t estimated_text_size(const nlohmann::ordered_json& value, int level) {
  constexpr std::size_t kPerMember = 24;
  const std::size_t indent = static_cast<std::size_t>((level + 1) * kIndentWidth);
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::object: {
      std::size_t size = kPerMember;
      for (const auto& [key, member] : value.items()) {
        size += key.size() + indent + kPerMember + estimated_text_size(member, level + 1);
      }
      return size;
    }
    case nlohmann::ordered_json::value_t::array: {
      std::size_t size = kPerMember;
      for (const auto& element : value) size += indent + kPerMember + estimated_text_size(element, level + 1);
      return size;
    }
    case nlohmann::ordered_json::value_t::string: return value.get_ref<const std::string&>().size() + 2;
    default: return kPerMember;
  }
}

}  // namespace

std::string format_json_number(double value) {
  if (!std::isfinite(value)) return "null";
  // The scientific form of std::to_chars gives the shortest digits that read back exactly.
  char buffer[kNumberBufferSize];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string scientific(buffer, written.ptr);
  const std::size_t exponent_at = scientific.find('e');
  std::string mantissa = scientific.substr(0, exponent_at);
  const int exponent = std::atoi(scientific.c_str() + exponent_at + 1);
  std::string sign;
  if (!mantissa.empty() && mantissa.front() == '-') {
    sign = "-";
    mantissa.erase(0, 1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  return sign + lay_out(digits, exponent + 1);
}

Result<std::string, std::string> write_indented_json(const nlohmann::ordered_json& value) {
  std::string out;
  // A text of many megabytes (a gist cache) would otherwise grow by doubling and, at each
  // step, be held twice. The slack covers escapes (a line feed is written as two bytes).
  const std::size_t estimate = estimated_text_size(value, 0);
  out.reserve(estimate + estimate / kEscapeSlackDivisor);
  try {
    write_value(value, 0, out);
  } catch (const nlohmann::json::exception& error) {
    return fail(std::string(error.what()));
  }
  return out;
}

}  // namespace tessoly::stored_record
