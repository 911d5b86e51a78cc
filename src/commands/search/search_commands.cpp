#include "commands/command_table.hpp"
#include "commands/families.hpp"

namespace tessoly {

void register_search_commands(CommandTable& table) {}

}  // namespace tessoly
