#include "commands/command_table.hpp"
#include "commands/families.hpp"

namespace tessoly {

void register_settings_commands(CommandTable& table) {}

}  // namespace tessoly
