#pragma once
// Reading a record out of a parsed JSON value by the stored-record rules: every listed key at
// most once, each value of exactly its JSON type, integers whole, non-negative and in range,
// unlisted keys skipped. The same rules serve a stored file and a command argument.

#include <cstdint>
#include <map>
#include <optional>
#include <type_traits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "services/stored_record/strict_json.hpp"

namespace tessoly::stored_record {

template <class T>
using ReadResult = Result<T, std::string>;

// One value of a parsed record and where it sits (a JSON pointer), for the error texts and
// for the strict reader's notes on repeated keys.
struct JsonNode {
  const nlohmann::json& value;
  std::string pointer;
  const ParsedJson& source;  // the notes that apply to `value`

  JsonNode child(std::string_view key, const nlohmann::json& child_value) const;
  JsonNode element(std::size_t index, const nlohmann::json& element_value) const;
};

template <class R>
struct read_result_value;
template <class T>
struct read_result_value<Result<T, std::string>> {
  using type = T;
};
// What the reader `Read` gives on success.
template <class Read>
using ReadValueOf = typename read_result_value<std::invoke_result_t<Read, const JsonNode&>>::type;

// A node for a value that did not come from text (a command argument): no repeats to report.
JsonNode argument_node(const nlohmann::json& value);
JsonNode parsed_node(const ParsedJson& parsed);

// The readers of one value each.
ReadResult<std::string> read_text(const JsonNode& node);
ReadResult<std::optional<std::string>> read_nullable_text(const JsonNode& node);
ReadResult<bool> read_flag(const JsonNode& node);
ReadResult<std::optional<bool>> read_nullable_flag(const JsonNode& node);
ReadResult<std::uint32_t> read_u32(const JsonNode& node);
ReadResult<std::uint64_t> read_u64(const JsonNode& node);
// Any JSON number, integer or not.
ReadResult<double> read_number(const JsonNode& node);
ReadResult<std::optional<double>> read_nullable_number(const JsonNode& node);
ReadResult<std::vector<std::string>> read_text_list(const JsonNode& node);

// The type error for `node` when `expected` was due.
std::string wrong_type(const JsonNode& node, std::string_view expected);

// A JSON array whose every element `read_element` accepts.
template <class ReadElement>
auto read_list(const JsonNode& node, ReadElement read_element) -> ReadResult<std::vector<ReadValueOf<ReadElement>>>;

// A JSON object used as a map from its keys to values that `read_value` accepts. Unlike a
// record, a repeated key is no error: the later entry wins, though every entry must read.
template <class ReadValue>
auto read_map(const JsonNode& node, ReadValue read_value)
    -> ReadResult<std::map<std::string, ReadValueOf<ReadValue>>>;

// The record `read` takes from the JSON text `text`, parsed strictly (parse_strict_json); the
// first fault of the two steps is the error.
template <class Read>
auto read_record_text(std::string_view text, Read read) -> ReadResult<ReadValueOf<Read>> {
  auto parsed = parse_strict_json(text);
  if (!parsed) return fail(std::move(parsed.error()));
  return read(parsed_node(*parsed));
}

template <class ReadElement>
auto list_of(ReadElement read_element) {
  return [read_element](const JsonNode& node) { return read_list(node, read_element); };
}

// Reads the fields of one record; the first fault is kept and later fields are not read.
//   ObjectReader fields(node);
//   fields.required("editorFont", settings.editor_font, read_text);
//   return fields.finish(std::move(settings));
class ObjectReader {
 public:
  // A node that is not an object, or an object in which a key was repeated, is the fault.
  explicit ObjectReader(const JsonNode& node);

  template <class T, class Read>
  void required(std::string_view key, T& out, Read&& read) {
    field(key, out, std::forward<Read>(read), /*required=*/true);
  }
  // A missing key leaves `out` at its default.
  template <class T, class Read>
  void optional(std::string_view key, T& out, Read&& read) {
    field(key, out, std::forward<Read>(read), /*required=*/false);
  }

  template <class T>
  ReadResult<T> finish(T record) {
    if (error_) return fail(std::move(*error_));
    return record;
  }

 private:
  template <class T, class Read>
  void field(std::string_view key, T& out, Read&& read, bool required) {
    if (error_) return;
    const auto found = node_.value.find(key);
    if (found == node_.value.end()) {
      if (required) error_ = missing_key(key);
      return;
    }
    auto value = read(node_.child(key, *found));
    if (!value) {
      error_ = std::move(value.error());
      return;
    }
    out = std::move(value.value());
  }

  std::string missing_key(std::string_view key) const;

  JsonNode node_;
  std::optional<std::string> error_;
};

template <class ReadElement>
auto read_list(const JsonNode& node, ReadElement read_element) -> ReadResult<std::vector<ReadValueOf<ReadElement>>> {
  using Element = ReadValueOf<ReadElement>;
  if (!node.value.is_array()) return fail(wrong_type(node, "an array"));
  std::vector<Element> elements;
  elements.reserve(node.value.size());
  for (std::size_t index = 0; index < node.value.size(); ++index) {
    auto element = read_element(node.element(index, node.value[index]));
    if (!element) return fail(std::move(element.error()));
    elements.push_back(std::move(element.value()));
  }
  return elements;
}

template <class ReadValue>
auto read_map(const JsonNode& node, ReadValue read_value)
    -> ReadResult<std::map<std::string, ReadValueOf<ReadValue>>> {
  using Value = ReadValueOf<ReadValue>;
  if (!node.value.is_object()) return fail(wrong_type(node, "an object"));
  if (auto replaced = node.source.replaced_values.find(node.pointer); replaced != node.source.replaced_values.end()) {
    for (const ReplacedValue& earlier : replaced->second) {
      const JsonNode earlier_node{earlier.parsed->value, child_pointer(node.pointer, earlier.key), *earlier.parsed};
      if (auto value = read_value(earlier_node); !value) return fail(std::move(value.error()));
    }
  }
  std::map<std::string, Value> entries;
  for (const auto& [key, item] : node.value.items()) {
    auto value = read_value(node.child(key, item));
    if (!value) return fail(std::move(value.error()));
    entries.insert_or_assign(key, std::move(value.value()));
  }
  return entries;
}

}  // namespace tessoly::stored_record
