/*
 * Sends the process's log through a spdlog sink into a string stream, so that a test can search
 * what has been logged so far.
 */
#pragma once
// Captures every log line written while it lives (tests of anything that logs).

#include <memory>
#include <sstream>
#include <string>

#include <spdlog/sinks/ostream_sink.h>

#include "core/log.hpp"

namespace tessoly::testing {

class CapturedLog {
 public:
  explicit CapturedLog(const std::string& filter = "debug")
      : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_)) {
    log::install_with_sink(log::Filter::parse(filter), sink_);
  }
  ~CapturedLog() { log::install_with_sink(log::Filter::parse("off"), sink_); }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  std::string text() const { return stream_.str(); }
  bool contains(const std::string& needle) const { return text().find(needle) != std::string::npos; }

 private:
  // Declared before the sink, which writes to it by reference: members are initialised in
  // declaration order.
  std::ostringstream stream_;
  spdlog::sink_ptr sink_;
};

}  // namespace tessoly::testing
