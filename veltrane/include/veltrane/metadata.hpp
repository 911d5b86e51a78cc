#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veltrane/backend.hpp"
#include "veltrane/document.hpp"

namespace veltrane {

// Each reader absorbs missing and malformed entries without a message.

// Fills version, the Info texts and dates, encrypted and page_count.
void read_metadata(const DocumentBackend& backend, PdfDocument& document);
std::optional<std::vector<OutlineItem>> read_outline(const DocumentBackend& backend);
// The image XObjects of every page, keyed "page{number}_{resource name}".
std::map<std::string, ImageResource> collect_images(const DocumentBackend& backend);

// The PDF date form "D:YYYYMMDDHHmmSS..." (time zone ignored), or none when not a valid date.
std::optional<DateTime> parse_pdf_date(std::string_view text);
// A PDF name's bytes as text, invalid UTF-8 replaced by U+FFFD.
std::string name_to_text(std::string_view bytes);

}  // namespace veltrane
