/*
 * Keeps one registry of named loggers that share a sink and take their levels from one filter.
 * Installing hands a filter and a sink to reset, which stores them and updates the loggers that
 * already exist; target creates the others on first request from the same state. The registry's
 * mutex covers both paths, but not a logger that is writing, so install before other threads log.
 */
#include "core/log.hpp"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace tessoly::log {
namespace {

struct Registry {
  std::mutex mutex;
  Filter filter;
  spdlog::sink_ptr sink;
  // std::less<> lets target look up a string_view without building a string.
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

Registry& registry() {
  // Built on first use, so target can be called even while other static objects are being set up.
  static Registry instance;
  return instance;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<spdlog::level::level_enum> parse_level(std::string_view text) {
  std::string lower;
  for (char c : text) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  if (lower == "trace") return spdlog::level::trace;
  if (lower == "debug") return spdlog::level::debug;
  if (lower == "info") return spdlog::level::info;
  if (lower == "warn" || lower == "warning") return spdlog::level::warn;
  if (lower == "error") return spdlog::level::err;
  if (lower == "off") return spdlog::level::off;
  return std::nullopt;
}

// A target covers itself and its "::" children, never a name that merely starts alike.
bool covers(std::string_view target, std::string_view name) {
  // "tessoly::core" covers "tessoly::core::emit" but not "tessoly::core_extra", where the rest is
  // "_extra".
  if (name.size() < target.size() || name.compare(0, target.size(), target) != 0) return false;
  return name.size() == target.size() || name.substr(target.size()).starts_with("::");
}

// The Z is literal text; it holds true because the formatters are built with UTC time. %^ and %$
// bound the coloured part, and %-5l pads the level to five columns.
constexpr const char* kPattern = "%Y-%m-%dT%H:%M:%S.%fZ %^%-5l%$ %n: %v";

void reset(const Filter& filter, spdlog::sink_ptr sink) {
  auto& reg = registry();
  std::lock_guard lock(reg.mutex);
  sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(kPattern, spdlog::pattern_time_type::utc));
  reg.filter = filter;
  reg.sink = std::move(sink);
  // Loggers are changed in place, not replaced, so references handed out by target stay valid and
  // follow the new settings.
  for (auto& [name, logger] : reg.loggers) {
    logger->sinks() = {reg.sink};
    logger->set_level(reg.filter.level_for(name));
  }
}

}  // namespace

Filter Filter::parse(std::string_view text) {
  Filter filter;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const auto directive = trim(text.substr(0, comma));
    // Without a comma the rest is emptied, which ends the loop after this directive.
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (directive.empty()) continue;
    const auto equals = directive.find('=');
    if (equals == std::string_view::npos) {
      if (auto level = parse_level(directive)) {
        filter.default_level_ = *level;
      } else {
        // A bare target name turns on everything for it.
        filter.targets_.emplace_back(std::string(directive), spdlog::level::trace);
      }
      continue;
    }
    // A directive whose level is not recognised is dropped, so its target falls back to the other
    // rules.
    if (auto level = parse_level(trim(directive.substr(equals + 1)))) {
      filter.targets_.emplace_back(std::string(trim(directive.substr(0, equals))), *level);
    }
  }
  return filter;
}

spdlog::level::level_enum Filter::level_for(std::string_view name) const {
  // The most specific target wins.
  std::size_t best_length = 0;
  auto level = default_level_;
  bool found = false;
  for (const auto& [target, target_level] : targets_) {
    // With "tessoly=warn,tessoly::core=debug", the name "tessoly::core::emit" matches both, and
    // the 13-character target beats the 7-character one. The >= lets the later of two equal
    // targets win.
    if (covers(target, name) && (!found || target.size() >= best_length)) {
      best_length = target.size();
      level = target_level;
      found = true;
    }
  }
  return level;
}

Style parse_style(std::string_view text) {
  if (text == "always") return Style::Always;
  if (text == "never") return Style::Never;
  return Style::Auto;
}

void install(const Filter& filter, Style style) {
  auto mode = style == Style::Always  ? spdlog::color_mode::always
              : style == Style::Never ? spdlog::color_mode::never
                                      : spdlog::color_mode::automatic;
  reset(filter, std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode));
}

void install_from_environment() {
  const char* filter = std::getenv("TESSOLY_LOG");
  const char* style = std::getenv("TESSOLY_LOG_STYLE");
  install(Filter::parse(filter ? filter : "info"), parse_style(style ? style : "auto"));
}

void install_with_sink(const Filter& filter, spdlog::sink_ptr sink) { reset(filter, std::move(sink)); }

spdlog::logger& target(std::string_view name) {
  auto& reg = registry();
  std::lock_guard lock(reg.mutex);
  if (auto it = reg.loggers.find(name); it != reg.loggers.end()) return *it->second;
  if (!reg.sink) {
    // Nothing installed yet: records are dropped, as for code that runs before the logger.
    reg.sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    // A later install replaces this state, and loggers made under it then write at the levels of
    // the new filter.
    reg.filter = Filter::parse("off");
    reg.sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(kPattern, spdlog::pattern_time_type::utc));
  }
  auto logger = std::make_shared<spdlog::logger>(std::string(name), reg.sink);
  logger->set_level(reg.filter.level_for(name));
  auto& stored = reg.loggers[std::string(name)];
  stored = std::move(logger);
  return *stored;
}

}  // namespace tessoly::log
