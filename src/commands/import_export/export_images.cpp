#include "commands/import_export/export_images.hpp"

#include <cstdint>
#include <limits>

#include <fmt/format.h>

namespace tessoly {
namespace {

constexpr std::string_view kRecord = "struct ExportImage";
constexpr std::string_view kRecordAsArray = "struct ExportImage with 3 elements";
constexpr std::size_t kFieldCount = 3;

std::string describe(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::string: return fmt::format("string {}", value.dump());
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", value.dump());
    case nlohmann::json::value_t::number_integer: return fmt::format("integer `{}`", value.dump());
    default: return fmt::format("floating point `{}`", value.dump());
  }
}

Result<std::uint32_t, std::string> read_size(const nlohmann::json& value) {
  // Whole numbers only: a fraction or a negative number is refused, never rounded.
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  }
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
      value.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
    return static_cast<std::uint32_t>(value.get<std::int64_t>());
  }
  return fail(fmt::format("invalid value: {}, expected u32", describe(value)));
}

Result<ExportImage, std::string> read_fields(const nlohmann::json& data, const nlohmann::json& width,
                                             const nlohmann::json& height) {
  if (!data.is_string()) return fail(fmt::format("invalid type: {}, expected a string", describe(data)));
  auto w = read_size(width);
  if (!w) return fail(std::move(w).error());
  auto h = read_size(height);
  if (!h) return fail(std::move(h).error());
  return ExportImage{data.get<std::string>(), *w, *h};
}

Result<ExportImage, std::string> read_image(const nlohmann::json& value) {
  if (value.is_array()) {
    if (value.size() != kFieldCount) {
      return fail(fmt::format("invalid length {}, expected {}", value.size(), kRecordAsArray));
    }
    return read_fields(value[0], value[1], value[2]);
  }
  if (!value.is_object()) return fail(fmt::format("invalid type: {}, expected {}", describe(value), kRecord));
  for (const char* key : {"data", "width", "height"}) {
    if (!value.contains(key)) return fail(fmt::format("missing field `{}`", key));
  }
  return read_fields(value["data"], value["width"], value["height"]);
}

}  // namespace

Result<std::vector<ExportImage>, std::string> read_export_images(const nlohmann::json& value) {
  if (!value.is_array()) return fail(fmt::format("invalid type: {}, expected a sequence", describe(value)));
  std::vector<ExportImage> images;
  images.reserve(value.size());
  for (const auto& element : value) {
    auto image = read_image(element);
    if (!image) return fail(std::move(image).error());
    images.push_back(std::move(*image));
  }
  return images;
}

}  // namespace tessoly
