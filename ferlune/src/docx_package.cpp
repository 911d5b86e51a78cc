/*
 * Turns the document's parts into a ZIP archive held in a growing memory buffer, then reads that
 * buffer back as one string. Libzip collects the entries first and writes them at zip_close, so
 * the part bytes, the buffer and the archive have to live until then. Failures travel through the
 * helpers as plain text and become a DocxError in the last step.
 */
#include "docx_package.hpp"

#include <ctime>
#include <memory>

#include <zip.h>

#include "docx_errors.hpp"
#include "docx_parts.hpp"

namespace ferlune {
namespace {

// Frees an archive without writing it, which is what the early returns up to zip_close need.
struct DiscardArchive {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FreeSource {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using Archive = std::unique_ptr<zip_t, DiscardArchive>;
using Source = std::unique_ptr<zip_source_t, FreeSource>;

// 1980-01-01 00:00, the first time a ZIP entry can carry. The archive stores local time, so
// the moment is taken in local time and every time zone writes the same bytes.
std::time_t fixed_entry_time() {
  std::tm moment{};
  // tm_year counts from 1900, so 80 is 1980; tm_mon counts from 0.
  moment.tm_year = 80;
  moment.tm_mon = 0;
  moment.tm_mday = 1;
  moment.tm_hour = 12;  // noon, so that no daylight-saving change can move the date
  moment.tm_isdst = -1;
  return std::mktime(&moment);
}

std::string error_text(zip_error_t* error) {
  const char* text = zip_error_strerror(error);
  return text ? text : "unknown ZIP error";
}

std::string archive_error(zip_t* archive) { return error_text(zip_get_error(archive)); }

Result<Done, std::string> add_parts(zip_t* archive, const std::vector<PackagePart>& parts) {
  const std::time_t entry_time = fixed_entry_time();
  for (const PackagePart& part : parts) {
    // The final 0 leaves the bytes with `parts`: libzip neither copies nor frees them, so the
    // vector must stay unchanged until zip_close has read it.
    zip_source_t* source = zip_source_buffer(archive, part.bytes.data(), part.bytes.size(), 0);
    if (!source) return fail(archive_error(archive));
    const zip_int64_t index = zip_file_add(archive, part.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // zip_file_add takes over the source on success alone; after a failure it is still ours to
      // free.
      zip_source_free(source);
      return fail(archive_error(archive));
    }
    const auto entry = static_cast<zip_uint64_t>(index);
    if (zip_file_set_mtime(archive, entry, entry_time, 0) < 0 ||
        zip_set_file_compression(archive, entry, part.compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) < 0) {
      return fail(archive_error(archive));
    }
  }
  return done;
}

Result<std::string, std::string> read_back(zip_source_t* buffer) {
  if (zip_source_open(buffer) < 0) return fail(error_text(zip_source_error(buffer)));
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(buffer, &stat) < 0 || !(stat.valid & ZIP_STAT_SIZE)) {
    zip_source_close(buffer);
    return fail(error_text(zip_source_error(buffer)));
  }
  std::string bytes(static_cast<std::size_t>(stat.size), '\0');
  const zip_int64_t read = zip_source_read(buffer, bytes.data(), stat.size);
  zip_source_close(buffer);
  // A short read counts as a failure too, since the string was sized for the whole archive.
  if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) return fail(std::string("the archive could not be read back"));
  return bytes;
}

Result<std::string, std::string> zip_parts(const std::vector<PackagePart>& parts) {
  zip_error_t error;
  zip_error_init(&error);
  Source buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!buffer) {
    std::string text = error_text(&error);
    zip_error_fini(&error);
    return fail(std::move(text));
  }
  Archive archive(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error));
  if (!archive) {
    std::string text = error_text(&error);
    zip_error_fini(&error);
    return fail(std::move(text));
  }
  zip_error_fini(&error);
  // The archive owns the buffer once opened; keep it alive past zip_close to read it back.
  zip_source_keep(buffer.get());

  if (auto added = add_parts(archive.get(), parts); !added) return fail(std::move(added.error()));
  // A failed zip_close leaves the archive open, so its error can still be read here and the
  // deleter then discards it.
  if (zip_close(archive.get()) < 0) return fail(archive_error(archive.get()));
  archive.release();  // closed and freed by zip_close
  return read_back(buffer.get());
}

}  // namespace

Result<std::string, DocxError> write_docx_package(const DocxDocument& document) {
  const std::vector<PackagePart> parts = docx_package_parts(document);
  auto bytes = zip_parts(parts);
  if (!bytes) return fail(docx_generation_failed(bytes.error()));
  return std::move(*bytes);
}

}  // namespace ferlune
