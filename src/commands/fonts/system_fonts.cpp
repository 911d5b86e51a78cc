#include "commands/fonts/system_fonts.hpp"

namespace tessoly {

// Placeholder until the font listing is built.
std::vector<std::string> list_system_fonts(platform::FontQuery& query, std::chrono::milliseconds wait) {
  auto families = query.installed_families();
  return families ? *families : std::vector<std::string>{};
}

}  // namespace tessoly
