#pragma once
// The process-wide logger. Every record carries a target, the module path of the code that
// writes it ("tessoly::services::file_system"); the filter chooses a level per target.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

namespace tessoly::log {

// The filter: a default level and per-target levels, where a target covers its "::" children.
// Text form: comma-separated directives, each a bare level ("debug") or "target=level".
class Filter {
 public:
  static Filter parse(std::string_view text);
  spdlog::level::level_enum level_for(std::string_view target) const;

 private:
  spdlog::level::level_enum default_level_ = spdlog::level::info;
  std::vector<std::pair<std::string, spdlog::level::level_enum>> targets_;
};

enum class Style { Auto, Always, Never };
Style parse_style(std::string_view text);

// Installs the logger writing to standard error. Called once, before anything logs.
void install(const Filter& filter, Style style);
// The same, with the filter from TESSOLY_LOG (default "info") and the style from TESSOLY_LOG_STYLE.
void install_from_environment();
// Writes to the given sink instead (tests).
void install_with_sink(const Filter& filter, spdlog::sink_ptr sink);

// The logger of one target; created on first use.
spdlog::logger& target(std::string_view name);

}  // namespace tessoly::log
