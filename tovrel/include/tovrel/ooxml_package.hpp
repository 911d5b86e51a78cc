#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tovrel/conversion.hpp"

struct zip;

namespace tovrel {

// A ZIP archive opened over bytes held in memory; read only, lives for one conversion. The bytes
// are not copied: they must outlive the package.
class OoxmlPackage {
 public:
  // Any failure to read the input as an archive is a Zip error.
  static Result<OoxmlPackage> open(ByteView data);

  zip* archive() const { return archive_.get(); }

  // Limit on the bytes handed out by read_zip_text and read_zip_bytes together, re-reads
  // counted: one part named many times (by slide ids, by sheets) would otherwise inflate far past
  // what check_archive_size accepted. check_archive_size sets it to its limit; unlimited before.
  void set_read_limit(std::uint64_t bytes) const { read_limit_ = bytes; }
  std::uint64_t read_limit() const { return read_limit_; }
  std::uint64_t bytes_read() const { return bytes_read_; }
  // Counts bytes as read; false (nothing counted) when they would cross the limit.
  bool count_read(std::uint64_t bytes) const;

 private:
  struct ArchiveCloser {
    void operator()(zip* archive) const;
  };
  explicit OoxmlPackage(zip* archive) : archive_(archive) {}

  std::unique_ptr<zip, ArchiveCloser> archive_;
  // Accounting only: reading a part leaves the package itself unchanged.
  mutable std::uint64_t read_limit_ = UINT64_MAX;
  mutable std::uint64_t bytes_read_ = 0;
};

// Sums the declared uncompressed sizes of all entries (saturating) and refuses a total over the
// limit with InputTooLarge. Decompresses nothing. Call before reading any part: it also sets the
// package's read budget to the limit, past which a read fails with InputTooLarge.
std::optional<ConvertError> check_archive_size(const OoxmlPackage& package, std::uint64_t limit);

// A part as text (byte-order mark kept), or none when the package has no part of that exact name.
// Zip when the entry cannot be opened; Io on a read, inflate or checksum failure, on more bytes
// than the entry declares, or on content that is not UTF-8; InputTooLarge past the read budget.
Result<std::optional<std::string>> read_zip_text(const OoxmlPackage& package, std::string_view name);

// The same without the UTF-8 check.
Result<std::optional<Bytes>> read_zip_bytes(const OoxmlPackage& package, std::string_view name);

struct Relationship {
  std::string target;
  std::string type;  // empty when the element has none

  bool operator==(const Relationship&) const = default;
};

// Relationship Id → relationship.
using RelationshipMap = std::map<std::string, Relationship, std::less<>>;

// Reads a relationship part; a damaged part gives the relationships read before the damage.
RelationshipMap parse_relationships(std::string_view xml);

// "word/document.xml" → "word/_rels/document.xml.rels".
std::string rels_path_for(std::string_view part_name);

// The part name a relationship target of the source part designates.
std::string resolve_part_path(std::string_view source_part, std::string_view target);

// Drops empty and "." segments and applies ".." segments; never begins or ends with "/".
std::string normalize_part_path(std::string_view path);

}  // namespace tovrel
