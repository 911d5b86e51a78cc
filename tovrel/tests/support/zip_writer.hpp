#pragma once

// A test-only ZIP writer: stored entries, or deflate streams made of stored blocks, with the
// declared sizes and checksum open to falsification so that lying archives can be built.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovrel::testing {

enum class ZipMethod { Stored, Deflate };

struct ZipEntry {
  std::string name;
  std::string data;
  ZipMethod method = ZipMethod::Stored;
  std::optional<std::uint32_t> declared_size;  // uncompressed size written in both headers
  std::optional<std::uint32_t> declared_crc;
};

std::uint32_t crc32(const std::string& data);

// The bytes of an archive holding the entries in order.
std::string write_zip(const std::vector<ZipEntry>& entries);

}  // namespace tovrel::testing
