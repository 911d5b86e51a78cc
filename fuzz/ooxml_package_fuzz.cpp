// Feeds the OOXML package reader alone: every entry read as text, the relationships parsed.
#include <cstddef>
#include <cstdint>
#include <string>

#include <zip.h>

#include "tovrel/ooxml_package.hpp"

namespace {

// The converters' own limit on the summed declared sizes.
const std::uint64_t kUncompressedLimit = tovrel::ConversionOptions{}.max_uncompressed_bytes;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto package = tovrel::OoxmlPackage::open(tovrel::ByteView(data, size));
  if (!package || tovrel::check_archive_size(*package, kUncompressedLimit)) return 0;
  const zip_int64_t entries = zip_get_num_entries(package->archive(), 0);
  for (zip_int64_t index = 0; index < entries; ++index) {
    const char* name = zip_get_name(package->archive(), static_cast<zip_uint64_t>(index), 0);
    if (name == nullptr) continue;
    auto text = tovrel::read_zip_text(*package, name);
    if (!text || !text->has_value()) continue;
    if (std::string(name).ends_with(".rels")) (void)tovrel::parse_relationships(**text);
    (void)tovrel::resolve_part_path(name, tovrel::rels_path_for(name));
  }
  return 0;
}
