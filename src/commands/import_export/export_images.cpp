/*
 * Checks the JSON value given for the pictures and turns it into ExportImage records, stopping at
 * the first element that does not fit. parse_export_images walks the array, read_image settles
 * which of the two shapes an element has, and read_fields checks the three values whichever shape
 * they came from. Each refusal of an element ends with its index, counted from 0.
 */
#include "commands/import_export/export_images.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "commands/args.hpp"

namespace tessoly {
namespace {

using ferlune::ExportImage;

constexpr std::string_view kRecordName = "struct ExportImage";
constexpr std::string_view kArrayFormName = "struct ExportImage with 3 elements";
constexpr std::size_t kArrayFormLength = 3;

AppError images_error(std::string_view what) {
  // The caller's Args is not at hand here, so one over an empty object stands in to word the error
  // for this command.
  static const nlohmann::json kNoArguments = nlohmann::json::object();
  return Args("export_docx", kNoArguments).invalid("images", what);
}

// Numbers are shown by value, the rest by kind, so a long data string does not land in the
// message.
std::string found(const nlohmann::json& value) {
  return value.is_number() ? value.dump() : std::string(json_kind(value));
}

// Takes 640 and 640.0, refuses -1 and 640.5. The unsigned test comes first because
// is_number_integer is true for unsigned values too.
std::optional<std::uint32_t> whole_u32(const nlohmann::json& value) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= kMax) return static_cast<std::uint32_t>(number);
  } else if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number >= 0 && number <= kMax) return static_cast<std::uint32_t>(number);
  } else if (value.is_number_float()) {
    const double number = value.get<double>();
    // The range is tested before the cast, since casting a double outside the target's range is
    // undefined.
    if (number >= 0 && number <= kMax && std::floor(number) == number) return static_cast<std::uint32_t>(number);
  }
  return std::nullopt;
}

Result<ExportImage, AppError> read_fields(const nlohmann::json& data, const nlohmann::json& width,
                                          const nlohmann::json& height, std::string_view record, std::size_t index) {
  if (!data.is_string()) {
    return fail(images_error(fmt::format("expected a string for data of {}, found {} (element {})", record, found(data), index)));
  }
  ExportImage image;
  image.data = data.get<std::string>();
  for (auto [name, value, target] : {std::tuple{"width", &width, &image.width}, std::tuple{"height", &height, &image.height}}) {
    const auto number = whole_u32(*value);
    if (!number) {
      return fail(images_error(fmt::format("expected a whole number from 0 to 4294967295 for {} of {}, found {} (element {})",
                                           name, record, found(*value), index)));
    }
    *target = *number;
  }
  return image;
}

Result<ExportImage, AppError> read_image(const nlohmann::json& element, std::size_t index) {
  if (element.is_array()) {
    if (element.size() != kArrayFormLength) {
      return fail(images_error(fmt::format("expected {}, found an array of {} (element {})", kArrayFormName, element.size(), index)));
    }
    return read_fields(element[0], element[1], element[2], kArrayFormName, index);
  }
  if (!element.is_object()) {
    return fail(images_error(fmt::format("expected {}, found {} (element {})", kRecordName, found(element), index)));
  }
  // Keys are checked before the lookups below: operator[] on a const object requires the key to
  // exist.
  for (const char* key : {"data", "width", "height"}) {
    if (!element.contains(key)) {
      return fail(images_error(fmt::format("{} missing required key {} (element {})", kRecordName, key, index)));
    }
  }
  return read_fields(element["data"], element["width"], element["height"], kRecordName, index);
}

}  // namespace

Result<std::vector<ferlune::ExportImage>, AppError> parse_export_images(const nlohmann::json& value) {
  if (!value.is_array()) return fail(images_error(fmt::format("expected an array, found {}", json_kind(value))));
  std::vector<ferlune::ExportImage> images;
  images.reserve(value.size());
  for (std::size_t index = 0; index < value.size(); ++index) {
    auto image = read_image(value[index], index);
    if (!image) return fail(std::move(image.error()));
    images.push_back(std::move(*image));
  }
  return images;
}

}  // namespace tessoly
