#pragma once
// Taking one command's arguments out of its argument object, each under its camelCase key.
// A missing or ill-typed argument is the host's argument error; the command body never runs.

#include <optional>
#include <string>
#include <string_view>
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

 private:
  const nlohmann::json* find(std::string_view key) const;

  std::string_view command_;
  const nlohmann::json& object_;
};

}  // namespace tessoly
