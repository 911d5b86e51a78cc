/*
 * Checks JSON values against the types a record needs and turns each into a C++ value or an error
 * text saying where it sits. A JsonNode carries a value, its pointer and the parse notes down the
 * tree; child and element lengthen the pointer, so a fault deep inside still names its place. The
 * nullable readers wrap the plain ones, and ObjectReader starts with any fault of the object
 * itself.
 */
#include "services/stored_record/record_reader.hpp"

#include <limits>
#include <optional>

#include <fmt/format.h>

namespace tessoly::stored_record {
namespace {

// Longest value quoted in an error text; a stored string can be a whole document.
constexpr std::size_t kQuotedValueLimit = 40;

// JsonNode keeps a reference to its notes, so they must outlive every node; a static does, where a
// local would dangle.
const ParsedJson& no_notes() {
  static const ParsedJson empty;
  return empty;
}

// Null, booleans and numbers appear by value, strings and containers only by kind, so stored text
// stays out of the error.
std::string describe(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case nlohmann::json::value_t::string: return "a string";
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::object: return "an object";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: {
      std::string text = value.dump();
      if (text.size() > kQuotedValueLimit) text = text.substr(0, kQuotedValueLimit) + "...";
      return text;
    }
    default: return "an unexpected value";
  }
}

// " in /openTabs/0", or nothing for the record itself.
std::string location(std::string_view pointer) {
  return pointer.empty() ? std::string() : fmt::format(" in {}", pointer);
}

// A JSON integer, not a number with a fraction or an exponent, from 0 to `max`.
ReadResult<std::uint64_t> read_unsigned(const JsonNode& node, std::uint64_t max, std::string_view expected) {
  std::optional<std::uint64_t> value;
  // A value held as floating point, such as 1.0, matches neither branch and leaves `value` empty,
  // whole or not.
  if (node.value.is_number_unsigned()) {
    value = node.value.get<std::uint64_t>();
  } else if (node.value.is_number_integer() && node.value.get<std::int64_t>() >= 0) {
    // A signed integer that is not negative: "-0" in a text, or a value built in code.
    value = static_cast<std::uint64_t>(node.value.get<std::int64_t>());
  }
  // With the 32-bit limit, -1 arrives here empty and 4294967296 arrives too large; both get the
  // same error.
  if (!value || *value > max) return fail(wrong_type(node, expected));
  return *value;
}

// Null, or what `read` accepts; `expected` names both in the type error.
template <class T>
ReadResult<std::optional<T>> read_nullable(const JsonNode& node, ReadResult<T> (*read)(const JsonNode&),
                                           std::string_view expected) {
  // Null is settled first because `read` would refuse it.
  if (node.value.is_null()) return std::optional<T>();
  auto value = read(node);
  // The inner error is replaced, since it would not mention null: 5 given to read_nullable_text
  // yields "expected a string or null, found 5".
  if (!value) return fail(wrong_type(node, expected));
  return std::optional<T>(std::move(value.value()));
}

}  // namespace

// The notes pass on unchanged because they are looked up by the full pointer from the root. The
// node only refers to `child_value`, which must outlive it.
JsonNode JsonNode::child(std::string_view key, const nlohmann::json& child_value) const {
  return JsonNode{child_value, child_pointer(pointer, key), source};
}

JsonNode JsonNode::element(std::size_t index, const nlohmann::json& element_value) const {
  return JsonNode{element_value, child_pointer(pointer, index), source};
}

JsonNode argument_node(const nlohmann::json& value) { return JsonNode{value, "", no_notes()}; }

// The node points into `parsed`, so keep that alive while reading.
JsonNode parsed_node(const ParsedJson& parsed) { return JsonNode{parsed.value, "", parsed}; }

std::string wrong_type(const JsonNode& node, std::string_view expected) {
  const std::string where = node.pointer.empty() ? std::string("the record") : node.pointer;
  return fmt::format("{}: expected {}, found {}", where, expected, describe(node.value));
}

ReadResult<std::string> read_text(const JsonNode& node) {
  // Tested first because nlohmann's get throws on a type mismatch; here that becomes a returned
  // error.
  if (!node.value.is_string()) return fail(wrong_type(node, "a string"));
  return node.value.get<std::string>();
}

ReadResult<std::optional<std::string>> read_nullable_text(const JsonNode& node) {
  return read_nullable(node, read_text, "a string or null");
}

ReadResult<bool> read_flag(const JsonNode& node) {
  if (!node.value.is_boolean()) return fail(wrong_type(node, "true or false"));
  return node.value.get<bool>();
}

ReadResult<std::optional<bool>> read_nullable_flag(const JsonNode& node) {
  return read_nullable(node, read_flag, "true, false or null");
}

ReadResult<std::uint32_t> read_u32(const JsonNode& node) {
  auto value = read_unsigned(node, std::numeric_limits<std::uint32_t>::max(), "an integer from 0 to 4294967295");
  if (!value) return fail(std::move(value.error()));
  // The limit was checked above, so the cast loses nothing.
  return static_cast<std::uint32_t>(*value);
}

ReadResult<std::uint64_t> read_u64(const JsonNode& node) {
  return read_unsigned(node, std::numeric_limits<std::uint64_t>::max(), "an integer from 0 to 18446744073709551615");
}

ReadResult<double> read_number(const JsonNode& node) {
  if (!node.value.is_number()) return fail(wrong_type(node, "a number"));
  // Integers beyond 2^53 may round: 9007199254740993 becomes 9007199254740992.
  return node.value.get<double>();
}

ReadResult<std::optional<double>> read_nullable_number(const JsonNode& node) {
  return read_nullable(node, read_number, "a number or null");
}

ReadResult<std::vector<std::string>> read_text_list(const JsonNode& node) { return read_list(node, read_text); }

ObjectReader::ObjectReader(const JsonNode& node) : node_(node) {
  if (!node_.value.is_object()) {
    // Setting the error here makes field() return at once, so no later missing key replaces it and
    // finish() reports it.
    error_ = wrong_type(node_, "an object");
  } else if (auto repeated = node_.source.repeated_keys.find(node_.pointer);
             repeated != node_.source.repeated_keys.end()) {
    error_ = fmt::format("key `{}` appears twice{}", repeated->second, location(node_.pointer));
  }
}

std::string ObjectReader::missing_key(std::string_view key) const {
  return fmt::format("missing key `{}`{}", key, location(node_.pointer));
}

}  // namespace tessoly::stored_record
