#pragma once

// Font dictionaries: the first decoding stage, the raw-byte stage and the glyph widths.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "parser/character_map.hpp"
#include "parser/qpdf_access.hpp"

namespace veltrane {

// The first decoding stage of one font, built once from its dictionary.
class FontDecoder {
 public:
  // Simple fonts (Type1, TrueType, Type3) decode byte by byte: the byte's ToUnicode entry when
  // there is one, else its encoding with Differences applied. Composite fonts read their
  // ToUnicode map or a UTF-16 CMap. None when the stage gives nothing for this font.
  static FontDecoder from_font(QPDFObjectHandle font);

  std::optional<std::string> decode(std::string_view bytes) const;

 private:
  enum class Kind { Nothing, Simple, CharacterMap, Utf16 };

  Kind kind_ = Kind::Nothing;
  std::array<std::optional<std::string>, 256> simple_{};
  CharacterMap map_;
};

// The last stage: UTF-16 after a byte-order mark, UTF-8, or Latin-1.
std::string decode_raw_bytes(std::string_view bytes);

FontMetrics read_font_metrics(QPDFObjectHandle font);

}  // namespace veltrane
