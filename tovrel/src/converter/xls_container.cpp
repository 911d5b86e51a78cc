// Opens the OLE2 container of an .xls file with libgsf and reads its workbook stream. Kept apart
// from the record reader because it is the only code that knows libgsf and GLib (their handles,
// their log); the records it hands on are plain bytes.

#include "converter/xls_container.hpp"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>

#include <memory>
#include <span>
#include <utility>

#include "converter/messages.hpp"

namespace tovrel {

namespace {

namespace workbook_messages = messages::workbook;

constexpr const char* WORKBOOK_STREAM_NAMES[] = {"Workbook", "WORKBOOK", "workbook"};
constexpr const char* OLD_WORKBOOK_STREAM_NAMES[] = {"Book", "BOOK"};

ConvertError container_error(std::string_view text) { return ConvertError::spreadsheet(std::string(text)); }

struct GObjectUnref {
  void operator()(void* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
using GsfInputHandle = std::unique_ptr<GsfInput, GObjectUnref>;
using GsfInfileHandle = std::unique_ptr<GsfInfile, GObjectUnref>;

GsfInputHandle child_stream(GsfInfile* container, std::span<const char* const> names) {
  for (const char* name : names) {
    if (GsfInput* child = gsf_infile_child_by_name(container, name)) return GsfInputHandle(child);
  }
  return nullptr;
}

// libgsf reports damaged containers through GLib's log (partly without a log domain), which
// would reach standard error; this library writes no log, and the damage is reported as the error
// instead. The handlers live only while a container is read; a message without a domain that
// another thread logs in that moment is dropped as well.
class QuietContainerLog {
 public:
  QuietContainerLog() {
    for (const char* domain : LOG_DOMAINS) handlers_.emplace_back(domain, g_log_set_handler(domain, LEVELS, &drop, nullptr));
  }
  ~QuietContainerLog() {
    for (const auto& [domain, handler] : handlers_) g_log_remove_handler(domain, handler);
  }
  QuietContainerLog(const QuietContainerLog&) = delete;
  QuietContainerLog& operator=(const QuietContainerLog&) = delete;

 private:
  static constexpr const char* LOG_DOMAINS[] = {nullptr, "libgsf", "libgsf:msole"};
  static constexpr auto LEVELS = static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
  static void drop(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

  std::vector<std::pair<const char*, guint>> handlers_;
};

}  // namespace

Result<std::vector<std::uint8_t>> read_workbook_stream(ByteView data) {
  const QuietContainerLog quiet;
  const GsfInputHandle input(gsf_input_memory_new(data.data(), static_cast<gsf_off_t>(data.size()), FALSE));
  if (!input) return container_error(workbook_messages::NOT_OLE2);
  GError* error = nullptr;
  const GsfInfileHandle container(gsf_infile_msole_new(input.get(), &error));
  if (error != nullptr) g_error_free(error);
  if (!container) return container_error(workbook_messages::NOT_OLE2);
  GsfInputHandle stream = child_stream(container.get(), WORKBOOK_STREAM_NAMES);
  // Excel 5 and 95 name the stream "Book"; what it holds tells BIFF5 from older forms.
  if (!stream) stream = child_stream(container.get(), OLD_WORKBOOK_STREAM_NAMES);
  if (!stream) return container_error(workbook_messages::NO_WORKBOOK_STREAM);
  const gsf_off_t size = gsf_input_size(stream.get());
  // The stream lies inside the input, so it cannot be longer than it.
  if (size < 0 || static_cast<std::uint64_t>(size) > data.size()) return container_error(workbook_messages::NOT_OLE2);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (size > 0 && gsf_input_read(stream.get(), bytes.size(), bytes.data()) == nullptr) {
    return container_error(workbook_messages::NOT_OLE2);
  }
  return bytes;
}

}  // namespace tovrel
