#pragma once
// Taking one command's arguments out of its argument object, each under its camelCase key.
// A missing or ill-typed argument is the host's argument error; the command body never runs.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_error.hpp"

namespace tessoly {

// How an argument error names the kind of a JSON value: "null", "a string", "an array", ...
std::string_view json_kind(const nlohmann::json& value);

class Args {
 public:
  Args(std::string_view command, const nlohmann::json& object) : command_(command), object_(object) {}

  AppResult<std::string> text(std::string_view key) const;
  // An argument the page may leave out: none when it is missing or null.
  AppResult<std::optional<std::string>> optional_text(std::string_view key) const;
  AppResult<bool> flag(std::string_view key) const;
  AppResult<std::vector<std::string>> text_list(std::string_view key) const;
  // A JSON object, for records that the command reads with its own strict reader.
  AppResult<nlohmann::json> object(std::string_view key) const;
  // A JSON array, for lists of records.
  AppResult<nlohmann::json> array(std::string_view key) const;

  // The argument error for `key`, for record readers that reject the value.
  AppError invalid(std::string_view key, std::string_view what) const;

  // A record argument: the JSON object (or array) under `key`, read by its own strict reader
  // `read` (a JSON value to Result<T, std::string>), whose fault is the argument error for `key`.
  template <class Read>
  auto object_record(std::string_view key, Read read) const {
    return record(key, object(key), read);
  }
  template <class Read>
  auto array_record(std::string_view key, Read read) const {
    return record(key, array(key), read);
  }

 private:
  template <class Read>
  auto record(std::string_view key, AppResult<nlohmann::json> value, Read read) const
      -> AppResult<std::remove_cvref_t<decltype(read(std::declval<const nlohmann::json&>()).value())>> {
    if (!value) return fail(std::move(value).error());
    auto read_value = read(*value);
    if (!read_value) return fail(invalid(key, read_value.error()));
    return std::move(read_value).value();
  }

  const nlohmann::json* find(std::string_view key) const;

  std::string_view command_;
  const nlohmann::json& object_;
};

}  // namespace tessoly
