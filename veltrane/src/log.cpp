#include "veltrane/log.hpp"

#include <mutex>

namespace veltrane {
namespace {

// The caller's sink is the one piece of process-wide state: the editor installs its logger once.
std::mutex sink_mutex;
LogSink installed_sink;

}  // namespace

void set_log_sink(LogSink sink) {
  const std::lock_guard lock(sink_mutex);
  installed_sink = std::move(sink);
}

void log_line(LogLevel level, std::string_view target, std::string_view message) {
  const std::lock_guard lock(sink_mutex);
  if (installed_sink) installed_sink(level, target, message);
}

}  // namespace veltrane
