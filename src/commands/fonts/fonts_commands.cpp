// list_fonts: the installed font families for the settings dialog's font pickers.

#include "commands/command_table.hpp"
#include "commands/families.hpp"
#include "commands/fonts/system_fonts.hpp"

namespace tessoly {
namespace {

AppResult<nlohmann::ordered_json> list_fonts(App& app, const Args&) {
  // The lock is held while the query runs, so two callers never query at once.
  return nlohmann::ordered_json(app.state.font_cache.with([&](std::optional<std::vector<std::string>>& cache) {
    if (!cache) cache = list_system_fonts(app.fonts);
    return *cache;
  }));
}

}  // namespace

void register_font_commands(CommandTable& table) { table.add("list_fonts", list_fonts); }

}  // namespace tessoly
