#pragma once

#include <functional>
#include <string_view>

namespace veltrane {

enum class LogLevel { Debug, Warn };

// The library writes no log of its own: its lines go to the sink the caller installs (none by
// default), with a target such as "veltrane::parser::pdf_parser".
using LogSink = std::function<void(LogLevel level, std::string_view target, std::string_view message)>;

// Installs the sink for the whole process; an empty function removes it. Safe from any thread.
void set_log_sink(LogSink sink);

// Sends one line to the installed sink, if any.
void log_line(LogLevel level, std::string_view target, std::string_view message);

}  // namespace veltrane
