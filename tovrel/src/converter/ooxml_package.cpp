/*
 * Opens an OOXML package held in memory through libzip and reads its entries whole, by name. The
 * calls have an order: open, then check_archive_size, which adds up the declared sizes and sets
 * the package's read limit, then read_zip_text or read_zip_bytes. Both reads go through
 * read_entry, which charges each chunk to one counter shared by the whole package, so reading an
 * entry twice counts twice. An absent entry is an empty optional, kept distinct from an error.
 */
#include "tovrel/ooxml_package.hpp"

#include <zip.h>

#include <algorithm>
#include <limits>

#include "converter/messages.hpp"
#include "converter/unicode_text.hpp"

namespace tovrel {

namespace {

// The chunk buffer is a local array, so this much stack is used by each read_entry call.
constexpr std::size_t READ_CHUNK_BYTES = 64 * 1024;
// A declared size is only a claim: beyond this much, memory grows with the bytes actually inflated
// rather than being reserved up front for what an entry says it holds.
constexpr std::uint64_t INITIAL_RESERVE_LIMIT = 64ull * 1024 * 1024;

std::string archive_error_text(zip_t* archive) { return zip_error_strerror(zip_get_error(archive)); }

// Compares with the room left before adding, because a wrapped sum would look small and pass the
// limit. With 5 left below the maximum, adding 10 gives the maximum.
std::uint64_t saturating_add(std::uint64_t total, std::uint64_t size) {
  return size > std::numeric_limits<std::uint64_t>::max() - total
             ? std::numeric_limits<std::uint64_t>::max()
             : total + size;
}

struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Reads one entry whole, never more than it declares: an archive that lies about its sizes cannot
// inflate past the total that check_archive_size accepted.
template <typename Container>
Result<std::optional<Container>> read_entry(const OoxmlPackage& package, std::string_view name) {
  zip_t* archive = package.archive();
  // c_str() ends at the first NUL, so a name with one inside would find a different, shorter
  // entry.
  if (name.find('\0') != std::string_view::npos) return std::optional<Container>();
  const std::string entry_name(name);
  const zip_int64_t index = zip_name_locate(archive, entry_name.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) {
    // Only "no such entry" counts as absence; other lookup failures are errors.
    if (zip_error_code_zip(zip_get_error(archive)) == ZIP_ER_NOENT) return std::optional<Container>();
    return ConvertError::zip(archive_error_text(archive));
  }
  zip_stat_t stat;
  zip_stat_init(&stat);
  // Without a valid declared size there is nothing to hold the loop below to, so the entry is
  // refused.
  if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
      (stat.valid & ZIP_STAT_SIZE) == 0) {
    return ConvertError::zip(archive_error_text(archive));
  }
  const std::unique_ptr<zip_file_t, FileCloser> file(
      zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
  if (!file) return ConvertError::zip(archive_error_text(archive));

  const std::uint64_t declared = stat.size;
  Container content;
  content.reserve(static_cast<std::size_t>(std::min(declared, INITIAL_RESERVE_LIMIT)));
  char chunk[READ_CHUNK_BYTES];
  while (true) {
    const zip_int64_t read = zip_fread(file.get(), chunk, sizeof chunk);
    if (read < 0) return ConvertError::io(zip_file_strerror(file.get()));
    if (read == 0) break;
    // Checked before each insert, so content.size() never exceeds declared and the subtraction
    // cannot wrap. With 100000 declared, 34464 bytes remain after a first chunk of 65536; one more
    // is an error.
    if (static_cast<std::uint64_t>(read) > declared - content.size()) {
      return ConvertError::io(std::string(messages::ENTRY_LONGER_THAN_DECLARED));
    }
    // A refused chunk is not counted, so the error adds it to bytes_read() to give the size that
    // broke the limit.
    if (!package.count_read(static_cast<std::uint64_t>(read))) {
      return ConvertError::input_too_large(
          saturating_add(package.bytes_read(), static_cast<std::uint64_t>(read)), package.read_limit());
    }
    content.insert(content.end(), chunk, chunk + read);
  }
  return std::optional<Container>(std::move(content));
}

}  // namespace

void OoxmlPackage::ArchiveCloser::operator()(zip* archive) const { zip_discard(archive); }

// The first test keeps the subtraction in the second from wrapping. With a limit of 100 and 90
// read, 10 more are accepted and 11 are refused, leaving the counter at 90.
bool OoxmlPackage::count_read(std::uint64_t bytes) const {
  if (bytes > read_limit_ || bytes_read_ > read_limit_ - bytes) return false;
  bytes_read_ += bytes;
  return true;
}

Result<OoxmlPackage> OoxmlPackage::open(ByteView data) {
  if (data.empty()) return ConvertError::zip(std::string(messages::EMPTY_INPUT_NOT_ARCHIVE));
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to take ownership: it reads from data in place, so the caller's bytes
  // must outlive the package.
  zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &error);
  if (source == nullptr) {
    std::string cause = zip_error_strerror(&error);
    zip_error_fini(&error);
    return ConvertError::zip(std::move(cause));
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    std::string cause = zip_error_strerror(&error);
    zip_error_fini(&error);
    // An archive that opens takes over the source; after a failure it still belongs to this
    // function.
    zip_source_free(source);
    return ConvertError::zip(std::move(cause));
  }
  zip_error_fini(&error);
  return OoxmlPackage(archive);
}

std::optional<ConvertError> check_archive_size(const OoxmlPackage& package, std::uint64_t limit) {
  zip_t* archive = package.archive();
  const zip_int64_t entries = zip_get_num_entries(archive, 0);
  std::uint64_t total = 0;
  for (zip_int64_t index = 0; index < entries; ++index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    const auto entry = static_cast<zip_uint64_t>(index);
    // Entries without a known size add nothing to the total; read_entry refuses them if they are
    // asked for.
    if (zip_stat_index(archive, entry, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) continue;
    total = saturating_add(total, stat.size);
  }
  if (total > limit) return ConvertError::input_too_large(total, limit);
  package.set_read_limit(limit);
  return std::nullopt;
}

Result<std::optional<std::string>> read_zip_text(const OoxmlPackage& package,
                                                 std::string_view name) {
  Result<std::optional<std::string>> content = read_entry<std::string>(package, name);
  if (content && content->has_value() && !text::is_valid_utf8(**content)) {
    return ConvertError::io(std::string(messages::ENTRY_NOT_UTF8));
  }
  return content;
}

Result<std::optional<Bytes>> read_zip_bytes(const OoxmlPackage& package, std::string_view name) {
  return read_entry<Bytes>(package, name);
}

}  // namespace tovrel
