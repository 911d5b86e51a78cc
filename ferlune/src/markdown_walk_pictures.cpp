// Pictures: a picture reference to "export-image-N" places picture N in a paragraph of its own,
// sized to the text column; each picture is stored once however often it is placed. Apart from
// the links because a picture reaches past the text, to the pictures the export was given.

#include "markdown_walk.hpp"

#include <charconv>
#include <tuple>

#include "export_picture.hpp"

namespace ferlune::markdown_walk {

namespace {

constexpr std::string_view kExportImagePrefix = "export-image-";

constexpr std::int64_t kEmuPerCssPixel = 9525;  // 914,400 per inch at 96 pixels per inch
// The largest extent the drawing schema allows; a larger one makes word processors call the
// whole file damaged (a box of 4,294,967,295 px is 40,907,973,484,875 EMU).
constexpr std::int64_t kMaxExtentEmu = 27'273'042'316'900;

}  // namespace

// The picture index of an export image URL, when the URL is one.
std::optional<std::size_t> export_image_index(std::string_view url, std::size_t image_count) {
  if (!url.starts_with(kExportImagePrefix)) return std::nullopt;
  std::string_view rest = url.substr(kExportImagePrefix.size());
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::uint64_t index = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), index);
  if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  if (index >= image_count) return std::nullopt;
  return static_cast<std::size_t>(index);
}

namespace {

// `length` × `numerator` / `denominator` without overflow.
std::int64_t scaled(std::int64_t length, std::int64_t numerator, std::int64_t denominator) {
  return static_cast<std::int64_t>(static_cast<__int128>(length) * numerator / denominator);
}

// The extent of picture `image` in EMU: its box at 9,525 EMU per CSS pixel, scaled down to the
// text column when wider (and to the schema's limit when taller), aspect kept.
std::pair<std::int64_t, std::int64_t> picture_extent(const ExportImage& image) {
  std::int64_t width = static_cast<std::int64_t>(image.width) * kEmuPerCssPixel;
  std::int64_t height = static_cast<std::int64_t>(image.height) * kEmuPerCssPixel;
  if (width > kTextWidthEmu) {
    height = scaled(height, kTextWidthEmu, width);
    width = kTextWidthEmu;
  }
  if (height > kMaxExtentEmu) {
    width = scaled(width, kMaxExtentEmu, height);
    height = kMaxExtentEmu;
  }
  return {width, height};
}

}  // namespace

void place_export_image(DocxWriter& writer, std::size_t index) {
  Conversion& conversion = writer.conversion;
  auto part = conversion.picture_of_image.find(index);
  if (part == conversion.picture_of_image.end()) {
    auto png = export_picture_png(conversion.images[index]);
    if (!png) {
      conversion.failure = std::move(png.error());
      return;
    }
    conversion.document.pictures.push_back({std::move(*png)});
    part = conversion.picture_of_image.emplace(index, conversion.document.pictures.size() - 1).first;
  }
  flush_paragraph(writer);
  Run run;
  run.kind = Run::Kind::Picture;
  run.picture = part->second;
  std::tie(run.width_emu, run.height_emu) = picture_extent(conversion.images[index]);
  Paragraph paragraph = new_paragraph(writer);
  paragraph.runs.push_back(std::move(run));
  add_block_paragraph(writer, std::move(paragraph));
  writer.in_export_image = true;
}

}  // namespace ferlune::markdown_walk
