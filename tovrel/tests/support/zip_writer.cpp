/*
 * Writes a zip archive into a string, with the header values under the caller's control. Each
 * entry adds a local header and its data to the archive and a matching record to a separate
 * directory string, which is appended after the last entry and followed by the end record. Deflate
 * entries are wrapped in uncompressed blocks, so no compression library is needed.
 */
#include "support/zip_writer.hpp"

#include <array>

namespace tovrel::testing {

namespace {

constexpr std::uint16_t METHOD_STORED = 0;
constexpr std::uint16_t METHOD_DEFLATE = 8;
constexpr std::size_t STORED_BLOCK_LIMIT = 65535;

// Zip fields are little-endian: 0x1234 is written as 34 12. put32 keeps that order by writing its
// low half first.
void put16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(value >> 16));
}

// A valid deflate stream of uncompressed blocks.
std::string deflate_stored_blocks(const std::string& data) {
  std::string out;
  std::size_t offset = 0;
  // The body runs at least once, so empty data still yields the one final block a deflate stream
  // needs. 70000 bytes give blocks of 65535 and 4465.
  do {
    const std::size_t length = std::min(STORED_BLOCK_LIMIT, data.size() - offset);
    const bool final_block = offset + length == data.size();
    // Bit 0 marks the last block and the two type bits stay 0 for stored; the rest of the byte is
    // padding, as the length must start on a byte boundary.
    out += static_cast<char>(final_block ? 1 : 0);
    put16(out, static_cast<std::uint16_t>(length));
    // The length is repeated with its bits inverted, as the format demands: 5 is followed by
    // 0xFFFA.
    put16(out, static_cast<std::uint16_t>(~length & 0xFFFF));
    out.append(data, offset, length);
    offset += length;
  } while (offset < data.size());
  return out;
}

}  // namespace

// The usual reflected CRC-32 with a table built on first use; "123456789" gives 0xCBF43926.
std::uint32_t crc32(const std::string& data) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> entries{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entries[n] = c;
    }
    return entries;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::string write_zip(const std::vector<ZipEntry>& entries) {
  std::string archive;
  std::string directory;
  for (const ZipEntry& entry : entries) {
    const std::string stored =
        entry.method == ZipMethod::Deflate ? deflate_stored_blocks(entry.data) : entry.data;
    const std::uint16_t method = entry.method == ZipMethod::Deflate ? METHOD_DEFLATE : METHOD_STORED;
    // Declared values replace the computed ones in both headers, letting a test state a false
    // checksum or size. Both computed values describe the data before wrapping, while
    // compressed_size is taken from the bytes actually written: 10 bytes under Deflate become 15.
    const std::uint32_t crc = entry.declared_crc.value_or(crc32(entry.data));
    const std::uint32_t size = entry.declared_size.value_or(static_cast<std::uint32_t>(entry.data.size()));
    const auto compressed_size = static_cast<std::uint32_t>(stored.size());
    // Taken before the local header is appended, since the directory must point at the header's
    // first byte.
    const auto local_offset = static_cast<std::uint32_t>(archive.size());

    archive += std::string("PK\x03\x04", 4);
    put16(archive, 20);  // version needed
    put16(archive, 0);   // flags
    put16(archive, method);
    put16(archive, 0);  // time
    put16(archive, 0x21);  // date: 1980-01-01
    put32(archive, crc);
    put32(archive, compressed_size);
    put32(archive, size);
    put16(archive, static_cast<std::uint16_t>(entry.name.size()));
    put16(archive, 0);
    archive += entry.name;
    archive += stored;

    directory += std::string("PK\x01\x02", 4);
    put16(directory, 20);  // version made by
    put16(directory, 20);  // version needed
    put16(directory, 0);
    put16(directory, method);
    put16(directory, 0);
    put16(directory, 0x21);
    put32(directory, crc);
    put32(directory, compressed_size);
    put32(directory, size);
    put16(directory, static_cast<std::uint16_t>(entry.name.size()));
    put16(directory, 0);  // extra
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, local_offset);
    directory += entry.name;
  }
  // Must be read before the directory is appended, so that it marks where the directory begins.
  const auto directory_offset = static_cast<std::uint32_t>(archive.size());
  archive += directory;
  archive += std::string("PK\x05\x06", 4);
  put16(archive, 0);
  put16(archive, 0);
  // The count appears twice, for this disk and for the whole archive, which are equal in a
  // single-file archive. Without entries, only this end record is written.
  put16(archive, static_cast<std::uint16_t>(entries.size()));
  put16(archive, static_cast<std::uint16_t>(entries.size()));
  put32(archive, static_cast<std::uint32_t>(directory.size()));
  put32(archive, directory_offset);
  put16(archive, 0);
  return archive;
}

}  // namespace tovrel::testing
