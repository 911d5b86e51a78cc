/*
 * Turns PDF objects from qpdf into plain strings, ids and handles, answering a missing or wrongly
 * typed entry with an empty value, a null handle or none. Stream data goes through a size-capped
 * pipeline, with the raw bytes as fallback. Text entries go through a chain of encoding checks. No
 * state outlives a call.
 */
#include "parser/qpdf_access.hpp"

#include <qpdf/Pipeline.hh>

#include <stdexcept>

#include "parser/unicode_text.hpp"

namespace veltrane {
namespace {

// Collects a stream's decoded bytes and gives up, by throwing, once they pass the limit; the
// reader then answers that the decoding failed.
class CappedSink final : public Pipeline {
 public:
  CappedSink(std::string& out, std::size_t limit) : Pipeline("capped sink", nullptr), out_(out), limit_(limit) {}

  void write(unsigned char const* data, size_t length) override {
    // The subtraction cannot wrap: the string starts empty and grows only past this check. With a
    // limit of 10 and 8 bytes held, 2 more fit and 3 throw.
    if (length > limit_ - out_.size()) throw std::length_error("decoded stream exceeds its limit");
    out_.append(reinterpret_cast<const char*>(data), length);
  }
  void finish() override {}

 private:
  std::string& out_;
  std::size_t limit_;
};

}  // namespace

ObjectId id_of(QPDFObjectHandle object) {
  const QPDFObjGen generation = object.getObjGen();
  // A direct object yields 0 and 0, so an id means something only for an indirect one.
  return {static_cast<std::uint32_t>(generation.getObj()), static_cast<std::uint16_t>(generation.getGen())};
}

std::string raw_stream_bytes(QPDFObjectHandle stream) {
  try {
    const std::shared_ptr<Buffer> raw = stream.getRawStreamData();
    return {reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()};
  } catch (const std::exception&) {
    // A failed read and an empty stream give the same answer.
    return {};
  }
}

std::string stream_bytes(QPDFObjectHandle stream, std::size_t limit) {
  try {
    if (!stream.isStream()) return {};
    if (!stream.getDict().hasKey("/Filter")) return raw_stream_bytes(stream);
    std::string decoded;
    CappedSink sink(decoded, limit);
    bool attempted = false;
    // This level undoes lossless filters but not lossy ones, so a JPEG image keeps its encoded
    // bytes.
    const bool succeeded = stream.pipeStreamData(&sink, &attempted, 0, qpdf_dl_specialized, true);
    // Without an attempt at filtering, the sink holds data that is still encoded.
    if (succeeded && attempted) return decoded;
  } catch (const std::exception&) {
  }
  // Partial output is dropped here, whether decoding threw or reported failure.
  return raw_stream_bytes(stream);
}

QPDFObjectHandle dictionary_or_reference(QPDFObjectHandle object) {
  try {
    if (object.isDictionary()) return object;
  } catch (const std::exception&) {
  }
  return QPDFObjectHandle::newNull();
}

QPDFObjectHandle entry_of(QPDFObjectHandle dictionary, std::string_view key) {
  if (!dictionary.isDictionary()) return QPDFObjectHandle::newNull();
  return dictionary.getKey("/" + std::string(key));
}

std::optional<ObjectId> lookup_font_ref(QPDFObjectHandle resources, std::string_view font_name) {
  try {
    if (!resources.isDictionary()) return std::nullopt;
    QPDFObjectHandle fonts = resources.getKey("/Font");
    if (!fonts.isDictionary()) return std::nullopt;
    const std::string key = "/" + std::string(font_name);
    if (!fonts.hasKey(key)) return std::nullopt;
    QPDFObjectHandle font = fonts.getKey(key);
    // A font written in place has no object number to answer with.
    if (!font.isIndirect()) return std::nullopt;
    return id_of(font);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string name_bytes(QPDFObjectHandle name) {
  const std::string text = name.getName();
  // "/F1" gives "F1"; the guard is needed because substr(1) throws on an empty string.
  return text.empty() ? text : text.substr(1);
}

std::optional<std::string> info_string(QPDFObjectHandle dictionary, std::string_view entry_name) {
  try {
    if (!dictionary.isDictionary()) return std::nullopt;
    QPDFObjectHandle value = dictionary.getKey("/" + std::string(entry_name));
    if (value.isName()) {
      std::string bytes = name_bytes(value);
      if (!unicode::is_valid_utf8(bytes)) return std::nullopt;
      return bytes;
    }
    if (!value.isString()) return std::nullopt;
    const std::string bytes = value.getStringValue();
    if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
      return unicode::utf16be_to_utf8(std::string_view(bytes).substr(2));
    }
    // Tested before Latin-1, which accepts any bytes: C3 A9 is one letter in UTF-8 but two in
    // Latin-1.
    if (unicode::is_valid_utf8(bytes)) return bytes;
    return unicode::latin1_to_utf8(bytes);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace veltrane
