#pragma once

// What the readers of this library need of the PDF object reader, behind one header. Every
// function here catches the reader's exceptions itself.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "veltrane/backend.hpp"

namespace veltrane {

inline constexpr std::size_t MEBIBYTE = std::size_t{1} << 20;
// Decoded content and ToUnicode streams stop here: a small Flate stream can inflate to gigabytes.
inline constexpr std::size_t MAX_CONTENT_STREAM_BYTES = 64 * MEBIBYTE;
inline constexpr std::size_t MAX_IMAGE_BYTES = 64 * MEBIBYTE;
inline constexpr std::size_t MAX_DOCUMENT_IMAGE_BYTES = 256 * MEBIBYTE;

ObjectId id_of(QPDFObjectHandle object);

// The stream's data decoded through its filters when it has a Filter entry, the reader can
// decode it and it stays within the limit; its raw data otherwise. Never fails.
std::string stream_bytes(QPDFObjectHandle stream, std::size_t limit = MAX_CONTENT_STREAM_BYTES);
std::string raw_stream_bytes(QPDFObjectHandle stream);

// A dictionary written in place or behind a reference; a null handle for anything else.
QPDFObjectHandle dictionary_or_reference(QPDFObjectHandle object);

// The dictionary's entry (key without slash), or null when the object is no dictionary.
QPDFObjectHandle entry_of(QPDFObjectHandle dictionary, std::string_view key);

// The ObjectId of the font a resources value lists under the name (without slash), or none.
std::optional<ObjectId> lookup_font_ref(QPDFObjectHandle resources, std::string_view font_name);

// The entry of an Info-like dictionary as text (UTF-16 with a byte-order mark, UTF-8, or
// Latin-1), or none.
std::optional<std::string> info_string(QPDFObjectHandle dictionary, std::string_view entry_name);

// A name's bytes without the leading slash.
std::string name_bytes(QPDFObjectHandle name);

}  // namespace veltrane
