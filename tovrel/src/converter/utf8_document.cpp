/*
 * Validates the raw input before any byte-order mark is dropped, so the reported error offset
 * counts from the input's first byte, mark included.
 */
#include "converter/utf8_document.hpp"

#include "converter/messages.hpp"
#include "converter/unicode_text.hpp"

namespace tovrel {

Result<std::string_view> utf8_document_text(ByteView data) {
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  if (const std::optional<std::size_t> bad = text::first_invalid_utf8(text)) {
    return ConvertError::invalid_utf8(messages::utf8_invalid_at(*bad));
  }
  return text::without_byte_order_mark(text);
}

}  // namespace tovrel
