#pragma once

// Converters of text-based formats: notebooks, JSON, XML, CSV and HTML. None keeps images.

#include "tovrel/conversion.hpp"

namespace tovrel {

// Markdown cells as they stand, code and raw cells fenced; outputs are ignored.
class IpynbConverter final : public Converter {
 public:
  std::span<const std::string_view> supported_extensions() const override;
  Result<ConversionResult> convert(ByteView data, const ConversionOptions& options) const override;
};

// The value pretty-printed in a fenced block, object members in byte order of their keys.
class JsonConverter final : public Converter {
 public:
  std::span<const std::string_view> supported_extensions() const override;
  Result<ConversionResult> convert(ByteView data, const ConversionOptions& options) const override;
};

// The document re-indented in a fenced block, each tag written as it stands in the source.
class XmlConverter final : public Converter {
 public:
  std::span<const std::string_view> supported_extensions() const override;
  Result<ConversionResult> convert(ByteView data, const ConversionOptions& options) const override;
};

// One table; the first record is its header.
class CsvConverter final : public Converter {
 public:
  std::span<const std::string_view> supported_extensions() const override;
  Result<ConversionResult> convert(ByteView data, const ConversionOptions& options) const override;
};

// Headings, paragraphs, emphasis, code, lists, links, images, checkboxes, quotes, tables and
// rules; everything else passes through as text.
class HtmlConverter final : public Converter {
 public:
  std::span<const std::string_view> supported_extensions() const override;
  Result<ConversionResult> convert(ByteView data, const ConversionOptions& options) const override;
};

}  // namespace tovrel
