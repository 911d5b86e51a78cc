/*
 * Looks up a command's arguments by key and checks their JSON type before handing them out. The
 * getters share one path: find the value, compare its kind, then return it or an error that names
 * the key, the command and what was found. Nothing is converted between types, so the string
 * "true" is no flag.
 */
#include "commands/args.hpp"

#include <fmt/format.h>

namespace tessoly {
namespace {

std::string_view kind_of(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "a boolean";
    case nlohmann::json::value_t::string: return "a string";
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::object: return "an object";
    // Signed, unsigned and floating-point numbers have separate types in the JSON library but one
    // name here.
    default: return "a number";
  }
}

}  // namespace

std::string_view json_kind(const nlohmann::json& value) { return kind_of(value); }

AppError Args::invalid(std::string_view key, std::string_view what) const {
  return AppError::message(
      fmt::format("invalid args `{}` for command `{}`: {}", key, command_, what));
}

// Null also when the arguments are not an object at all, so a required key is then reported as
// missing. The pointer leads into the caller's JSON, which must outlive its use.
const nlohmann::json* Args::find(std::string_view key) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

AppResult<std::string> Args::text(std::string_view key) const {
  const auto* value = find(key);
  // Only an absent key counts as missing; a null under a required key fails the type check below
  // with "expected a string, found null".
  if (!value) return fail(invalid(key, fmt::format("command {} missing required key {}", command_, key)));
  if (!value->is_string()) return fail(invalid(key, fmt::format("expected a string, found {}", kind_of(*value))));
  return value->get<std::string>();
}

AppResult<std::optional<std::string>> Args::optional_text(std::string_view key) const {
  const auto* value = find(key);
  // Missing and null both mean no value, but a value of another type is still an error.
  if (!value || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) return fail(invalid(key, fmt::format("expected a string, found {}", kind_of(*value))));
  return std::optional<std::string>(value->get<std::string>());
}

AppResult<bool> Args::flag(std::string_view key) const {
  const auto* value = find(key);
  if (!value) return fail(invalid(key, fmt::format("command {} missing required key {}", command_, key)));
  if (!value->is_boolean()) return fail(invalid(key, fmt::format("expected a boolean, found {}", kind_of(*value))));
  return value->get<bool>();
}

AppResult<std::vector<std::string>> Args::text_list(std::string_view key) const {
  const auto* value = find(key);
  if (!value) return fail(invalid(key, fmt::format("command {} missing required key {}", command_, key)));
  if (!value->is_array()) return fail(invalid(key, fmt::format("expected an array, found {}", kind_of(*value))));
  std::vector<std::string> items;
  items.reserve(value->size());
  for (const auto& item : *value) {
    // One item of another type rejects the whole list; an empty array is a valid empty list.
    if (!item.is_string()) {
      return fail(invalid(key, fmt::format("expected an array of strings, found {} in it", kind_of(item))));
    }
    items.push_back(item.get<std::string>());
  }
  return items;
}

AppResult<nlohmann::json> Args::object(std::string_view key) const {
  const auto* value = find(key);
  if (!value) return fail(invalid(key, fmt::format("command {} missing required key {}", command_, key)));
  if (!value->is_object()) return fail(invalid(key, fmt::format("expected an object, found {}", kind_of(*value))));
  // Returns a copy, which does not depend on the argument object.
  return *value;
}

AppResult<nlohmann::json> Args::array(std::string_view key) const {
  const auto* value = find(key);
  if (!value) return fail(invalid(key, fmt::format("command {} missing required key {}", command_, key)));
  if (!value->is_array()) return fail(invalid(key, fmt::format("expected an array, found {}", kind_of(*value))));
  return *value;
}

}  // namespace tessoly
