#include "commands/command_table.hpp"
#include "commands/families.hpp"

namespace tessoly {

void register_file_commands(CommandTable& table) {}

}  // namespace tessoly
