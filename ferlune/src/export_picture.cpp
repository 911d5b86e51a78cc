/*
 * Turns base64 picture data into PNG bytes or a `DocxError`. Dimensions are checked against the
 * pixel limit before any bitmap is allocated, first as a PNG header states them and then as
 * stb_image reports them. The picture is then decoded in full, PNG input included, so damaged data
 * fails here. Other formats are re-encoded from that bitmap.
 */
#include "export_picture.hpp"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include "docx_errors.hpp"
#include "ferlune/base64.hpp"

namespace ferlune {
namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

struct FreeBitmap {
  void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};
using Bitmap = std::unique_ptr<stbi_uc, FreeBitmap>;

std::string decoder_reason() {
  const char* reason = stbi_failure_reason();
  return reason && *reason ? reason : "the picture does not decode";
}

std::uint32_t big_endian_32(std::string_view bytes) {
  std::uint32_t value = 0;
  // The cast keeps bytes from 0x80 up from being sign-extended into the higher bits. The bytes 00
  // 00 01 00 give 256.
  for (char byte : bytes.substr(0, 4)) value = (value << 8) | static_cast<unsigned char>(byte);
  return value;
}

// The size a PNG header claims. The decoder refuses the largest claims itself, but then tries
// the other formats and reports only "unknown image type"; read here, the refusal names it.
std::optional<std::pair<std::uint64_t, std::uint64_t>> png_header_size(std::string_view file) {
  constexpr std::size_t kWidthOffset = 16;  // signature, chunk length, "IHDR"
  // The size test covers both four-byte fields, 24 bytes in all, so the reads below stay inside
  // the file.
  if (!file.starts_with(kPngSignature) || file.size() < kWidthOffset + 8 || file.substr(12, 4) != "IHDR") {
    return std::nullopt;
  }
  return std::pair<std::uint64_t, std::uint64_t>{big_endian_32(file.substr(kWidthOffset)),
                                                 big_endian_32(file.substr(kWidthOffset + 4))};
}

std::optional<DocxError> refuse_large(std::uint64_t width, std::uint64_t height) {
  // Two 32-bit sides multiply in 64 bits without overflow. The limit itself passes: 8000 × 5000 is
  // exactly 40,000,000.
  if (width * height <= kMaxPicturePixels) return std::nullopt;
  return invalid_image_data(
      fmt::format("the picture is {} × {} pixels, more than {} megapixels", width, height, kMaxPicturePixels / 1'000'000));
}

void append_to_string(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace

Result<std::string, DocxError> export_picture_png(const ExportImage& image) {
  auto bytes = decode_base64_strict(image.data);
  if (!bytes) return fail(invalid_image_data(bytes.error()));
  const std::string& file = *bytes;
  // stb_image takes the length as an int, so the cast further down depends on this bound.
  if (file.size() > static_cast<std::size_t>(INT32_MAX)) return fail(invalid_image_data("the picture file is too large"));

  if (const auto claimed = png_header_size(file)) {
    if (auto refusal = refuse_large(claimed->first, claimed->second)) return fail(std::move(*refusal));
  }
  const auto* data = reinterpret_cast<const stbi_uc*>(file.data());
  const int size = static_cast<int>(file.size());
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(data, size, &width, &height, &channels)) return fail(invalid_image_data(decoder_reason()));
  if (auto refusal = refuse_large(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) {
    return fail(std::move(*refusal));
  }

  // The final 0 keeps the file's own channel count, so `channels` describes the buffer and `width
  // * channels` is its row length in bytes.
  Bitmap bitmap(stbi_load_from_memory(data, size, &width, &height, &channels, 0));
  if (!bitmap) return fail(invalid_image_data(decoder_reason()));
  // For PNG input the decode served only as proof, and the original bytes are handed on. `file`
  // refers to the string moved from here, so nothing may read it afterwards.
  if (file.starts_with(kPngSignature)) return std::move(*bytes);

  std::string png;
  if (!stbi_write_png_to_func(append_to_string, &png, width, height, channels, bitmap.get(), width * channels)) {
    return fail(invalid_image_data("the picture could not be re-encoded as PNG"));
  }
  return png;
}

}  // namespace ferlune
