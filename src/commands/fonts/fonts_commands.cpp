#include "commands/command_table.hpp"
#include "commands/families.hpp"

namespace tessoly {

void register_font_commands(CommandTable& table) {}

}  // namespace tessoly
